/*
    ZEM Quillbank - LTC to MTC converter and MIDI merger
    Copyright (C) 2026 ZEM. GPL-3.0-or-later.
*/

#include "support/ShowRun.h"
#include "support/AppFixture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>

namespace
{
constexpr int mergeChannel = 12;
constexpr double defaultSoakSeconds = 600.0;

// After a jump the decoder needs six disagreeing even frames before the position follows; a
// second covers that and a late pass or two.
constexpr double followWithinMs = 1000.0;
constexpr double graceMs = 200.0, graceSlackMs = 150.0;

double soakSeconds()
{
    if (const char* text = std::getenv ("QUILLBANK_SOAK_SECONDS"))
        if (const auto seconds = std::atof (text); seconds > 0)
            return seconds;

    return defaultSoakSeconds;
}

juce::String describe (const LtcTime& time)
{
    return juce::String::formatted ("%02d:%02d:%02d:%02d", time.hours, time.minutes, time.seconds, time.frames);
}

/** One pass of the show's signal: LTC that runs, is muted in place five times and comes back
    a second later, stops, starts again, jumps back an hour, jumps on to just before midnight and
    runs over it, then stops. Every cut, mute and splice falls in the middle of a frame, as a
    playback stopped elsewhere or a cable pulled and put back gives it.
*/
LtcReference buildCycle (double sampleRate, double framesPerSecond, const ShowRates& rates)
{
    LtcReference cycle (rates);
    const auto labelsPerSecond = (int) std::lround (framesPerSecond);

    // Whole frames from this time on for this long, entered at this bit of the frame before the
    // first whole one and left at that bit of the frame after the last; gives the time of the
    // frame it was left in.
    auto segment = [&] (LtcTime start, double seconds, int enterAtBit, int leaveAtBit)
    {
        LibLtcSignal::Options options;
        options.framesPerSecond = framesPerSecond;
        options.sampleRate = sampleRate;
        options.start = start;
        options.numFrames = (int) std::lround (seconds * framesPerSecond) + 2;
        const LibLtcSignal signal (options);

        auto atBit = [] (const LibLtcSignal::Frame& frame, int bit)
        { return (juce::int64) (frame.firstSample + (frame.endSample - frame.firstSample) * (size_t) bit / 80); };

        cycle.append (signal, atBit (signal.frames.front(), enterAtBit), atBit (signal.frames.back(), leaveAtBit));
        return signal.frames.back().time;
    };

    // The LTC goes on under a mute: it comes back a second's frames later.
    auto mutedForASecond = [&] (LtcTime leftIn)
    {
        cycle.appendSilence ((juce::int64) sampleRate);

        for (int frame = 0; frame < labelsPerSecond; ++frame)
            leftIn = leftIn.next (labelsPerSecond);

        return leftIn;
    };

    auto time = segment ({ 10, 0, 0, 0 }, 7.0, 0, 10);

    for (const auto& [enterAtBit, leaveAtBit] : { std::pair { 40, 60 }, { 52, 25 }, { 60, 33 }, { 17, 47 }, { 71, 5 } })
        time = segment (mutedForASecond (time), 2.0, enterAtBit, leaveAtBit);

    cycle.appendSilence ((juce::int64) (2.0 * sampleRate));
    segment ({ 10, 0, 40, 0 }, 10.0, 40, 60);
    segment ({ 9, 0, 30, 0 }, 10.0, 52, 20);
    segment ({ 23, 59, 50, 0 }, 20.0, 60, 30);
    cycle.appendSilence ((juce::int64) (2.0 * sampleRate));
    return cycle;
}
} // namespace

//==============================================================================
using Soak = AppFixture;

