/*
    ZEM Quillbank - LTC to MTC converter and MIDI merger
    Copyright (C) 2026 ZEM. GPL-3.0-or-later.
*/

#include "KeyboardFocusGuard.h"

namespace
{
juce::Component* contentOf (juce::Component* component)
{
    if (component == nullptr)
        return nullptr;

    auto* window = dynamic_cast<juce::ResizableWindow*> (component->getTopLevelComponent());
    return window != nullptr ? window->getContentComponent() : nullptr;
}
} // namespace

KeyboardFocusGuard::KeyboardFocusGuard()
{
    auto& desktop = juce::Desktop::getInstance();
    desktop.addGlobalMouseListener (this);
    desktop.addFocusChangeListener (this);
}

KeyboardFocusGuard::~KeyboardFocusGuard()
{
    auto& desktop = juce::Desktop::getInstance();
    desktop.removeFocusChangeListener (this);
    desktop.removeGlobalMouseListener (this);
}

void KeyboardFocusGuard::mouseDown (const juce::MouseEvent& event)
{
    moveFocusToContent (event.originalComponent);
}

void KeyboardFocusGuard::mouseUp (const juce::MouseEvent& event)
{
    // A click can hand the focus on when it ends: a tab brings its page to the front with the focus.
    moveFocusToContent (event.originalComponent);
}

void KeyboardFocusGuard::moveFocusToContent (juce::Component* clicked)
{
    // Runs after the clicked component has handled the click. A menu that a combo box opens is a
    // window of its own, with no content: its clicks change nothing here. Nor do those while a
    // component is modal: a message that is up, whose keys answer it, or a label whose text is
    // being edited (a click on the offset's value opens an editor, and the label stays modal
    // until the editing ends), so the typed text reaches the editor.
    auto* content = contentOf (clicked);

    if (content != nullptr && content->getWantsKeyboardFocus() && content->isShowing()
        && juce::Component::getCurrentlyModalComponent() == nullptr)
        content->grabKeyboardFocus();
}

void KeyboardFocusGuard::globalFocusChanged (juce::Component* focused)
{
    // The desktop draws the outline of the focused component right after telling its listeners,
    // so a control made at any time (the audio device selector makes its own) is outlined from
    // the first time it is focused. Windows and their content components take the focus only to
    // keep it from the controls, and are not outlined.
    if (focused != nullptr && ! focused->isOnDesktop() && focused != contentOf (focused))
        focused->setHasFocusOutline (true);
}
