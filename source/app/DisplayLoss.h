/*
    ZEM Quillbank - LTC to MTC converter and MIDI merger
    Copyright (C) 2026 ZEM. GPL-3.0-or-later.
*/

#pragma once

/** Lets a lost connection to the X server (the display going away, as at a log-out) end the
    message loop, so that the application shuts down and saves as after any quit, instead of
    Xlib ending the process with status 1.

    Call it once the framework has opened its display, that is once a window exists.
*/
void quitWhenDisplayIsLost();
