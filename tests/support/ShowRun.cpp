/*
    ZEM Quillbank - LTC to MTC converter and MIDI merger
    Copyright (C) 2026 ZEM. GPL-3.0-or-later.
*/

#include "ShowRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <fstream>
#include <unistd.h>

juce::int64 decoderCountFor (const LtcTime& time, const ShowRates& rates)
{
    // Frame digits are rescaled by integer division between 30 and 24; frame 29 at 30 becomes 29 *
    // 24 / 30 = 23, and frame 23 at 24 becomes 28.
    juce::int64 frames = time.frames;

    if (rates.inputRate == 30 && rates.outputRate == 24)
        frames = frames * 24 / 30;
    else if (rates.inputRate == 24 && rates.outputRate == 30)
        frames = frames * 30 / 24;

    auto count = (((juce::int64) time.hours * 60 + time.minutes) * 60 + time.seconds) * rates.outputRate + frames;

    if (rates.pullDown)
        count = (juce::int64) ((double) (count * rates.outputRate) / (rates.outputRate == 30 ? 29.97 : 23.976));

    return count;
}

//==============================================================================
LtcReference::LtcReference (ShowRates ratesToUse)
    : rates (ratesToUse)
{
}

void LtcReference::append (const LibLtcSignal& signal, juce::int64 fromSample, juce::int64 toSample)
{
    // A negative toSample means up to the end of the signal.
    if (toSample < 0)
        toSample = (juce::int64) signal.samples.size();

    // offset maps a sample index in the signal to its index in the reference once the slice is
    // appended.
    const auto offset = (juce::int64) samples.size() - fromSample;
    samples.insert (samples.end(), signal.samples.begin() + fromSample, signal.samples.begin() + toSample);

    for (const auto& written : signal.frames)
    {
        // Frames that fall even partly outside the copied slice are left out, so each recorded
        // frame lies wholly within samples.
        if ((juce::int64) written.firstSample < fromSample || (juce::int64) written.endSample > toSample)
            continue;

        Frame frame;
        frame.firstSample = offset + (juce::int64) written.firstSample;
        frame.endSample = offset + (juce::int64) written.endSample;
        frame.count = decoderCountFor (written.time, rates);
        frame.time = written.time;
        frame.runStartSample = frame.firstSample;

        if (! frames.empty())
        {
            const auto& previous = frames.back();
            const auto step = frame.count - previous.count;
            // afterSilence holds when appendSilence ran after the previous frame ended.
            frame.afterSilence = silenceEnd > previous.endSample;
            // A frame continues the previous run only when it starts exactly where that one ended
            // and its count moved forward by 0 to 3; the run's start is then inherited.
            frame.followsOn = previous.endSample == frame.firstSample && step >= 0 && step <= 3;

            if (frame.followsOn)
                frame.runStartSample = previous.runStartSample;
        }

        frames.push_back (frame);
    }

    // Walking backwards means the following frame's runEndSample is already final, so each frame
    // of a run takes the end of the run's last frame; every append redoes this for all frames.
    for (auto frame = frames.rbegin(); frame != frames.rend(); ++frame)
    {
        const auto next = frame.base();
        frame->runEndSample = next != frames.end() && next->followsOn ? next->runEndSample : frame->endSample;
    }
}

void LtcReference::appendSilence (juce::int64 numSamples)
{
    samples.insert (samples.end(), (size_t) numSamples, 0.0f);
    silenceEnd = (juce::int64) samples.size();
}

const LtcReference::Frame* LtcReference::latestFrameAt (juce::int64 sample, bool looped) const
{
    if (samples.empty() || sample < 0)
        return nullptr;

    // When looped, a sample past the end is folded back into the reference.
    if (looped)
        sample %= (juce::int64) samples.size();

    // upper_bound on firstSample relies on frames being in order, which append keeps because each
    // slice goes after the ones before; the result is the last frame starting at or before the
    // sample, even if it has already ended.
    const auto after = std::upper_bound (frames.begin(), frames.end(), sample,
                                         [] (juce::int64 s, const Frame& f) { return s < f.firstSample; });
    return after == frames.begin() ? nullptr : &*(after - 1);
}

