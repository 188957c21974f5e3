/*
    ZEM Quillbank - LTC to MTC converter and MIDI merger
    Copyright (C) 2026 ZEM. GPL-3.0-or-later.
*/

#include "support/AppFixture.h"
#include "support/LibLtcSignal.h"
#include "support/MtcReader.h"
#include "support/ShowRun.h"

#include <array>
#include <fstream>
#include <optional>

namespace
{
std::vector<MtcReader::Time> timesSentTo (VirtualMidiOutputLog& log, double untilMs = 1e300)
{
    MtcReader reader;

    for (const auto& message : log.getSent())
        if (message.timeMs <= untilMs)
            reader.feed (message.bytes, message.timeMs);

    return reader.times;
}
} // namespace

using LiveLtc = AppFixture;

TEST_F (LiveLtc, EnabledConvertsPlayedLtcAndSwitchingOffStopsMtc)
{
    devices.setOutputNames ({ "Show Out" });
    writeAutosave ("1\n1\n0\n0\nShow Out\n");
    start();
    pump (100);
    ASSERT_NE (audio, nullptr);

    LibLtcSignal::Options options;
    options.framesPerSecond = 24.0;
    options.start = { 1, 0, 0, 0 };
    options.numFrames = 24 * 6;
    LibLtcSignal ltc (options);
    audio->setInputSamples (ltc.samples, false);
    const auto playedFrom = juce::Time::getMillisecondCounterHiRes();

    app->enableToggle->setToggleState (true, juce::sendNotificationSync);
    EXPECT_EQ (app->statusLabel.getText(), "[Waiting for LTC]");

    pump (2000);
    EXPECT_EQ (app->statusLabel.getText(), "[Running LTC]");

    // To the second: the label shows the time of the LTC being played about now.
    const auto secondsPlayed = (juce::Time::getMillisecondCounterHiRes() - playedFrom) / 1000.0;
    const auto shown = app->audioInputListener.timecodeLabel.getText();
    ASSERT_EQ (shown.length(), 11) << shown;
    EXPECT_EQ (shown.substring (0, 6), "01:00:");
    EXPECT_NEAR (shown.substring (6, 8).getIntValue(), secondsPlayed - 0.5, 1.0) << shown;

    auto log = devices.getOutputLog ("Show Out");
    const auto received = timesSentTo (*log);
    ASSERT_GE (received.size(), 10u);
    EXPECT_TRUE (received.front().fullFrame);
    EXPECT_EQ (received.front().hours, 1);

    // Each block moves two frames on; a resynchronisation to the decoded LTC, which lags the
    // generator's lead by a frame or two, may repeat or step back one block's worth.
    int steadySteps = 0;

    for (size_t i = 1; i < received.size(); ++i)
    {
        EXPECT_FALSE (received[i].fullFrame);
        const auto step = received[i].countAt (24) - received[i - 1].countAt (24);
        EXPECT_TRUE (step == 2 || step == 0 || step == -2) << "step " << step << " at " << i;
        steadySteps += step == 2 ? 1 : 0;
    }

    EXPECT_GT (steadySteps, (int) received.size() * 3 / 4);

    // Switching off: the labels change at once, and MTC stops after the 200 ms grace.
    app->enableToggle->setToggleState (false, juce::sendNotificationSync);
    const auto offAt = juce::Time::getMillisecondCounterHiRes();
    EXPECT_EQ (app->statusLabel.getText(), "[No LTC-MTC]");
    EXPECT_EQ (app->audioInputListener.timecodeLabel.getText(), "");

    pump (800);
    const auto sent = log->getSent();
    ASSERT_FALSE (sent.empty());
    EXPECT_LT (sent.back().timeMs - offAt, 200.0 + 2 * 84.0 + 150.0) << "MTC went on after switching off";
    EXPECT_FALSE (app->audioInputListener.mtcThread.ltcRunning);
    EXPECT_EQ (app->statusLabel.getText(), "[No LTC-MTC]");
}

namespace
{
/** The decoder's interval limits, as shortMin / shortMax / longMin. */
std::array<int, 3> limitsOf (const AudioInputListener& listener)
{
    return { listener.shortMinSamples, listener.shortMaxSamples, listener.longMinSamples };
}

void chooseSampleRate (juce::AudioDeviceManager& manager, double sampleRate)
{
    auto setup = manager.getAudioDeviceSetup();

    if (setup.sampleRate != sampleRate)
    {
        setup.sampleRate = sampleRate;
        EXPECT_TRUE (manager.setAudioDeviceSetup (setup, true).isEmpty());
    }
}
} // namespace

