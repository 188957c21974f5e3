/*
    ZEM Quillbank - LTC to MTC converter and MIDI merger
    Copyright (C) 2026 ZEM. GPL-3.0-or-later.
*/

// The framework's own X11 declarations, for the display it opened; they come with its module
// header only when this is defined before it.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

// The framework's way to run the handler of one of its event loop's file descriptors, as a host
// of plug-ins does; it is not in the module's public header.
#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include "QueuedDisplayEvents.h"

QueuedDisplayEvents::QueuedDisplayEvents()
{
    startTimer (intervalMs);
}

QueuedDisplayEvents::~QueuedDisplayEvents()
{
    stopTimer();
}

void QueuedDisplayEvents::timerCallback()
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;

    // QueuedAlready counts what Xlib has read, without reading or flushing anything; on a lost
    // connection it counts nothing.
    if (display != nullptr && XEventsQueued (display, QueuedAlready) > 0)
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (ConnectionNumber (display));
}