const LtcReference::Frame* LtcReference::frameAt (juce::int64 sample, bool looped) const
{
    const auto* frame = latestFrameAt (sample, looped);

    if (frame == nullptr)
        return nullptr;

    const auto within = looped ? sample % (juce::int64) samples.size() : sample;
    // A sample in the gap after a frame's end, such as inside silence, gives null.
    return within < frame->endSample ? frame : nullptr;
}

//==============================================================================
LtcPlayback::LtcPlayback (const std::vector<float>& samplesToPlay, juce::int64 length, double sampleRate,
                          size_t maxDeliveries)
    : samples (samplesToPlay),
      lengthToPlay (length),
      samplesPerMs (sampleRate / 1000.0),
      deliveries (maxDeliveries)
{
}

LtcPlayback::~LtcPlayback()
{
    // Clearing the source stops the device from calling fill on this object once it is gone.
    if (device != nullptr)
        device->setInputSource ({});
}

void LtcPlayback::start (TestAudioDeviceType& deviceToFeed)
{
    device = &deviceToFeed;
    device->setInputSource ([this] (float* block, int numSamples) { fill (block, numSamples); });
}

void LtcPlayback::fill (float* block, int numSamples)
{
    // Only the first maxDeliveries blocks are recorded; later blocks are still played but leave no
    // record.
    const auto n = numDeliveries.load (std::memory_order_relaxed);

    if (n < deliveries.size())
    {
        const auto now = juce::Time::getMillisecondCounterHiRes();
        // Estimates when sample 0 played as now minus the duration of everything delivered through
        // this block; with 48 samples a ms, position 4800 and 480 samples give now - 110 ms.
        auto sampleZeroMs = now - (double) (position + numSamples) / samplesPerMs;

        if (n > 0)
            sampleZeroMs = std::min (sampleZeroMs, deliveries[n - 1].sampleZeroMs);

        const auto timing = device->getDeliveringBlock();
        deliveries[n] = { position, numSamples, now, sampleZeroMs, timing.dueMs, timing.machineDelayMs };
        // The release store publishes the entry only after it is written, and the acquire in
        // deliveriesSoFar pairs with it.
        numDeliveries.store (n + 1, std::memory_order_release);
    }

    const auto size = (juce::int64) samples.size();

    for (int i = 0; i < numSamples; ++i, ++position)
        block[i] = position < lengthToPlay && size > 0 ? samples[(size_t) (position % size)] : 0.0f;
}

size_t LtcPlayback::deliveriesSoFar() const
{
    return numDeliveries.load (std::memory_order_acquire);
}

juce::int64 LtcPlayback::samplesDelivered() const
{
    const auto n = deliveriesSoFar();
    // This is the end of the last recorded block, so it stops growing once the record is full.
    return n == 0 ? 0 : deliveries[n - 1].firstSample + deliveries[n - 1].numSamples;
}

juce::int64 LtcPlayback::samplePlayingAt (double timeMs) const
{
    const auto begin = deliveries.begin(), end = begin + (std::ptrdiff_t) deliveriesSoFar();
    // Finds the last delivery handed over at or before timeMs; before the first one there is no
    // estimate, hence -1.
    const auto after = std::upper_bound (begin, end, timeMs, [] (double t, const Delivery& d) { return t < d.timeMs; });

    if (after == begin)
        return -1;

    // The elapsed time since that delivery's sample-zero estimate is turned into samples.
    return (juce::int64) ((timeMs - (after - 1)->sampleZeroMs) * samplesPerMs);
}

double LtcPlayback::deliveryTimeOf (juce::int64 sample) const
{
    const auto* delivery = deliveryOf (sample);
    return delivery == nullptr ? 0.0 : delivery->timeMs;
}

