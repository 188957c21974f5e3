/*
    ZEM Quillbank - LTC to MTC converter and MIDI merger
    Copyright (C) 2026 ZEM. GPL-3.0-or-later.
*/

#include "support/LeaseHolder.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
void report (int fd, const std::string& text)
{
    // The text and its newline go out in a single write, so the reader sees whole lines; the
    // result is ignored.
    const auto line = text + "\n";
    [[maybe_unused]] const auto written = ::write (fd, line.data(), line.size());
}
} // namespace

int LeaseHolder::hold (const std::string& path, Answer answer, int reportFd)
{
    // The kernel asks with SIGIO, whose default ends the process: it is taken as it comes instead.
    sigset_t breakSignal;
    sigemptyset (&breakSignal);
    sigaddset (&breakSignal, SIGIO);
    // SIGIO is blocked before the lease is taken, so a break that comes before sigtimedwait stays
    // pending instead of ending the process.
    sigprocmask (SIG_BLOCK, &breakSignal, nullptr);

    const auto fd = ::open (path.c_str(), O_RDONLY | O_CLOEXEC);

    // errno comes from whichever of open or fcntl failed, and its text is the first report line
    // instead of "held".
    if (fd < 0 || ::fcntl (fd, F_SETLEASE, F_WRLCK) != 0)
    {
        report (reportFd, std::strerror (errno));
        return 1;
    }

    report (reportFd, "held");

    const struct timespec minute
    {
        60, 0
    };

    // On timeout or any other result it returns 0 without letting go, and the lease stays on the
    // still-open fd.
    if (::sigtimedwait (&breakSignal, nullptr, &minute) != SIGIO)
        return 0;

    report (reportFd, "asked");

    if (answer == Answer::letsGo)
    {
        ::fcntl (fd, F_SETLEASE, F_UNLCK);
        report (reportFd, "released");
    }

    return 0;
}

LeaseHolder::LeaseHolder (const std::string& path, Answer answer)
{
    int channel[2];

    // The child writes its report lines into channel[1] and the parent reads them from channel[0].
    if (::pipe2 (channel, O_CLOEXEC) != 0)
    {
        failure = std::strerror (errno);
        return;
    }

    child = ::fork();

    // In the child, the pause loop runs even when hold failed, so the destructor's SIGKILL and
    // waitpid always have a process to end.
    if (child == 0)
    {
        ::close (channel[0]);
        hold (path, answer, channel[1]);

        // Holding on until it is ended, so that a lease kept stays kept.
        for (;;)
            ::pause();
    }

    ::close (channel[1]);
    // reports is set before fork failure is checked, so the destructor still closes the read end.
    reports = channel[0];

    if (child < 0)
    {
        failure = std::strerror (errno);
        return;
    }

    // Waits up to ten seconds for the first line; readReport gives an empty string on silence,
    // which becomes the failure text.
    const auto first = readReport (10000);

    if (first != "held")
        failure = first.empty() ? "the holder did not answer" : first;
}

LeaseHolder::~LeaseHolder()
{
    if (child > 0)
    {
        ::kill (child, SIGKILL);
        ::waitpid (child, nullptr, 0);
    }

    if (reports >= 0)
        ::close (reports);
}

bool LeaseHolder::wasAskedToLetGo (int timeoutMs)
{
    // Reads at most one line per call until "asked" has been seen, and never reads when the holder
    // failed.
    if (! asked && holds())
        asked = readReport (timeoutMs) == "asked";

    return asked;
}

std::string LeaseHolder::readReport (int timeoutMs)
{
    std::string line;
    struct pollfd waiting
    {
        reports, POLLIN, 0
    };

    // The timeout applies to each byte; on timeout, poll error or end of pipe the partial line
    // read so far is returned.
    while (::poll (&waiting, 1, timeoutMs) > 0)
    {
        char c;

        // Reading one byte at a time keeps any later report lines in the pipe for the next call.
        if (::read (reports, &c, 1) != 1 || c == '\n')
            break;

        line += c;
    }

    return line;
}
