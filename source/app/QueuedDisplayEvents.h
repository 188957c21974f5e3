/*
    ZEM Quillbank - LTC to MTC converter and MIDI merger
    Copyright (C) 2026 ZEM. GPL-3.0-or-later.
*/

#pragma once

#include <juce_events/juce_events.h>

/** Hands the window events that Xlib already holds to the framework, so that no click waits
    for the next one.

    The framework handles X events only when the display connection's socket has data. Any
    round trip to the X server that is made elsewhere on the message thread (an open combo-box
    list asks where the pointer is twenty times a second) reads the events that came before its
    reply into Xlib's queue; the socket is then empty, and they wait there until some other event
    arrives. A click that closes the list would leave it on screen for as long as nothing else
    happens. Every 10 ms this looks at Xlib's queue, which needs no round trip, and runs the
    framework's handler for the connection when the queue holds anything.

    Make it once the framework has opened its display, that is once a window exists, and delete
    it before the display closes.
*/
class QueuedDisplayEvents : private juce::Timer
{
public:
    QueuedDisplayEvents();
    ~QueuedDisplayEvents() override;

    /** The longest that an event waits in Xlib's queue. */
    static constexpr int intervalMs = 10;

private:
    void timerCallback() override;

    JUCE_DECLARE_NON_COPYABLE (QueuedDisplayEvents)
};