const LtcPlayback::Delivery* LtcPlayback::deliveryOf (juce::int64 sample) const
{
    const auto begin = deliveries.begin(), end = begin + (std::ptrdiff_t) deliveriesSoFar();
    // Deliveries are contiguous, so the first one whose end lies past the sample is the one
    // holding it; past the recorded ones there is none.
    const auto holder = std::upper_bound (
        begin, end, sample, [] (juce::int64 s, const Delivery& d) { return s < d.firstSample + d.numSamples; });
    return holder == end ? nullptr : &*holder;
}

double LtcPlayback::mostDelayedWithin (double fromMs, double toMs) const
{
    const auto begin = deliveries.begin(), end = begin + (std::ptrdiff_t) deliveriesSoFar();
    // The search on dueMs takes deliveries to be in order of due time; the result is the largest
    // machine delay among those due within [fromMs, toMs], or 0.
    auto delivery = std::lower_bound (begin, end, fromMs, [] (const Delivery& d, double t) { return d.dueMs < t; });
    double most = 0;

    for (; delivery != end && delivery->dueMs <= toMs; ++delivery)
        most = std::max (most, delivery->machineDelayMs);

    return most;
}

EvenFrameDelivery measureEvenFrameDelivery (const LtcReference& reference, const LtcPlayback& playback,
                                            double pauseLimitMs, juce::int64 firstSample, juce::int64 onlyRunStart)
{
    EvenFrameDelivery delivery;
    const LtcPlayback::Delivery* previous = nullptr;

    for (const auto& frame : reference.frames)
    {
        // A silence breaks the chain, so the pause across it is not measured.
        if (frame.afterSilence)
            previous = nullptr;

        // Only frames with even counts are taken, and only those of one run when onlyRunStart is
        // given.
        if ((frame.count & 1) != 0 || (onlyRunStart >= 0 && frame.runStartSample != onlyRunStart))
            continue;

        // The block that delivered the frame's last sample, shifted by firstSample, where the
        // reference starts within the playback.
        const auto* block = playback.deliveryOf (firstSample + frame.endSample - 1);

        if (block == nullptr)
            continue;

        delivery.mostDelayedMs = std::max (delivery.mostDelayedMs, block->machineDelayMs);

        if (previous != nullptr)
        {
            // The pause is the change in due time plus the change in machine delay between the
            // blocks that completed successive even frames.
            const auto pauseMs = block->dueMs - previous->dueMs + block->machineDelayMs - previous->machineDelayMs;
            delivery.longestPauseMs = std::max (delivery.longestPauseMs, pauseMs);
            delivery.pausesOverLimit += pauseMs > pauseLimitMs ? 1 : 0;
        }

        previous = block;
    }

    return delivery;
}

int framesExplainedBy (double delayMs, int outputRate)
{
    // The first ms is forgiven; 35 ms at 30 fps gives ceil (34 * 30 / 1000) = 2 frames.
    return (int) std::ceil (std::max (0.0, delayMs - 1.0) * outputRate / 1000.0);
}

namespace
{
double passesHeldUpWithin (const PassTimer* passes, double fromMs, double toMs)
{
    const auto longestMs = passes == nullptr ? 0.0 : passes->longestGapWithin (fromMs, toMs);
    // Gaps no longer than heldUpPassMs count as 0, so only a held-up generator widens the
    // allowance.
    return longestMs > heldUpPassMs ? longestMs : 0.0;
}
} // namespace

int settledErrorAllowed (const LtcPlayback& playback, double scheduledMs, int outputRate, const PassTimer* passes)
{
    const auto fromMs = scheduledMs - delayReachMs;
    // The allowance is 3 frames, plus those covered by the larger of the delivery delay and the
    // held-up pass within delayReachMs before the scheduled time.
    return 3
         + framesExplainedBy (std::max (playback.mostDelayedWithin (fromMs, scheduledMs),
                                        passesHeldUpWithin (passes, fromMs, scheduledMs)),
                              outputRate);
}

int extraBlocksOutsideWindow (const PassTimer& passes, double scheduledMs, int outputRate)
{
    // Each block of eight quarter frames spans two frames, so rate / 2 blocks fit in a second; 100
    // ms at 30 fps gives ceil (1.5) = 2 blocks.
    return (int) std::ceil (passesHeldUpWithin (&passes, scheduledMs - delayReachMs, scheduledMs) * outputRate
                            / 2000.0);
}

