/*
    ZEM Quillbank - LTC to MTC converter and MIDI merger
    Copyright (C) 2026 ZEM. GPL-3.0-or-later.
*/

#include "TerminationSignals.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace
{
// What the handler writes to; a lock-free atomic is safe to read in a signal handler.
std::atomic<int> quitRequestPipe { -1 };
static_assert (std::atomic<int>::is_always_lock_free);

void requestQuitFromSignal (int)
{
    const auto savedErrno = errno;
    const char request = 1;

    // A full pipe already holds requests enough, so a write that fails for that is not retried;
    // the pipe does not block, so the handler never waits.
    while (::write (quitRequestPipe.load(), &request, 1) < 0 && errno == EINTR)
    {
    }

    errno = savedErrno;
}
} // namespace

TerminationSignals::TerminationSignals (juce::JUCEApplicationBase& applicationToQuit)
    : application (applicationToQuit)
{
    jassert (quitRequestPipe.load() < 0);

    // Close-on-exec, so that the file dialog's process holds no end of it.
    if (::pipe2 (pipeEnds, O_NONBLOCK | O_CLOEXEC) != 0)
        return;

    quitRequestPipe = pipeEnds[1];
    juce::LinuxEventLoop::registerFdCallback (pipeEnds[0], [this] (int readEnd) { takeQuitRequests (readEnd); });

    // SA_RESTART: the program's threads go on with their calls after the handler has run.
    struct sigaction action = {};
    action.sa_handler = requestQuitFromSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset (&action.sa_mask);

    for (int i = 0; i < numSignals; ++i)
    {
        struct sigaction current = {};

        if (::sigaction (signalNumbers[i], nullptr, &current) != 0 || current.sa_handler == SIG_IGN)
            continue;

        handled[i] = ::sigaction (signalNumbers[i], &action, &previousActions[i]) == 0;
    }
}

TerminationSignals::~TerminationSignals()
{
    for (int i = 0; i < numSignals; ++i)
        if (handled[i])
            ::sigaction (signalNumbers[i], &previousActions[i], nullptr);

    if (pipeEnds[0] < 0)
        return;

    quitRequestPipe = -1;
    juce::LinuxEventLoop::unregisterFdCallback (pipeEnds[0]);
    ::close (pipeEnds[0]);
    ::close (pipeEnds[1]);
}

void TerminationSignals::takeQuitRequests (int readEnd)
{
    char requests[16];
    bool requested = false;

    for (;;)
    {
        const auto numRead = ::read (readEnd, requests, sizeof (requests));

        if (numRead > 0)
            requested = true;
        else if (numRead == 0 || errno != EINTR)
            break;
    }

    if (requested)
        application.systemRequestedQuit();
}
