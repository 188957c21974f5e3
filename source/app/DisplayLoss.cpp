/*
    ZEM Quillbank - LTC to MTC converter and MIDI merger
    Copyright (C) 2026 ZEM. GPL-3.0-or-later.
*/

// The framework's own X11 declarations, for the display it opened; they come with its module
// header only when this is defined before it.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "DisplayLoss.h"

namespace
{
void returnToXlib (::Display*, void*) {}
} // namespace

void quitWhenDisplayIsLost()
{
    // The framework's I/O error handler stops the message loop, but after it Xlib calls the
    // display's exit handler, by default one that calls exit (1). One that returns leaves the
    // loop to end and the shutdown to run: later calls on the display, the windows' destruction
    // and the closing of the display included, return without calling either handler again.
    // Xlib takes the exit handler before it calls the I/O error handler, so one set from there
    // comes too late; it is set here, ahead of any loss.
    if (auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating())
        if (auto* display = windowSystem->getDisplay())
            XSetIOErrorExitHandler (display, returnToXlib, nullptr);
}
