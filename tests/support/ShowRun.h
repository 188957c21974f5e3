/*
    ZEM Quillbank - LTC to MTC converter and MIDI merger
    Copyright (C) 2026 ZEM. GPL-3.0-or-later.
*/

#pragma once

#include "engine/DemoThread.h"
#include "platform/VirtualMidiDevices.h"
#include "support/LibLtcSignal.h"
#include "support/MtcReader.h"
#include "support/TestAudioDeviceType.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

/** The rates of one run: the input box's choice and the output box's, as the engine reads them. */
struct ShowRates
{
    int inputRate = 24;    ///< nominal LTC rate, 24 or 30
    bool pullDown = false; ///< the LTC runs at 23.976 or 29.97
    int outputRate = 24;   ///< MTC rate, 24 or 30
};

/** The frame count that the decoder forms for an LTC time at these rates, with no offset:
    frame-number rescaling between the rates, the count at the output rate, then the pull-down.
*/
juce::int64 decoderCountFor (const LtcTime& time, const ShowRates& rates);

//==============================================================================
/** Where every LTC frame of a signal lies and what count it gives, for a signal made of
    segments of libltc frames and silences, so that a test can tell which count belongs to
    the sample being played at any moment.
*/
class LtcReference
{
public:
    struct Frame
    {
        juce::int64 firstSample = 0, endSample = 0;
        juce::int64 count = 0;
        LtcTime time;
        bool followsOn = false;         ///< directly after the previous frame, with a count at most 3 on
        bool afterSilence = true;       ///< the first frame, or one that silence comes before
        juce::int64 runEndSample = 0;   ///< where the run of frames that follow on, with this one, ends
        juce::int64 runStartSample = 0; ///< where the run of frames that follow on, up to this one, began
    };

    explicit LtcReference (ShowRates rates);

    /** Appends a signal's samples from this one up to that one (its end when negative), and the
        frames that lie wholly among them: a cut in the middle of a frame leaves part of one,
        which no decoder can read.
    */
    void append (const LibLtcSignal& signal, juce::int64 fromSample = 0, juce::int64 toSample = -1);

    /** Appends this many samples of silence. */
    void appendSilence (juce::int64 numSamples);

    /** The frame that holds this sample (counted over and over the whole signal when looped). */
    const Frame* frameAt (juce::int64 sample, bool looped) const;

    /** The last frame that began at or before this sample, counted as frameAt counts. */
    const Frame* latestFrameAt (juce::int64 sample, bool looped) const;

    ShowRates rates;
    std::vector<float> samples;
    std::vector<Frame> frames;

private:
    juce::int64 silenceEnd = 0;
};

//==============================================================================
/** Plays samples into the test audio device as the application's input, in real time, and
    keeps the time at which each block reached the application.
*/
class LtcPlayback
{
public:
    struct Delivery
    {
        juce::int64 firstSample = 0;
        int numSamples = 0;
        double timeMs = 0;         ///< millisecond counter (high resolution) when the block was filled
        double sampleZeroMs = 0;   ///< when sample 0 began, by the most punctual block so far
        double dueMs = 0;          ///< when the device's real-time schedule had the block due
        double machineDelayMs = 0; ///< how much later the machine, not the application, let it come
    };

    /** Plays these samples (kept by the caller) over and over until this many have been played,
        then silence, at this sample rate; keeps room for this many deliveries.
    */
    LtcPlayback (const std::vector<float>& samples, juce::int64 lengthToPlay, double sampleRate, size_t maxDeliveries);

    /** Stops feeding the device, which is then silent. */
    ~LtcPlayback();

    /** Starts playing into the device from its next block. */
    void start (TestAudioDeviceType& device);

    /** Samples delivered so far. */
    juce::int64 samplesDelivered() const;

    /** The sample that was being played at this time: the device plays in real time and hands
        over each block once it has been taken in, so a late block is a delay of the device, not of
        the signal; -1 before the first block.
    */
    juce::int64 samplePlayingAt (double timeMs) const;

    /** When the block holding this sample reached the application; 0 when it has not yet. */
    double deliveryTimeOf (juce::int64 sample) const;

    /** The block that held this sample; null when it has not reached the application yet. */
    const Delivery* deliveryOf (juce::int64 sample) const;

    /** The longest machine delay of the blocks that were due in this span of time. */
    double mostDelayedWithin (double fromMs, double toMs) const;