TEST_F (Soak, LtcStopsRestartsJumpsAndCrossesMidnightWhileTheMergerIsFlooded)
{
    const ShowRates rates { 30, true, 30 };
    devices.setOutputNames ({ "Soak Out" });
    devices.setInputNames ({ "Soak In" });
    writeAutosave ("4\n2\n0\n1\nSoak Out\nSoak In\n1\n1\n" + std::to_string (mergeChannel) + "\n");
    start();
    pump (300);

    ASSERT_TRUE (app->audioInputListener.mtcThread.midiOutputActive);
    ASSERT_EQ (devices.getNumHandlers ("Soak In"), 1);
    auto* device = app->deviceManager.getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    const auto sampleRate = device->getCurrentSampleRate();

    const auto cycle = buildCycle (sampleRate, 30000.0 / 1001.0, rates);
    const auto cycleLength = (juce::int64) cycle.samples.size();
    const auto cycles = std::max (1, (int) std::lround (soakSeconds() * sampleRate / (double) cycleLength));
    const auto totalSamples = cycles * cycleLength;
    const auto totalSeconds = (double) totalSamples / sampleRate;
    // The pass loops, so its first frame too comes after a silence: MTC starts once for each such frame.
    const auto startsPerCycle =
        std::count_if (cycle.frames.begin(), cycle.frames.end(), [] (const auto& frame) { return frame.afterSilence; });

    auto log = devices.getOutputLog ("Soak Out");
    log->clear();

    const auto blockMs = 1000.0 * device->getCurrentBufferSizeSamples() / sampleRate;
    LtcPlayback playback (cycle.samples, totalSamples, sampleRate, (size_t) (2 * totalSeconds * 1000 / blockMs) + 1000);
    MergerFeeder feeder (devices, "Soak In", mergedTestMessage, 500.0, 10, 0);

    MtcCollector mtc (rates.outputRate);
    mtc.keepSpacings = false;
    juce::int64 handedBlocks = 0, merged = 0, wrongMerged = 0;
    juce::int64 blocksChecked = 0, blocksOffTrack = 0, blocksAfterGrace = 0, worstSettledError = 0;
    int offTrackRun = 0, longestOffTrackRun = 0;
    std::map<juce::String, double> slowestFollowMs;
    juce::int64 currentRun = -1;
    bool currentRunFollowed = true;
    juce::String currentRunName;
    int runsNeverFollowed = 0;

    auto closeRun = [&]
    {
        if (currentRun >= 0 && ! currentRunFollowed)
        {
            ++runsNeverFollowed;
            ADD_FAILURE() << "MTC never followed the LTC " << currentRunName;
        }
    };

    // Each block is judged at the moment its schedule set for it: a pass that the machine held up
    // sends the due block late, with the position the schedule gives it (see the show runs).
    auto checkBlock = [&] (const MtcCollector::Block& block, double scheduledMs)
    {
        ++blocksChecked;
        const auto sample = playback.samplePlayingAt (scheduledMs);
        const auto* frame = cycle.frameAt (sample, true);

        if (frame == nullptr)
        {
            // Silence: only the grace after the last frame may still carry MTC, counted from when
            // that frame reached the application, as the generator counts it.
            const auto* last = cycle.latestFrameAt (sample, true);
            const auto silentMs =
                last == nullptr
                    ? 1e9
                    : scheduledMs - playback.deliveryTimeOf (sample / cycleLength * cycleLength + last->endSample - 1);

            if (silentMs > graceMs + graceSlackMs + 1000.0 / 29.97)
                ++blocksAfterGrace;

            offTrackRun = 0;
            return;
        }

        const auto run = sample / cycleLength * cycleLength + frame->runStartSample;
        const auto sinceRunMs = (double) (sample % cycleLength - frame->runStartSample) * 1000.0 / sampleRate;
        const auto error = block.position - frame->count;

        if (run != currentRun)
        {
            closeRun();
            const auto& first = *cycle.frameAt (frame->runStartSample, false);
            currentRun = run;
            currentRunFollowed = false;
            offTrackRun = 0;
            currentRunName = (first.afterSilence ? "restarting at " : "jumping to ") + describe (first.time);
        }

        if (std::abs (error) <= 2 && ! currentRunFollowed)
        {
            currentRunFollowed = true;
            auto& slowest = slowestFollowMs[currentRunName];
            slowest = std::max (slowest, sinceRunMs);
        }

        // Once MTC has followed, a block more than 2 frames off comes only in a run no longer than
        // the decoder takes to move the position back, as in the show runs. With the merger
        // flooded, the machine holds the LTC's delivery or the generator up for up to a few hundred
        // milliseconds, and a block can then be a few frames off before the run ends; a wrong
        // second, minute or hour would be 24 frames or more.
        if (sinceRunMs >= followWithinMs)
        {
            offTrackRun = std::abs (error) > 2 ? offTrackRun + 1 : 0;
            longestOffTrackRun = std::max (longestOffTrackRun, offTrackRun);

            if (std::abs (error) > 2)
                ++blocksOffTrack;

            if (std::abs (error) > std::abs (worstSettledError))
                worstSettledError = error;
        }
    };

    // A full frame starts MTC two frames after an even frame that the application had just been
    // given: its time must be one the LTC had, never one read across a cut or a mute.
    juce::int64 fullFramesOffTheLtc = 0;

    auto checkFullFrame = [&] (const MtcReader::Time& time)
    {
        const auto position = (juce::int64) time.countAt (rates.outputRate);
        const auto playing = playback.samplePlayingAt (time.timeMs);

        for (const auto& frame : cycle.frames)
        {
            if (frame.count + 2 != position)
                continue;

            for (auto base = playing / cycleLength * cycleLength;
                 base >= 0 && base + cycleLength > playing - cycleLength; base -= cycleLength)
            {
                const auto deliveredMs = playback.deliveryTimeOf (base + frame.endSample - 1);

                if (deliveredMs > 0 && deliveredMs <= time.timeMs && time.timeMs - deliveredMs < followWithinMs)
                    return;
            }
        }

        ++fullFramesOffTheLtc;
        ADD_FAILURE() << "MTC started at " << time.hours << ":" << time.minutes << ":" << time.seconds << ":"
                      << time.frames << ", two frames after no frame that the LTC had just brought";
    };

    // The blocks of one run of MTC, from its full frame on, with what was handed over for each; a
    // run is judged once the next full frame, or the end, shows that it is complete.
    std::vector<MtcCollector::Block> runBlocks;
    std::vector<VirtualMidiOutputLog::HandedBlock> runHanded;
    std::deque<VirtualMidiOutputLog::HandedBlock> handedPending;
    juce::int64 blocksBeforeRun = 0, blocksCut = 0, blocksNeverHanded = 0;
    std::vector<double> allLateness;

    auto checkRunOfMtc = [&]
    {
        const auto lateness = latenessAgainstSchedule (runHanded, rates.outputRate, blocksBeforeRun);

        for (size_t i = 0; i < runBlocks.size(); ++i)
            checkBlock (runBlocks[i], runBlocks[i].timeMs - lateness[i]);

        allLateness.insert (allLateness.end(), lateness.begin(), lateness.end());

        blocksBeforeRun += (juce::int64) runBlocks.size();
        runBlocks.clear();
        runHanded.clear();
    };

    auto drain = [&]
    {
        auto taken = log->take();
        handedBlocks += (juce::int64) taken.blocks.size();
        handedPending.insert (handedPending.end(), taken.blocks.begin(), taken.blocks.end());

        for (const auto& message : taken.sent)
        {
            const auto fullFramesBefore = mtc.fullFrames.size();
            const auto blocksBefore = mtc.blocks.size();

            if (! mtc.take (message))
            {
                if (message.bytes != expectedForwardedBytes (merged, mergeChannel))
                    ++wrongMerged;

                ++merged;
                continue;
            }

            if (mtc.fullFrames.size() > fullFramesBefore)
            {
                checkFullFrame (mtc.fullFrames.back());
                checkRunOfMtc();
            }

            // Blocks leave in order, so the block completed is the earliest one handed over that
            // carries its position. Those before it were cut short by a full frame: MTC stopped
            // while its pieces went out and started again. They keep their place in the schedule.
            if (mtc.blocks.size() > blocksBefore)
            {
                const auto position = mtc.blocks.back().position;

                while (! handedPending.empty()
                       && positionOfBlock (handedPending.front().messages, rates.outputRate) != position)
                {
                    handedPending.pop_front();
                    ++blocksCut;
                    ++blocksBeforeRun;
                }

                if (handedPending.empty())
                {
                    ++blocksNeverHanded;
                    continue;
                }

                runBlocks.push_back (mtc.blocks.back());
                runHanded.push_back (std::move (handedPending.front()));
                handedPending.pop_front();
            }
        }

        mtc.blocks.clear();
    };

    playback.start (*audio);
    feeder.start();

    const auto startMs = juce::Time::getMillisecondCounterHiRes();
    const auto baselineAfterMs = std::min (60'000.0, totalSeconds * 500.0);
    double baselineRss = 0, lastDrainMs = startMs;
    size_t fullFrames = 0;

    while (playback.samplesDelivered() < totalSamples)
    {
        pump (100);
        const auto nowMs = juce::Time::getMillisecondCounterHiRes();

        if (nowMs - lastDrainMs >= 1000.0)
        {
            drain();
            fullFrames += mtc.fullFrames.size();
            mtc.fullFrames.clear();
            lastDrainMs = nowMs;
        }

        if (baselineRss == 0 && nowMs - startMs >= baselineAfterMs)
            baselineRss = residentBytes();

        ASSERT_LT (nowMs - startMs, totalSeconds * 3000.0) << "the audio device fell far behind real time";
    }

    const auto endRss = residentBytes();
    feeder.stop();
    pump (1000);
    drain();
    checkRunOfMtc();
    closeRun();
    fullFrames += mtc.fullFrames.size();

    EXPECT_FALSE (app->audioInputListener.mtcThread.ltcRunning);
    // One full frame at each start of the LTC; and one more wherever the machine held the test
    // device up so long that the LTC reached the application with a pause near the generator's
    // 200 ms, at which MTC may rightly stop, counted from when each even frame arrived.
    size_t pausesNearLoss = 0;
    double longestPauseMs = 0;

    for (juce::int64 start = 0; start < (juce::int64) cycles * cycleLength; start += cycleLength)
    {
        const auto delivery = measureEvenFrameDelivery (cycle, playback, graceMs - 10.0, start);
        pausesNearLoss += (size_t) delivery.pausesOverLimit;
        longestPauseMs = std::max (longestPauseMs, delivery.longestPauseMs);
    }

    const auto starts = (size_t) (startsPerCycle * cycles);
    EXPECT_GE (fullFrames, starts) << "one full frame at each start of the LTC";
    EXPECT_LE (fullFrames, starts + pausesNearLoss)
        << "MTC stopped while the LTC came (longest pause " << longestPauseMs << " ms)";
    // A block is cut short only where MTC started again while its pieces went out, so by a full
    // frame that a pause in the LTC explains. The full frame drops the pieces still queued: none
    // goes out after it, and a cut block sent only those that had left before it.
    EXPECT_EQ (blocksNeverHanded, 0);
    EXPECT_LE (blocksCut, (juce::int64) (fullFrames - starts));
    EXPECT_EQ (mtc.piecesAfterFullFrame, 0) << "a piece queued before a full frame went out after it";
    EXPECT_EQ (mtc.reader.piecesOutOfOrder, 0);
    EXPECT_LE (mtc.quarterFrames, handedBlocks * 8);
    EXPECT_GE (mtc.quarterFrames, (handedBlocks - blocksCut) * 8);
    const int longestRunAllowed = app->audioInputListener.resyncThreshold + 2;
    EXPECT_LE (std::abs (worstSettledError), 10) << "MTC further from the LTC than a held-up machine explains";
    EXPECT_LE (longestOffTrackRun, longestRunAllowed)
        << "MTC more than 2 frames off for longer than a resynchronisation takes (" << blocksOffTrack
        << " blocks in all)";
    EXPECT_EQ (blocksAfterGrace, 0);
    EXPECT_EQ (fullFramesOffTheLtc, 0);
    EXPECT_EQ (runsNeverFollowed, 0);

    const auto late = percentilesOf (allLateness);
    EXPECT_LE (late.median, 10.0) << "the generator does not keep to its block schedule";

    for (const auto& [name, ms] : slowestFollowMs)
        EXPECT_LE (ms, followWithinMs) << name;

    EXPECT_EQ (feeder.delivered.load(), feeder.fed.load());
    EXPECT_EQ (merged, feeder.fed.load());
    EXPECT_EQ (wrongMerged, 0);

    const auto growthMiB = (endRss - baselineRss) / (1024.0 * 1024.0);
    EXPECT_LT (std::abs (growthMiB), 4.0)
        << "resident set after " << baselineAfterMs / 1000 << " s: " << baselineRss / 1048576
        << " MiB, at the end: " << endRss / 1048576 << " MiB";

    std::printf (
        "[soak] %.0f s of LTC (%d passes of %.1f s), %lld merged messages (%.0f a second), %lld blocks; "
        "settled error max %lld frames, %lld blocks beyond 2, longest run %d of %d allowed; "
        "%zu full frames, %zu pauses in the LTC near 200 ms (longest %.0f ms), %lld blocks cut short by a full frame; "
        "block lateness median %.1f ms, p99 %.1f ms, max %.1f ms; "
        "RSS %.2f MiB after %.0f s, %.2f MiB at the end: growth %+.2f MiB\n",
        totalSeconds, cycles, (double) cycleLength / sampleRate, (long long) merged, (double) merged / totalSeconds,
        (long long) handedBlocks, (long long) std::abs (worstSettledError), (long long) blocksOffTrack,
        longestOffTrackRun, longestRunAllowed, fullFrames, pausesNearLoss, longestPauseMs, (long long) blocksCut,
        late.median, late.p99, late.max, baselineRss / 1048576, baselineAfterMs / 1000, endRss / 1048576, growthMiB);

    for (const auto& [name, ms] : slowestFollowMs)
        std::printf ("[soak] MTC followed the LTC %s within %.0f ms (slowest of %d)\n", name.toRawUTF8(), ms, cycles);

    std::fflush (stdout);
}