TEST_F (LiveLtc, TheDecodersLimitsFollowANewInputRateAtOnceAtEverySampleRate)
{
    writeAutosave ("2\n1\n0\n1\nNo Output\n");
    start();
    pump (100);
    ASSERT_NE (app->deviceManager.getCurrentAudioDevice(), nullptr);
    ASSERT_EQ (app->inputFrameRateBox.getSelectedId(), 2);

    struct Case
    {
        double sampleRate;
        std::array<int, 3> at30, at24;
    };

    const Case cases[] = {
        { 48000.0, { 5, 13, 15 }, { 6, 16, 19 } },
        { 44100.0, { 4, 11, 13 }, { 5, 14, 17 } },
        { 96000.0, { 10, 26, 30 }, { 12, 32, 38 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.sampleRate);
        chooseSampleRate (app->deviceManager, c.sampleRate);
        pump (20);
        EXPECT_EQ (limitsOf (app->audioInputListener), c.at30);

        // The nominal rate decides: "23.976 ND" takes the limits of 24, "29.97 ND" those of 30.
        for (const auto& [id, expected] :
             { std::pair { 1, c.at24 }, std::pair { 4, c.at30 }, std::pair { 3, c.at24 }, std::pair { 2, c.at30 } })
        {
            SCOPED_TRACE (id);
            app->inputFrameRateBox.setSelectedId (id, juce::sendNotificationAsync);
            pump (20);
            EXPECT_EQ (limitsOf (app->audioInputListener), expected);
        }
    }

    // Switched off, the decoder takes the limits of the rate chosen meanwhile when it is switched on.
    chooseSampleRate (app->deviceManager, 48000.0);
    app->enableToggle->setToggleState (false, juce::sendNotificationSync);
    app->inputFrameRateBox.setSelectedId (1, juce::sendNotificationAsync);
    pump (20);
    app->enableToggle->setToggleState (true, juce::sendNotificationSync);
    EXPECT_EQ (limitsOf (app->audioInputListener), (std::array<int, 3> { 6, 16, 19 }));
}

TEST_F (LiveLtc, LtcAt24IsReadOnceTheInputRateIs24ChosenInTheBoxOrByAnOpen)
{
    devices.setOutputNames ({ "Show Out" });
    writeAutosave ("2\n1\n0\n0\nShow Out\n");
    start();
    pump (100);
    ASSERT_NE (audio, nullptr);

    LibLtcSignal::Options options;
    options.framesPerSecond = 24.0;
    options.start = { 1, 0, 0, 0 };
    options.numFrames = 24 * 60;
    LibLtcSignal ltc (options);
    audio->setInputSamples (ltc.samples, true);

    // "Enabled" on while the input is at 30 fps, then 24 fps chosen.
    app->enableToggle->setToggleState (true, juce::sendNotificationSync);
    pump (1000);
    EXPECT_EQ (app->statusLabel.getText(), "[Waiting for LTC]") << "24 fps LTC read with the limits of 30";

    const auto runsWithin = [this] (int milliseconds)
    {
        const auto giveUpAt = juce::Time::getMillisecondCounterHiRes() + milliseconds;

        while (app->statusLabel.getText() != "[Running LTC]" && juce::Time::getMillisecondCounterHiRes() < giveUpAt)
            pump (20);

        return app->statusLabel.getText() == "[Running LTC]";
    };

    auto log = devices.getOutputLog ("Show Out");
    log->clear();
    app->inputFrameRateBox.setSelectedId (1, juce::sendNotificationAsync);
    EXPECT_TRUE (runsWithin (2000)) << "a choice of 24 FPS in the box";
    pump (300);
    const auto received = timesSentTo (*log);
    ASSERT_FALSE (received.empty());
    EXPECT_TRUE (received.front().fullFrame);
    EXPECT_EQ (received.front().hours, 1);

    // Back to 30 fps, where this LTC is not read, then an Open of a file with a 24 fps input.
    app->inputFrameRateBox.setSelectedId (2, juce::sendNotificationAsync);
    pump (1000);
    EXPECT_EQ (app->statusLabel.getText(), "[Waiting for LTC]");

    const auto file = home.home.getChildFile ("at24.zems");
    std::ofstream (file.getFullPathName().toStdString(), std::ios::binary) << "1\n1\n0\n1\nShow Out\n";
    dialogAnswer = file.getFullPathName();
    app->buttonClicked (app->openButton.get());
    EXPECT_TRUE (runsWithin (2000)) << "an Open of a file with 24 FPS";
}

TEST_F (LiveLtc, AChangeOfOutputRateSendsNoTimeThatTheLtcNeverHad)
{
    devices.setOutputNames ({ "Show Out" });
    writeAutosave ("1\n1\n0\n1\nShow Out\n");
    start();
    pump (100);
    ASSERT_NE (audio, nullptr);
    auto* device = app->deviceManager.getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);

    LibLtcSignal::Options options;
    options.framesPerSecond = 24.0;
    options.sampleRate = device->getCurrentSampleRate();
    options.start = { 1, 0, 0, 0 };
    options.numFrames = 24 * 8;
    LtcReference reference ({ 24, false, 24 });
    reference.append (LibLtcSignal (options));
    const auto blockMs = 1000.0 * device->getCurrentBufferSizeSamples() / options.sampleRate;
    LtcPlayback playback (reference.samples, (juce::int64) reference.samples.size(), options.sampleRate,
                          (size_t) (16000 / blockMs) + 1000);

    auto log = devices.getOutputLog ("Show Out");
    log->clear();
    playback.start (*audio);

    // What is shown follows the same rule: at every tick, the time of the LTC being played, to the
    // second (the label shows whole seconds and a counter of hundredths of its own).
    int labelsChecked = 0;
    const auto watchLabelFor = [&] (int milliseconds)
    {
        const auto until = juce::Time::getMillisecondCounterHiRes() + milliseconds;

        while (juce::Time::getMillisecondCounterHiRes() < until)
        {
            pump (20);
            const auto shown = app->audioInputListener.timecodeLabel.getText();
            const auto* frame =
                reference.frameAt (playback.samplePlayingAt (juce::Time::getMillisecondCounterHiRes()), false);

            if (shown.length() != 11 || frame == nullptr)
                continue;

            const auto shownSeconds = shown.substring (0, 2).getIntValue() * 3600
                                    + shown.substring (3, 5).getIntValue() * 60 + shown.substring (6, 8).getIntValue();
            const auto ltcSeconds = (frame->time.hours * 60 + frame->time.minutes) * 60 + frame->time.seconds;
            EXPECT_LE (std::abs (shownSeconds - ltcSeconds), 1)
                << "shown " << shown << " at the LTC's second " << ltcSeconds;
            ++labelsChecked;
        }
    };

    watchLabelFor (2500);
    app->outputFrameRateBox.setSelectedId (2, juce::sendNotificationAsync);
    watchLabelFor (2500);
    app->outputFrameRateBox.setSelectedId (1, juce::sendNotificationAsync);
    watchLabelFor (2500);
    EXPECT_GT (labelsChecked, 100);

    // A pause near the generator's 200 ms, with which the machine let the LTC reach the
    // application, may rightly stop MTC and start it again: the runs below are then not the three
    // that the changes make, and the test says so instead of failing by chance.
    const auto delivery = measureEvenFrameDelivery (reference, playback, 190.0);

    if (delivery.pausesOverLimit > 0)
        GTEST_SKIP() << "not judged: the machine let the LTC reach the application with a pause of "
                     << delivery.longestPauseMs << " ms";

    // Each start of MTC is a full frame, and the blocks after it run at its rate: a run of 24, one
    // of 30 and one of 24 fps. Each block is held against the LTC at the moment its run's schedule
    // set for it, as the show runs do, within their 3 frames.
    const auto taken = log->take();
    std::vector<double> fullFrameTimes;
    std::vector<juce::int64> fullFrameCounts;

    for (const auto& message : taken.sent)
    {
        if (message.bytes.size() == 10)
        {
            MtcReader reader;
            reader.feed (message.bytes, message.timeMs);
            ASSERT_EQ (reader.times.size(), 1u);
            fullFrameTimes.push_back (message.timeMs);
            fullFrameCounts.push_back (reader.times[0].countAt (fullFrameTimes.size() == 2 ? 30 : 24));
        }
    }

    ASSERT_EQ (fullFrameTimes.size(), 3u);
    const int runRates[] = { 24, 30, 24 };
    juce::int64 blocksBefore = 0;
    int blocksChecked = 0;

    const auto errorAt = [&] (double timeMs, juce::int64 count, int rate) -> std::optional<juce::int64>
    {
        if (const auto* frame = reference.frameAt (playback.samplePlayingAt (timeMs), false))
            return count - decoderCountFor (frame->time, { 24, false, rate });

        return std::nullopt;
    };

    for (size_t run = 0; run < 3; ++run)
    {
        SCOPED_TRACE (testing::Message() << "run " << run << " at " << runRates[run] << " fps");

        if (const auto error = errorAt (fullFrameTimes[run], fullFrameCounts[run], runRates[run]))
        {
            EXPECT_LE (std::abs (*error), 3) << "full frame";
        }

        std::vector<VirtualMidiOutputLog::HandedBlock> blocks;
        const auto runEndsMs = run + 1 < fullFrameTimes.size() ? fullFrameTimes[run + 1] : 1e300;

        for (const auto& block : taken.blocks)
            if (block.startMs > fullFrameTimes[run] && block.startMs < runEndsMs)
                blocks.push_back (block);

        ASSERT_GT (blocks.size(), 10u);
        const auto lateness = latenessAgainstSchedule (blocks, runRates[run], blocksBefore);
        blocksBefore += (juce::int64) blocks.size();

        for (size_t i = 0; i < blocks.size(); ++i)
        {
            MtcReader reader;

            for (const auto& message : blocks[i].messages)
                reader.feed (message);

            ASSERT_EQ (reader.times.size(), 1u);
            EXPECT_EQ (reader.times[0].rateCode, runRates[run] == 30 ? 3 : 0);

            if (const auto error =
                    errorAt (blocks[i].startMs - lateness[i], reader.times[0].countAt (runRates[run]), runRates[run]))
            {
                EXPECT_LE (std::abs (*error), 3) << "block " << i;
                ++blocksChecked;
            }
        }
    }

    EXPECT_EQ (blocksBefore, (juce::int64) taken.blocks.size()) << "blocks handed over outside the three runs";
    EXPECT_GT (blocksChecked, 60);
}