//==============================================================================
PassTimer::PassTimer (DemoThread& generatorToTime)
    : generator (generatorToTime)
{
    // The generator calls passStarting and passEnded through this pointer, and the destructor
    // clears it again.
    generator.passObserver = this;
}

PassTimer::~PassTimer()
{
    generator.passObserver = nullptr;
}

void PassTimer::passStarting()
{
    // MachineTime is created at the first pass, on the thread that makes that call.
    if (machineTime == nullptr)
        machineTime = std::make_unique<MachineTime>();

    atStart = machineTime->take();
    startMs = juce::Time::getMillisecondCounterHiRes();

    // lastEndMs of 0 marks the first pass, which has no gap before it.
    if (lastEndMs > 0 && startMs - lastEndMs > longestGapMs.load (std::memory_order_relaxed))
        longestGapMs.store (startMs - lastEndMs, std::memory_order_relaxed);

    // Only gaps of 5 ms or more are kept, up to the capacity of gaps; the release store publishes
    // each entry for longestGapWithin.
    if (const auto count = numGaps.load (std::memory_order_relaxed);
        lastEndMs > 0 && startMs - lastEndMs >= 5.0 && count < gaps.size())
    {
        gaps[count] = { startMs, startMs - lastEndMs };
        numGaps.store (count + 1, std::memory_order_release);
    }

    // The kernel counts what the hypervisor took from a processor at that processor's next tick,
    // so a pass that seemed long is timed again a few ticks later, with the time the machine took
    // counted up to then.
    if (longPassWallMs >= 0 && startMs - lastEndMs >= 20.0)
    {
        // The held pass counts at the lesser of its own time measured at its end and its wall time
        // less the machine time taken from its start until now.
        keepLongest (
            std::min (longPassOwnMs, longPassWallMs - MachineTime::takenBetween (longPassStart, atStart, true)));
        longPassWallMs = -1;
    }
}

void PassTimer::passEnded()
{
    lastEndMs = juce::Time::getMillisecondCounterHiRes();
    // wallMs is the pass's duration by the clock; ownMs is what MachineTime credits to the pass
    // over the same span.
    const auto wallMs = lastEndMs - startMs;
    const auto atEnd = machineTime->take();
    const auto ownMs = MachineTime::ownTimeBetween (atStart, atEnd, wallMs, true);

    if (const auto waitedMs = MachineTime::waitedBetween (atStart, atEnd, wallMs, true);
        waitedMs > longestWaitMs.load (std::memory_order_relaxed))
        longestWaitMs.store (waitedMs, std::memory_order_relaxed);

    // The merger's thread and the output's share the output's locks with the pass, and come and go
    // with the run's attempts.
    if (passes++ % 1000 == 0 && longPassWallMs < 0)
        machineTime->addThreadsNamed ({ "MIDI Feeder", "MIDI Output" });

    // A pass over half the limit is held back to be re-timed at the next start; if one is already
    // pending, it is kept as measured.
    if (ownMs <= passLimitMs / 2)
    {
        keepLongest (ownMs);
    }
    else if (longPassWallMs < 0)
    {
        longPassStart = atStart;
        longPassWallMs = wallMs;
        longPassOwnMs = ownMs;
    }
    else
    {
        keepLongest (ownMs);
    }
}

void expectOwnWorkWithinLimits (const TestAudioDeviceType::CallbackTimes& callbacks, const PassTimer& passes)
{
    EXPECT_LE (callbacks.longestWaitMs, waitLimitMs)
        << "the program's audio callback slept or was blocked for " << callbacks.longestWaitMs << " ms";
    EXPECT_LE (callbacks.longestMs, callbackLimitMs)
        << "the program's audio callback took " << callbacks.longestMs << " ms";
    EXPECT_LE (passes.longestWaitMs.load(), waitLimitMs)
        << "a pass of the generator slept or was blocked for " << passes.longestWaitMs.load() << " ms";
    EXPECT_LE (passes.longestPassMs.load(), passLimitMs)
        << "a pass of the generator took " << passes.longestPassMs.load() << " ms";
}

