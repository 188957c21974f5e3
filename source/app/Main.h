/*
    ZEM Quillbank - LTC to MTC converter and MIDI merger
    Copyright (C) 2026 ZEM. GPL-3.0-or-later.
*/

#pragma once

#include "QueuedDisplayEvents.h"
#include "TerminationSignals.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The application object: builds the main component and its window at start, and takes
    them down at quit.
*/
class Application : public juce::JUCEApplication
{
public:
    Application();
    ~Application() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    void initialise (const juce::String& commandLine) override;
    void shutdown() override;

    /** The main window: a fixed-size document window holding the main component. */
    class MainWindow : public juce::DocumentWindow
    {
    public:
        MainWindow (const juce::String& name, juce::Component* content, Application& ownerToUse);
        ~MainWindow() override = default;

        void closeButtonPressed() override;

    private:
        Application& owner;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
    };

private:
    // Made first, so that a signal during the start already waits for the message loop.
    TerminationSignals terminationSignals;
    std::unique_ptr<MainWindow> mainWindow;
    std::unique_ptr<QueuedDisplayEvents> queuedDisplayEvents;
};