    /** How long this many samples play for, in ms. */
    double millisecondsOf (juce::int64 numSamples) const { return (double) numSamples / samplesPerMs; }

private:
    void fill (float* block, int numSamples);
    size_t deliveriesSoFar() const;

    const std::vector<float>& samples;
    const juce::int64 lengthToPlay;
    const double samplesPerMs;
    std::vector<Delivery> deliveries;
    std::atomic<size_t> numDeliveries { 0 };
    juce::int64 position = 0;
    TestAudioDeviceType* device = nullptr;
};

/** How the even frames of a signal reached the application through a playback, stretch by
    stretch of LTC between silences, counting only the delays that the machine, not the
    application, caused: the longest pause from one even frame's arrival to the next one's, the
    most one arrived later than it was due, and how many pauses were longer than a limit.

    A frame is due when the device's real-time schedule has the block that holds its last sample
    due, so the length of the blocks is no delay.
*/
struct EvenFrameDelivery
{
    double longestPauseMs = 0, mostDelayedMs = 0;
    int pausesOverLimit = 0;
};

/** Measures the even frames of this signal as played from this sample on; with a run start
    given, only the frames of that stretch.
*/
EvenFrameDelivery measureEvenFrameDelivery (const LtcReference& reference, const LtcPlayback& playback,
                                            double pauseLimitMs, juce::int64 firstSample = 0,
                                            juce::int64 onlyRunStart = -1);

/** How many more frames than the 3 that a block's position may be off on schedule a delay in
    the LTC's delivery explains: a frame for each frame's length of delay, begun, beyond the
    millisecond that a thread's wake-up takes anyway.
*/
int framesExplainedBy (double delayMs, int outputRate);

/** What a settled block may be off, in frames, given the longest machine delay of the LTC's
    delivery in the second and a half before its scheduled time: 3, plus what that delay explains.
    A late delivery shows in MTC until the decoder has moved the position back, which takes its
    threshold of even frames, so a second and a half covers it.
*/
class PassTimer;

/** With a pass timer given, a hold-up of the generator's passes for longer than the usual little
    in that span counts as such a delay too: MTC stands still while the passes are held up, and
    after one longer than a resynchronisation the decoder has moved MTC on to the LTC while the
    blocks that fell due still go out, two frames on each.
*/
int settledErrorAllowed (const LtcPlayback& playback, double scheduledMs, int outputRate,
                         const PassTimer* passes = nullptr);
constexpr double delayReachMs = 1500.0, heldUpPassMs = 50.0;

/** How many blocks more than a resynchronisation takes MTC may stay outside the decoder's window
    at this scheduled time: one for each block step of such a hold-up in the reach before it.
*/
int extraBlocksOutsideWindow (const PassTimer& passes, double scheduledMs, int outputRate);

//==============================================================================
/** The longest that the program's own work may take, apart from the time the machine took from
    it, in an audio callback and in a pass of the generator. Its time asleep or blocked, which the
    kernel counts exactly, may be a few milliseconds. Its time on a processor is timed as the
    kernel counts it, and that count includes whatever the hypervisor of a virtual machine took
    from the processor unseen: with a build beside it, a thread that only read the clock has been
    charged with up to 46 ms between two readings, while the kernel's count of what was stolen
    did not move, and callbacks of a few microseconds' work with up to 74 ms. Those limits leave
    such tens of milliseconds to the machine.
*/
constexpr double waitLimitMs = 5.0, callbackLimitMs = 150.0, passLimitMs = 150.0;

/** Times each pass of the generator from the generator's thread, apart from the time the
    machine took from that thread in the middle of it, and the longest span between one pass's
    end and the next one's start.
*/
class PassTimer final : public DemoThread::PassObserver
{
public:
    /** Times this generator's passes until it is destroyed; made and destroyed on the message
        thread, which no pass runs beside.
    */
    explicit PassTimer (DemoThread& generator);
    ~PassTimer() override;

    void passStarting() override;
    void passEnded() override;

    std::atomic<juce::int64> passes { 0 };
    std::atomic<double> longestPassMs { 0 }, longestGapMs { 0 };
    /// the longest a pass slept or was blocked, apart from the threads it shares locks with
    std::atomic<double> longestWaitMs { 0 };

    /** The longest span between one pass's end and the next one's start, among the passes that
        started in this span of time: the generator's thread waits a millisecond, then for the
        message thread's lock, and the machine may hold up either. Spans under 5 ms are not kept.
    */
    double longestGapWithin (double fromMs, double toMs) const;

private:
    DemoThread& generator;
    void keepLongest (double ownMs);

