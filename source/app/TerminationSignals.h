/*
    ZEM Quillbank - LTC to MTC converter and MIDI merger
    Copyright (C) 2026 ZEM. GPL-3.0-or-later.
*/

#pragma once

#include <juce_events/juce_events.h>

#include <csignal>

/** While it exists, SIGTERM and SIGHUP (what a shutdown and a log-out send) ask the application
    to quit as its close button does, so that the shutdown sequence runs and saves what the user
    set; by default either signal ends the process on the spot. A signal that the program was
    started with ignored, as under nohup, stays ignored.

    The handler only writes a byte to a pipe; the message thread reads it and calls
    systemRequestedQuit. A signal before the message loop runs waits in the pipe, and one that
    comes while the shutdown is saving changes nothing. Only one may exist at a time.
*/
class TerminationSignals
{
public:
    explicit TerminationSignals (juce::JUCEApplicationBase& applicationToQuit);
    ~TerminationSignals();

private:
    static constexpr int signalNumbers[] = { SIGTERM, SIGHUP };
    static constexpr int numSignals = (int) std::size (signalNumbers);

    void takeQuitRequests (int readEnd);

    juce::JUCEApplicationBase& application;
    int pipeEnds[2] = { -1, -1 };
    bool handled[numSignals] = {};
    struct sigaction previousActions[numSignals] = {};

    JUCE_DECLARE_NON_COPYABLE (TerminationSignals)
};