double PassTimer::longestGapWithin (double fromMs, double toMs) const
{
    double longestMs = 0;

    // The acquire load sees every gap published by passStarting; gaps are matched by their start
    // time.
    for (size_t i = 0, count = numGaps.load (std::memory_order_acquire); i < count; ++i)
        if (gaps[i].startMs >= fromMs && gaps[i].startMs <= toMs)
            longestMs = std::max (longestMs, gaps[i].lengthMs);

    return longestMs;
}

void PassTimer::keepLongest (double ownMs)
{
    if (ownMs > longestPassMs.load (std::memory_order_relaxed))
        longestPassMs.store (ownMs, std::memory_order_relaxed);
}

//==============================================================================
MergerFeeder::MergerFeeder (VirtualMidiDevices& devicesToFeed, juce::String input, MessageMaker maker,
                            double burstsPerSecond, int messagesPerBurst, size_t timesToKeep)
    : devices (devicesToFeed),
      inputName (std::move (input)),
      makeMessage (std::move (maker)),
      intervalMs (1000.0 / burstsPerSecond),
      burstSize (messagesPerBurst)
{
    feedTimesMs.reserve (timesToKeep);
}

MergerFeeder::~MergerFeeder()
{
    stop();
}

void MergerFeeder::start()
{
    running = true;
    // The thread name lets PassTimer's MachineTime find this thread among those named "MIDI
    // Feeder".
    thread = std::thread (
        [this]
        {
            juce::Thread::setCurrentThreadName ("MIDI Feeder");
            run();
        });
}

void MergerFeeder::stop()
{
    running = false;

    if (thread.joinable())
        thread.join();
}

void MergerFeeder::run()
{
    using Clock = std::chrono::steady_clock;
    const auto startTime = Clock::now();
    const std::chrono::duration<double, std::milli> interval (intervalMs);

    for (juce::int64 burst = 0; running; ++burst)
    {
        // Bursts are timed from the start rather than from the last wake, so lateness does not
        // build up; a burst already overdue goes out at once.
        std::this_thread::sleep_until (startTime
                                       + std::chrono::duration_cast<Clock::duration> (interval * (double) burst));

        for (int i = 0; i < burstSize; ++i)
        {
            const auto message = makeMessage (fed.load());

            // Below the reserved capacity push_back does not reallocate, and times past it are not
            // kept.
            if (feedTimesMs.size() < feedTimesMs.capacity())
                feedTimesMs.push_back (juce::Time::getMillisecondCounterHiRes());

            if (devices.feed (inputName, message))
                ++delivered;

            ++fed;
        }
    }
}

juce::MidiMessage mergedTestMessage (juce::int64 n)
{
    // Channel and key cycle with n, and the kind cycles through four message types.
    const auto channel = (int) (n % 16) + 1;
    const auto key = (int) (n % 128);

    switch (n % 4)
    {
        // Velocity runs from 1 to 127, so a note-on never carries velocity 0, which MIDI reads as
        // note-off.
        case 0: return juce::MidiMessage::noteOn (channel, key, (juce::uint8) (1 + n % 127));
        case 1: return juce::MidiMessage::noteOff (channel, key, (juce::uint8) 0x40);
        case 2: return juce::MidiMessage::controllerEvent (channel, key, (int) ((n / 3) % 128));
        default: return juce::MidiMessage::pitchWheel (channel, (int) (n % 16384));
    }
}

std::vector<juce::uint8> expectedForwardedBytes (juce::int64 n, int destinationChannel)
{
    // The expected bytes carry the destination channel in place of the one the message was made
    // with.
    const auto channelBits = (juce::uint8) (destinationChannel - 1);
    const auto key = (juce::uint8) (n % 128);

    switch (n % 4)
    {
        case 0: return { (juce::uint8) (0x90 | channelBits), key, (juce::uint8) (1 + n % 127) };
        case 1: return { (juce::uint8) (0x80 | channelBits), key, 0x40 };
        case 2: return { (juce::uint8) (0x90 | channelBits), key, (juce::uint8) ((n / 3) % 128) };
        default:
            // Pitch-wheel data is the low seven bits, then the high seven; n of 3 gives 0xE0 |
            // channel, 3, 0.
            return { (juce::uint8) (0xe0 | channelBits), (juce::uint8) (n % 16384 & 0x7f),
                     (juce::uint8) ((n % 16384) >> 7) };
    }
}