    struct Gap
    {
        double startMs = 0, lengthMs = 0;
    };

    std::vector<Gap> gaps = std::vector<Gap> (100'000); ///< written by the generator's thread, then counted
    std::atomic<size_t> numGaps { 0 };

    std::unique_ptr<MachineTime> machineTime; ///< made on the generator's thread
    MachineTime::Snapshot atStart, longPassStart;
    double startMs = 0, lastEndMs = 0, longPassWallMs = -1, longPassOwnMs = 0;
};

/** Fails the test, with the figure, where the program's audio callback or a pass of the
    generator slept, was blocked or ran for longer than its limit.
*/
void expectOwnWorkWithinLimits (const TestAudioDeviceType::CallbackTimes& callbacks, const PassTimer& passes);

//==============================================================================
/** Feeds a virtual MIDI input from a thread of its own: a burst of messages at fixed intervals,
    message n made by a function of n, with the time at which each was fed when asked for.
*/
class MergerFeeder
{
public:
    using MessageMaker = std::function<juce::MidiMessage (juce::int64)>;

    MergerFeeder (VirtualMidiDevices& devices, juce::String inputName, MessageMaker makeMessage, double burstsPerSecond,
                  int burstSize, size_t timesToKeep);
    ~MergerFeeder();

    void start();
    void stop();

    std::atomic<juce::int64> fed { 0 };
    std::atomic<juce::int64> delivered { 0 };
    std::vector<double> feedTimesMs; ///< of the first messages, as many as were asked to be kept

private:
    void run();

    VirtualMidiDevices& devices;
    const juce::String inputName;
    const MessageMaker makeMessage;
    const double intervalMs;
    const int burstSize;
    std::atomic<bool> running { false };
    std::thread thread;
};

/** The stream that the tests merge: note-ons, note-offs, controller changes and pitch bends,
    over all sixteen channels.
*/
juce::MidiMessage mergedTestMessage (juce::int64 n);

/** The bytes that message n of that stream leaves as, from a row set to this MIDI channel with
    controller changes turned into note-ons.
*/
std::vector<juce::uint8> expectedForwardedBytes (juce::int64 n, int destinationChannel);

//==============================================================================
/** Splits what a virtual output sent into MTC, as a receiver assembles it, and the rest. */
class MtcCollector
{
public:
    /** One completed quarter-frame block: its time stands for the moment its piece 0 left. */
    struct Block
    {
        double timeMs = 0;
        juce::int64 position = 0;
        int rateCode = -1;
    };

    explicit MtcCollector (int outputRate);

    /** Takes one sent message; returns false when it is no MTC message. */
    bool take (const VirtualMidiOutputLog::SentMessage& message);

    int outputRate;
    bool keepSpacings = true; ///< off for runs too long to keep one value per quarter frame
    MtcReader reader;
    std::vector<MtcReader::Time> fullFrames;
    std::vector<Block> blocks;
    std::vector<double> quarterFrameSpacingsMs;
    juce::int64 quarterFrames = 0;

    /** Quarter frames that came after a full frame and before the next piece 0: the rest of a
        block that was still going out when MTC started again. The reader counts them out of order.
    */
    juce::int64 piecesAfterFullFrame = 0;

private:
    double pieceZeroMs = 0, lastQuarterFrameMs = -1;
    bool fullFrameBeforePieceZero = false;
};

//==============================================================================
struct Percentiles
{
    double median = 0, p99 = 0, max = 0;
};

Percentiles percentilesOf (std::vector<double> values);

/** How late each handed-over block was against the generator's block schedule, in ms.

    The blocks are those of one run of MTC, from its start on. The schedule is rebuilt from them:
    block i is due one step after block i - 1, the steps taken in turn (83, 83, 84 ms at 24 fps;
    67, 67, 66 at 30), the first block's step being the generator's block count before it, modulo 3
    (0 for a fresh generator). Lateness is counted from the most punctual block, so a late first
    block does not hide the lateness of the others; the most punctual block is 0 ms late.
*/
std::vector<double> latenessAgainstSchedule (const std::vector<VirtualMidiOutputLog::HandedBlock>& blocks,
                                             int outputRate, juce::int64 blocksBefore = 0);

/** The resident set size of this process, in bytes. */
double residentBytes();
