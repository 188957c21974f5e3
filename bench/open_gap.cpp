/*
    ZEM Quillbank - LTC to MTC converter and MIDI merger
    Copyright (C) 2026 ZEM. GPL-3.0-or-later.

    How long MTC stops while the user opens a settings file. The Open reads and applies the file on
    the message thread, and the generator takes the message-thread lock for each of its passes, so
    no block goes out until the Open is done. The main component runs over virtual MIDI devices and
    the test audio device, which plays libltc's LTC at 30 fps in real time; "Enabled" is on and MTC
    runs. For each file, opened through the Open button (the dialog answered at once), this prints
    how long the Open took and the longest gap between two quarter-frame blocks handed to the
    output during the second around it, as a ratio of the longest gap of a second without an Open.
    Run it under scripts/with-display.sh: the preferences window needs a display.
*/

#include "config/SettingsFile.h"
#include "support/AppFixture.h"
#include "support/LibLtcSignal.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>

namespace
{
int ignoreXError (Display*, XErrorEvent*)
{
    return 0;
}

int ignoreXIOError (Display*)
{
    return 0;
}

void runFor (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

/** The longest time between two consecutive blocks handed to the output, in ms. */
double longestGap (const std::vector<VirtualMidiOutputLog::HandedBlock>& blocks)
{
    double longest = 0;

    for (size_t i = 1; i < blocks.size(); ++i)
        longest = std::max (longest, blocks[i].startMs - blocks[i - 1].startMs);

    return longest;
}

/** A file whose head keeps what runs (30 and 30 fps, offset 0, "Enabled" on, the bench output),
    followed by records of absent devices up to just under the limit.
*/
std::string recordsUpToTheLimit()
{
    std::string text = "2\n2\n0\n1\nBench Out\n";

    for (int n = 0; (std::int64_t) text.size() < maxSettingsFileBytes - 64; ++n)
        text += "Stage Keys " + std::to_string (n) + "\n1\n0\n3\n";

    return text;
}

std::string justUnderTheLimit (std::string text, char fill)
{
    text.resize ((size_t) maxSettingsFileBytes - 1, fill);
    return text;
}
} // namespace

int main()
{
    XSetErrorHandler (ignoreXError);
    XSetIOErrorHandler (ignoreXIOError);
    const juce::ScopedJuceInitialiser_GUI juce;

    TemporaryHome home;
    VirtualMidiDevices devices;
    devices.setOutputNames ({ "Bench Out" });
    devices.setInputNames ({ "Bench In" });

    const std::string show = "2\n2\n0\n1\nBench Out\nBench In\n1\n1\n3\n";
    // Written as it stands: the framework's text writer would end its lines with carriage returns.
    home.settingsFolder().createDirectory();
    home.settingsFolder().getChildFile ("autosave.zems").replaceWithText (show, false, false, nullptr);

    struct File
    {
        const char* what;
        std::string contents;
    };

    const File files[] = {
        { "a show's configuration (one input)", show },
        { "records of absent inputs, 16 MiB - 1", justUnderTheLimit (recordsUpToTheLimit(), '\n') },
        { "empty lines, 16 MiB - 1", justUnderTheLimit ({}, '\n') },
        { "one line without a line feed, 16 MiB - 1", justUnderTheLimit ({}, 'x') },
    };

    TestAudioDeviceType* audio = nullptr;
    auto environment = testEnvironment (devices, 0, audio);
    juce::String answer;
    environment.chooseFile = [&answer] (const LTCtoMTC::FileDialogRequest&) { return answer; };
    auto app = std::make_unique<LTCtoMTC> (std::move (environment));
    runFor (500);

    if (audio == nullptr || app->deviceManager.getCurrentAudioDevice() == nullptr)
    {
        std::fprintf (stderr, "the test audio device did not open\n");
        return 1;
    }

    LibLtcSignal::Options options;
    options.framesPerSecond = 30.0;
    options.sampleRate = app->deviceManager.getCurrentAudioDevice()->getCurrentSampleRate();
    options.start = { 10, 0, 0, 0 };
    options.numFrames = 30 * 60;
    LibLtcSignal ltc (options);
    audio->setInputSamples (ltc.samples, true);
    runFor (2000);

    const auto log = devices.getOutputLog ("Bench Out");
    std::printf ("MTC blocks during an Open, 30 fps (blocks due every 66 or 67 ms); longest gaps in ms\n");
    std::printf ("%-42s %8s %10s %12s %8s\n", "file", "Open", "no Open", "across Open", "ratio");
    bool allRan = true;

    for (const auto& file : files)
    {
        const auto path = home.home.getChildFile ("opened.zems");
        std::ofstream (path.getFullPathName().toStdString(), std::ios::binary) << file.contents;
        answer = path.getFullPathName();

        log->take();
        runFor (1000);
        const auto without = longestGap (log->take().blocks);

        runFor (300);
        const auto before = juce::Time::getMillisecondCounterHiRes();
        app->buttonClicked (app->openButton.get());
        const auto openMs = juce::Time::getMillisecondCounterHiRes() - before;
        runFor (700);
        const auto across = longestGap (log->take().blocks);

        std::printf ("%-42s %8.1f %10.1f %12.1f %8.2f\n", file.what, openMs, without, across,
                     without > 0 ? across / without : 0.0);
        allRan = allRan && without > 0 && app->statusLabel.getText() == "[Running LTC]";
    }

    app = nullptr;
    return allRan ? 0 : 1;
}