//==============================================================================
MtcCollector::MtcCollector (int rate)
    : outputRate (rate)
{
}

bool MtcCollector::take (const VirtualMidiOutputLog::SentMessage& message)
{
    const auto& bytes = message.bytes;
    const bool quarterFrame = bytes.size() == 2 && bytes[0] == 0xf1;
    const bool fullFrame =
        bytes.size() == 10 && bytes[0] == 0xf0 && bytes[1] == 0x7f && bytes[3] == 0x01 && bytes[4] == 0x01;

    // Anything that is neither a quarter frame nor a full frame is left for the caller, which
    // false signals.
    if (! quarterFrame && ! fullFrame)
        return false;

    if (quarterFrame)
    {
        ++quarterFrames;

        if (keepSpacings && lastQuarterFrameMs >= 0)
            quarterFrameSpacingsMs.push_back (message.timeMs - lastQuarterFrameMs);

        lastQuarterFrameMs = message.timeMs;

        // Piece 0 starts a block and stamps its time; pieces after a full frame are counted until
        // the next piece 0.
        if ((bytes[1] >> 4) == 0)
        {
            pieceZeroMs = message.timeMs;
            fullFrameBeforePieceZero = false;
        }
        else if (fullFrameBeforePieceZero)
        {
            ++piecesAfterFullFrame;
        }
    }
    else
    {
        fullFrameBeforePieceZero = true;
    }

    // The reader's times are cleared after each one, so back() is always the time just completed.
    if (reader.feed (bytes, message.timeMs))
    {
        const auto& time = reader.times.back();

        if (time.fullFrame)
            fullFrames.push_back (time);
        else
            blocks.push_back ({ pieceZeroMs, time.countAt (outputRate), time.rateCode });

        reader.times.clear();
    }

    return true;
}

//==============================================================================
Percentiles percentilesOf (std::vector<double> values)
{
    if (values.empty())
        return {};

    std::sort (values.begin(), values.end());
    // Median at size / 2 and 99th percentile at floor ((n - 1) * 0.99); with 100 values these are
    // indices 50 and 98.
    return { values[values.size() / 2], values[(size_t) ((double) (values.size() - 1) * 0.99)], values.back() };
}

std::vector<double> latenessAgainstSchedule (const std::vector<VirtualMidiOutputLog::HandedBlock>& blocks,
                                             int outputRate, juce::int64 blocksBefore)
{
    // Each step is the length in ms of a block of two frames; three steps add up to 250 ms at 24
    // fps and 200 ms at 30 fps.
    const int steps24[] = { 83, 83, 84 }, steps30[] = { 67, 67, 66 };
    const int* steps = outputRate == 30 ? steps30 : steps24;
    std::vector<double> lateness;
    double scheduled = blocks.empty() ? 0 : blocks.front().startMs;

    for (size_t i = 0; i < blocks.size(); ++i)
    {
        lateness.push_back (blocks[i].startMs - scheduled);
        // blocksBefore sets where in the three-step cycle this stretch begins.
        scheduled += steps[(blocksBefore + (juce::int64) i) % 3];
    }

    if (! lateness.empty())
    {
        // Lateness is measured from the earliest block, so the most punctual one reads 0.
        const auto earliest = *std::min_element (lateness.begin(), lateness.end());

        for (auto& late : lateness)
            late -= earliest;
    }

    return lateness;
}

double residentBytes()
{
    long pages = 0, resident = 0;
    // The second field of statm is the count of resident pages; if the read fails it stays 0.
    std::ifstream ("/proc/self/statm") >> pages >> resident;
    return (double) resident * (double) sysconf (_SC_PAGESIZE);
}
