/*
    ZEM Quillbank - LTC to MTC converter and MIDI merger
    Copyright (C) 2026 ZEM. GPL-3.0-or-later.
*/

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Keeps the keyboard focus where a keyboard user put it, and nowhere else.

    A focused combo box changes its selection on the arrow keys, and a focused button flips on
    the space bar; the framework gives a control the focus when it is clicked, and when a window
    or a bare spot of it is clicked it hands the focus on to the first control in the window.
    After any click in one of the application's windows, the focus goes to the window's content
    component (which takes it and ignores every key), unless a component is modal (a message, or
    a label whose text is being edited).
    Tab still moves the focus from control to control, and a control that has it is outlined.
*/
class KeyboardFocusGuard final : private juce::MouseListener, private juce::FocusChangeListener
{
public:
    KeyboardFocusGuard();
    ~KeyboardFocusGuard() override;

private:
    void mouseDown (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    void moveFocusToContent (juce::Component* clicked);
    void globalFocusChanged (juce::Component* focused) override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KeyboardFocusGuard)
};
