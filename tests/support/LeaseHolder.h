/*
    ZEM Quillbank - LTC to MTC converter and MIDI merger
    Copyright (C) 2026 ZEM. GPL-3.0-or-later.
*/

#pragma once

#include <string>

#include <sys/types.h>

/** Holds a write lease on a file, as a file server does for a file that one of its clients has
    open, in a process of its own: while it holds it, an open of the file without blocking fails
    at once and the kernel asks the holder to give the lease up. The lease needs the file's owner
    (or the right to take leases); the tests run as root.
*/
class LeaseHolder
{
public:
    /** Whether the holder gives the lease up as soon as it is asked to. */
    enum class Answer
    {
        letsGo,
        keepsIt
    };

    /** Forks the holder and waits until it holds the lease or has failed to take it. */
    LeaseHolder (const std::string& path, Answer answer);

    /** Ends the holder, which gives the lease up with it. */
    ~LeaseHolder();

    /** Whether the lease was taken; the system's text for the error when not. */
    bool holds() const { return failure.empty(); }
    const std::string& whyNot() const { return failure; }

    /** Whether the kernel has asked the holder to give the lease up, waiting for that for at most
        the given time.
    */
    bool wasAskedToLetGo (int timeoutMs);

    /** The work of the holder, in the calling process: takes the lease on the file, writes "held"
        or the error to reportFd, then waits up to a minute to be asked to let go, writes "asked",
        and, when it lets go, gives the lease up and writes "released". Returns when it is asked
        and has answered, or when the minute is over; 0 when the lease was taken.
    */
    static int hold (const std::string& path, Answer answer, int reportFd);

private:
    std::string readReport (int timeoutMs);

    pid_t child = -1;
    int reports = -1;
    std::string failure;
    bool asked = false;
};
