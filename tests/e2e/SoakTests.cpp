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
#include <utility>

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

/** Where MTC's blocks fell within one stretch of LTC, by the sample played at each block's
    scheduled time.
*/
struct Coverage
{
    juce::int64 blocks = 0, firstSample = -1, lastSample = -1, longestGap = 0;

    void add (juce::int64 sample)
    {
        if (lastSample >= 0)
            longestGap = std::max (longestGap, sample - lastSample);
        else
            firstSample = sample;

        lastSample = sample;
        ++blocks;
    }
};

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
    const auto framesPerSecond = 30000.0 / 1001.0;

    const auto cycle = buildCycle (sampleRate, framesPerSecond, rates);
    const auto cycleLength = (juce::int64) cycle.samples.size();
    const auto cycles = std::max (1, (int) std::lround (soakSeconds() * sampleRate / (double) cycleLength));
    const auto totalSamples = cycles * cycleLength;
    const auto totalSeconds = (double) totalSamples / sampleRate;
    const auto msOf = [sampleRate] (juce::int64 samples) { return (double) samples * 1000.0 / sampleRate; };

    // The stretches of LTC between silences and jumps, by the sample their first whole frame begins at.
    std::map<juce::int64, juce::String> stretchNames;

    for (const auto& frame : cycle.frames)
        if (frame.runStartSample == frame.firstSample)
            stretchNames[frame.firstSample] =
                (frame.afterSilence ? "restarting at " : "jumping to ") + describe (frame.time);

    // The pass loops, so its first frame too comes after a silence: MTC starts once for each such frame.
    const auto startsPerCycle =
        std::count_if (cycle.frames.begin(), cycle.frames.end(), [] (const auto& frame) { return frame.afterSilence; });

    auto log = devices.getOutputLog ("Soak Out");
    log->clear();

    const auto blockMs = 1000.0 * device->getCurrentBufferSizeSamples() / sampleRate;
    LtcPlayback playback (cycle.samples, totalSamples, sampleRate, (size_t) (2 * totalSeconds * 1000 / blockMs) + 1000);
    MergerFeeder feeder (devices, "Soak In", mergedTestMessage, 500.0, 10, 0);
    PassTimer passes (app->audioInputListener.mtcThread);

    MtcCollector mtc (rates.outputRate);
    mtc.keepSpacings = false;
    juce::int64 handedBlocks = 0, merged = 0, wrongMerged = 0;
    juce::int64 blocksChecked = 0, blocksOffTrack = 0, blocksAfterGrace = 0, blocksBeyondAllowance = 0;
    juce::int64 worstSettledError = 0;
    int offTrackRun = 0, longestOffTrackRun = 0, mostAllowed = 3, offTrackRunsTooLong = 0;
    const int longestRunAllowed = app->audioInputListener.resyncThreshold + 2;
    std::map<juce::String, double> slowestFollowMs;
    std::map<juce::int64, Coverage> coverage; // by the sample, over all passes, that the stretch began at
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
            // Silence, or part of a frame at a cut: only the grace after the last whole frame may
            // still carry MTC, counted from when that frame reached the application, as the
            // generator counts it.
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
        const auto sinceRunMs = msOf (sample % cycleLength - frame->runStartSample);
        const auto error = block.position - frame->count;
        const auto& first = *cycle.frameAt (frame->runStartSample, false);
        coverage[run].add (sample);

        if (run != currentRun)
        {
            closeRun();
            currentRun = run;
            currentRunFollowed = false;
            offTrackRun = 0;
            currentRunName = stretchNames[frame->runStartSample];
        }

        // The decoder's window holds the LTC's count within 2 frames, and what a late delivery of
        // the LTC explains beyond that.
        const auto allowed = settledErrorAllowed (playback, scheduledMs, rates.outputRate, &passes);
        const auto window = allowed - 1;

        if (std::abs (error) <= window && ! currentRunFollowed)
        {
            currentRunFollowed = true;
            auto& slowest = slowestFollowMs[currentRunName];
            slowest = std::max (slowest, sinceRunMs);
        }

        // MTC that starts after a silence starts from this LTC, so it is judged from its start;
        // after a jump, once the decoder has had the time to move the position. A block outside
        // the window comes only in a run no longer than the decoder takes to move the position
        // back, and never further off than 3 frames and what the LTC's late delivery explains: a
        // wrong second, minute or hour would be 30 frames or more.
        if (first.afterSilence || sinceRunMs >= followWithinMs)
        {
            offTrackRun = std::abs (error) > window ? offTrackRun + 1 : 0;
            longestOffTrackRun = std::max (longestOffTrackRun, offTrackRun);

            if (offTrackRun > longestRunAllowed + extraBlocksOutsideWindow (passes, scheduledMs, rates.outputRate)
                && offTrackRunsTooLong++ == 0)
                ADD_FAILURE() << "MTC outside the decoder's window for " << offTrackRun << " blocks " << currentRunName
                              << ", " << sinceRunMs << " ms into it";

            if (std::abs (error) > 2)
                ++blocksOffTrack;

            mostAllowed = std::max (mostAllowed, allowed);

            if (std::abs (error) > allowed && blocksBeyondAllowance++ == 0)
                ADD_FAILURE() << "MTC " << error << " frames off the LTC " << currentRunName << ", " << sinceRunMs
                              << " ms into it; " << allowed << " allowed";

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
            checkBlock (runBlocks[i], runHanded[i].startMs - lateness[i]);

        allLateness.insert (allLateness.end(), lateness.begin(), lateness.end());

        blocksBeforeRun += (juce::int64) runBlocks.size();
        runBlocks.clear();
        runHanded.clear();
    };

    // A full frame starts MTC from the LTC of its moment, so it is held against that LTC as a
    // block would be.
    juce::int64 fullFramesOffTrack = 0;

    auto checkFullFrameError = [&] (const MtcReader::Time& fullFrame)
    {
        const auto sample = playback.samplePlayingAt (fullFrame.timeMs);
        const auto* frame = cycle.latestFrameAt (sample, true);
        const auto error = frame == nullptr ? 1'000'000 : fullFrame.countAt (rates.outputRate) - frame->count;
        const auto allowed = settledErrorAllowed (playback, fullFrame.timeMs, rates.outputRate, &passes);

        if (std::abs (error) > allowed && fullFramesOffTrack++ == 0)
            ADD_FAILURE() << "MTC started " << error << " frames off the LTC "
                          << (frame == nullptr ? juce::String() : stretchNames[frame->runStartSample]) << "; "
                          << allowed << " allowed";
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
                checkRunOfMtc();
                checkFullFrame (mtc.fullFrames.back());
                checkFullFrameError (mtc.fullFrames.back());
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

    audio->keepToTimeWithoutSleeping (true);
    audio->resetCallbackTimes();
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
    const auto callbacks = audio->getCallbackTimes();

    EXPECT_FALSE (app->audioInputListener.mtcThread.ltcRunning);

    // The program's own work never stalls: only the machine may hold the LTC or MTC up.
    expectOwnWorkWithinLimits (callbacks, passes);

    // MTC covers every stretch of LTC, in every pass of the signal: from the start that the
    // generator's rules give to the end, with no gap beyond a block's step. MTC starts at the
    // first even frame that the frame before it confirms, so by the end of the third whole frame,
    // once the audio block holding it has reached the application; its first block follows on the
    // schedule's threshold, on a pass that may wait a little for the message thread, which the
    // machine holds up with the rest. Only a pause near the generator's 200 ms, with which the machine let
    // the LTC reach the application, may stop MTC within a stretch, and the gap is then that pause
    // and a new start.
    const auto frameMs = 1000.0 / framesPerSecond;
    const auto startAllowedMs = 3 * frameMs + blockMs + 65.0 + heldUpPassMs;
    const auto stepAllowedMs = 67.0 + 5.0;
    size_t pausesNearLoss = 0;
    double longestPauseMs = 0;
    std::map<juce::String, Coverage> fewestBlocks;
    std::map<juce::String, double> latestStartMs, longestGapMs, latestEndMs;

    for (juce::int64 cycleStart = 0; cycleStart < totalSamples; cycleStart += cycleLength)
    {
        for (const auto& [runStart, name] : stretchNames)
        {
            const auto& first = *cycle.frameAt (runStart, false);
            const auto runEnd = first.runEndSample;
            const auto delivery = measureEvenFrameDelivery (cycle, playback, graceMs - 10.0, cycleStart, runStart);
            pausesNearLoss += (size_t) delivery.pausesOverLimit;
            longestPauseMs = std::max (longestPauseMs, delivery.longestPauseMs);

            const auto& covered = coverage[cycleStart + runStart];
            const auto where = name + " in pass " + juce::String (cycleStart / cycleLength + 1);

            auto& fewest = fewestBlocks[name];

            if (cycleStart == 0 || covered.blocks < fewest.blocks)
                fewest = covered;

            if (covered.blocks == 0)
            {
                ADD_FAILURE() << "no MTC while the LTC ran " << where;
                continue;
            }

            const auto startMsIn = msOf (covered.firstSample - cycleStart - runStart);
            const auto endGapMs = msOf (cycleStart + runEnd - covered.lastSample);
            const auto gapMs = msOf (covered.longestGap);
            latestStartMs[name] = std::max (latestStartMs[name], startMsIn);
            latestEndMs[name] = std::max (latestEndMs[name], endGapMs);
            longestGapMs[name] = std::max (longestGapMs[name], gapMs);

            // A pass that the machine or the message thread held up for longer than the usual
            // little, between the LTC's start and MTC's, delays the start by that much.
            const auto heldUpMs =
                std::max (0.0, passes.longestGapWithin (playback.deliveryTimeOf (cycleStart + runStart),
                                                        playback.deliveryTimeOf (covered.firstSample))
                                   - heldUpPassMs);
            const auto restartMs = delivery.pausesOverLimit > 0 ? delivery.longestPauseMs + startAllowedMs : 0.0;
            const auto startLimitMs =
                (first.afterSilence ? startAllowedMs : stepAllowedMs) + delivery.mostDelayedMs + heldUpMs;

            const auto measured = juce::String::formatted (
                " (the LTC's delivery there: longest pause %.1f ms, machine delay max %.1f ms; passes held up %.1f ms "
                "beyond %.0f)",
                delivery.longestPauseMs, delivery.mostDelayedMs, heldUpMs, heldUpPassMs);

            EXPECT_LE (startMsIn, std::max (startLimitMs, restartMs))
                << "MTC came late to the LTC " << where << measured;
            EXPECT_LE (gapMs, std::max (stepAllowedMs, restartMs))
                << "MTC stopped while the LTC ran " << where << measured;
            EXPECT_LE (endGapMs, std::max (stepAllowedMs, restartMs))
                << "MTC stopped before the LTC " << where << measured;
        }
    }

    const auto starts = (size_t) (startsPerCycle * cycles);
    EXPECT_GE (fullFrames, starts) << "one full frame at each start of the LTC";
    EXPECT_LE (fullFrames, starts + pausesNearLoss)
        << "MTC stopped while the LTC came (longest pause " << longestPauseMs << " ms)";
    EXPECT_EQ (fullFramesOffTrack, 0);
    // A block is cut short only where MTC started again while its pieces went out, so by a full
    // frame that a pause in the LTC explains. The full frame drops the pieces still queued: none
    // goes out after it, and a cut block sent only those that had left before it.
    EXPECT_EQ (blocksNeverHanded, 0);
    EXPECT_LE (blocksCut, (juce::int64) (fullFrames - starts));
    EXPECT_EQ (mtc.piecesAfterFullFrame, 0) << "a piece queued before a full frame went out after it";
    EXPECT_EQ (mtc.reader.piecesOutOfOrder, 0);
    EXPECT_LE (mtc.quarterFrames, handedBlocks * 8);
    EXPECT_GE (mtc.quarterFrames, (handedBlocks - blocksCut) * 8);
    EXPECT_EQ (blocksBeyondAllowance, 0) << "MTC further from the LTC than a held-up machine explains";
    EXPECT_EQ (offTrackRunsTooLong, 0)
        << "MTC outside the decoder's window for longer than a resynchronisation and the passes' hold-ups take ("
        << blocksOffTrack << " blocks in all)";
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
        "settled error max %lld frames (at most %d allowed, %lld beyond), %lld blocks beyond 2, longest run outside "
        "the window %d of %d allowed; LTC delivery: machine delay max %.1f ms, %zu pauses near 200 ms (longest %.0f "
        "ms); "
        "program's own work: audio callback max %.2f ms (asleep or blocked %.2f ms) over %lld calls, generator pass "
        "max %.2f ms (asleep or blocked %.2f ms) over %lld passes (longest span between passes %.1f ms); "
        "%zu full frames, %lld blocks cut short by a full frame; "
        "block lateness median %.1f ms, p99 %.1f ms, max %.1f ms; "
        "RSS %.2f MiB after %.0f s, %.2f MiB at the end: growth %+.2f MiB\n",
        totalSeconds, cycles, (double) cycleLength / sampleRate, (long long) merged, (double) merged / totalSeconds,
        (long long) handedBlocks, (long long) std::abs (worstSettledError), mostAllowed,
        (long long) blocksBeyondAllowance, (long long) blocksOffTrack, longestOffTrackRun, longestRunAllowed,
        callbacks.longestMachineDelayMs, pausesNearLoss, longestPauseMs, callbacks.longestMs, callbacks.longestWaitMs,
        (long long) callbacks.calls, passes.longestPassMs.load(), passes.longestWaitMs.load(),
        (long long) passes.passes.load(), passes.longestGapMs.load(), fullFrames, (long long) blocksCut, late.median,
        late.p99, late.max, baselineRss / 1048576, baselineAfterMs / 1000, endRss / 1048576, growthMiB);

    for (const auto& [runStart, name] : stretchNames)
        std::printf ("[soak] LTC %s: MTC from %.0f ms into it (latest of %d), to %.0f ms before its end, longest gap "
                     "%.0f ms, at least %lld blocks; followed within %.0f ms\n",
                     name.toRawUTF8(), latestStartMs[name], cycles, latestEndMs[name], longestGapMs[name],
                     (long long) fewestBlocks[name].blocks, slowestFollowMs[name]);

    std::fflush (stdout);
}
