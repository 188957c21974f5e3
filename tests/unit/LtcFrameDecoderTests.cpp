/*
    ZEM Quillbank - LTC to MTC converter and MIDI merger
    Copyright (C) 2026 ZEM. GPL-3.0-or-later.
*/

#include "engine/AudioInputListener.h"
#include "platform/VirtualMidiDevices.h"
#include "support/CutLtc.h"
#include "support/LtcTestWriter.h"
#include "support/TestAudioDeviceType.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <utility>

namespace
{
// Sentinel preset into lastEvenLtcFrame so a case can tell whether the decoder wrote it. An odd
// count must leave it at this value, as the check at the end of the first test shows.
constexpr juce::int64 untouched = std::numeric_limits<juce::int64>::min();

/** A decoder fed bit by bit, recording every count it forms. */
struct FrameDecoderFixture : public AudioInputListener::FrameWatcher
{
    // Configures the listener's rates, pull-down and offset before any bit arrives, and registers
    // the fixture as frame watcher so every count formed lands in counts.
    FrameDecoderFixture (int inputRate = 30, int outputRate = 30, bool pullDown = false, int offset = 0)
    {
        listener.mtcThread.inputFrameRate = inputRate;
        listener.mtcThread.outputFrameRate = outputRate;
        listener.pullDownInput = pullDown;
        listener.frameOffset = offset;
        listener.frameWatcher = this;
        listener.mtcThread.lastEvenLtcFrame = untouched;
    }

    // Called for every count formed, odd or even. Ten consecutive frames give ten entries here but
    // only five hand-overs.
    void frameCounted (juce::int64 count) override { counts.push_back (count); }

    // Feeds bits firstBit to 79 through addBit, one call per bit. A firstBit above 0 gives a frame
    // shorter than 80 bits that still ends with the sync word.
    void push (const LtcTestWriter::FrameBits& bits, int firstBit = 0)
    {
        for (int k = firstBit; k < 80; ++k)
            listener.addBit (bits[(size_t) k] ? 1 : 0);
    }

    void push (LtcTime time) { push (LtcTestWriter::frameBits (time)); }

    /** Takes the generator's flag as its pass would. */
    bool takeNewFrame() { return listener.mtcThread.newLtcFrame.exchange (false); }

    // True when every byte of the bit register is zero. A decoded frame and a short frame both
    // leave it so; reversed LTC, which never decodes, does not.
    bool registerIsClear() const
    {
        for (auto byte : listener.ltcBits)
            if (byte != 0)
                return false;

        return true;
    }

    VirtualMidiDevices devices;
    AudioInputListener listener { devices };
    std::vector<juce::int64> counts;
};

// Writes raw frame digits past BCD limits into an otherwise zero frame: tens in two bits from bit
// 8, units in four bits from bit 0. Tens 1 and units 12 count as 10 + 12 = 22 at 30 fps.
LtcTestWriter::FrameBits frameWithRawFrameDigits (unsigned tens, unsigned units)
{
    auto bits = LtcTestWriter::frameBits ({});
    LtcTestWriter::setField (bits, 8, 2, tens);
    LtcTestWriter::setField (bits, 0, 4, units);
    return bits;
}

// Writes 0x0f into each of the eight time-digit fields, kept to the field's width. That reads as
// hours 45, minutes 85, seconds 85 and frames 45, so at 30 fps ((45·60+85)·60+85)·30+45 =
// 5,015,595.
LtcTestWriter::FrameBits frameWithLargestDigits()
{
    auto bits = LtcTestWriter::frameBits ({});

    for (auto [firstBit, width] :
         { std::pair (0, 4), { 8, 2 }, { 16, 4 }, { 24, 3 }, { 32, 4 }, { 40, 3 }, { 48, 4 }, { 56, 2 } })
        LtcTestWriter::setField (bits, firstBit, width, 0x0f);

    return bits;
}
/** A decoder at 48 kHz, the same rate in and out, fed a signal in blocks. */
struct SignalDecoderFixture : public AudioInputListener::FrameWatcher
{
    // Opens the test device at 48 kHz in 256-sample blocks and announces it to the listener before
    // any samples are fed.
    explicit SignalDecoderFixture (int rate)
    {
        listener.mtcThread.inputFrameRate = rate;
        listener.mtcThread.outputFrameRate = rate;
        listener.frameWatcher = this;
        std::unique_ptr<juce::AudioIODevice> device (deviceType.createDevice ({}, TestAudioDeviceType::deviceName));
        device->open (1, 0, 48000.0, 256);
        listener.audioDeviceAboutToStart (device.get());
    }

    void frameCounted (juce::int64 count) override { counts.push_back (count); }

    // One hand-over seen by the fixture. confirmed is true when the handed-over count equals
    // confirmedEvenLtcFrame at that moment.
    struct HandOver
    {
        juce::int64 count;
        bool confirmed;
    };

    // Splits the signal into 256-sample callbacks, the last one possibly shorter. A block lasts
    // about 5.3 ms, well under one frame, so taking the flag once per block misses no hand-over.
    void feed (const std::vector<float>& samples)
    {
        auto& generator = listener.mtcThread;

        for (size_t start = 0; start < samples.size(); start += 256)
        {
            const float* channels[] = { samples.data() + start };
            listener.audioDeviceIOCallbackWithContext (channels, 1, nullptr, 0,
                                                       (int) std::min<size_t> (256, samples.size() - start), {});

            // Clears the flag as the generator's pass would, so each hand-over is recorded once.
            if (generator.newLtcFrame.exchange (false))
                handedOver.push_back ({ generator.lastEvenLtcFrame.load(),
                                        generator.lastEvenLtcFrame.load() == generator.confirmedEvenLtcFrame.load() });
        }
    }

    VirtualMidiDevices devices;
    TestAudioDeviceType deviceType;
    AudioInputListener listener { devices };
    std::vector<juce::int64> counts;
    std::vector<HandOver> handedOver;
};
} // namespace

TEST (LtcFrameDecoder, CountsAtTheOutputRateAndHandsOverEvenOnes)
{
    struct Case
    {
        const char* name;
        LtcTestWriter::FrameBits bits;
        int inputRate, outputRate;
        bool pullDown;
        int offset;
        juce::int64 count;
    };

    const LtcTime t { 1, 2, 3, 16 };
    // Worked numbers for 01:02:03:16 at 30 fps: 3723 s · 30 + 16 = 111,706. Pull-down multiplies
    // by 1.001 and truncates to 111,817. At 24 out, frame 16 becomes 12, giving 89,352 + 12.
    const Case cases[] = {
        { "30 / 30", LtcTestWriter::frameBits (t), 30, 30, false, 0, 111'706 },
        { "29.97 / 30", LtcTestWriter::frameBits (t), 30, 30, true, 0, 111'817 },
        { "30 / 24: frame 16 becomes 12", LtcTestWriter::frameBits (t), 30, 24, false, 0, 89'364 },
        { "24 / 30: frame 16 becomes 20", LtcTestWriter::frameBits (t), 24, 30, false, 0, 111'710 },
        { "23.976 / 24", LtcTestWriter::frameBits (t), 24, 24, true, 0, 89'457 },
        { "user bits do not change the time", LtcTestWriter::frameBits ({ 0, 0, 3, 0 }, 0x0000'0500u), 30, 30, false, 0,
          90 },
        { "user bits everywhere", LtcTestWriter::frameBits (t, 0xffff'ffffu), 30, 30, false, 0, 111'706 },
        { "flags are ignored", LtcTestWriter::frameBits (t, 0, { 10, 11, 27, 43, 58, 59 }), 30, 30, false, 0, 111'706 },
        { "units above 9 count at their value", frameWithRawFrameDigits (1, 12), 30, 30, false, 0, 22 },
        { "hours above 23 do not wrap", LtcTestWriter::frameBits ({ 25, 0, 0, 0 }), 24, 24, false, 0, 2'160'000 },
        { "largest digits", frameWithLargestDigits(), 30, 30, false, 0, 5'015'595 },
        { "offset", LtcTestWriter::frameBits (t), 30, 30, false, -6, 111'700 },
        { "negative even count", LtcTestWriter::frameBits ({}), 24, 24, false, -2, -2 },
        { "negative odd count", LtcTestWriter::frameBits ({}), 24, 24, false, -3, -3 },
        { "pull-down truncates toward zero", LtcTestWriter::frameBits ({}), 24, 24, true, -3, -3 },
        { "pull-down scales the offset", LtcTestWriter::frameBits ({}), 30, 30, true, -1000, -1001 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        FrameDecoderFixture f (c.inputRate, c.outputRate, c.pullDown, c.offset);
        f.push (c.bits);

        EXPECT_EQ (f.counts, std::vector<juce::int64> ({ c.count }));
        EXPECT_TRUE (f.registerIsClear());
        // Only even counts are handed over. An odd one must leave the flag clear and the sentinel
        // in place.
        const bool even = (c.count % 2) == 0;
        EXPECT_EQ (f.takeNewFrame(), even);
        EXPECT_EQ (f.listener.mtcThread.lastEvenLtcFrame.load(), even ? c.count : untouched);
    }
}

TEST (LtcFrameDecoder, RescalesFrameNumbersBetweenRates)
{
    // Frame f at 30 fps maps to f·24/30 rounded down, so frames 0 and 1 both give 0 and frame 5
    // gives 4.
    const std::vector<juce::int64> thirtyToTwentyFour { 0,  0,  1,  2,  3,  4,  4,  5,  6,  7,  8,  8,  9,  10, 11,
                                                        12, 12, 13, 14, 15, 16, 16, 17, 18, 19, 20, 20, 21, 22, 23 };
    const std::vector<juce::int64> twentyFourToThirty { 0,  1,  2,  3,  5,  6,  7,  8,  10, 11, 12, 13,
                                                        15, 16, 17, 18, 20, 21, 22, 23, 25, 26, 27, 28 };

    struct Case
    {
        int inputRate, outputRate;
        const std::vector<juce::int64>& frames;
    };

    for (const auto& c : { Case { 30, 24, thirtyToTwentyFour }, Case { 24, 30, twentyFourToThirty } })
    {
        SCOPED_TRACE (c.inputRate);
        FrameDecoderFixture f (c.inputRate, c.outputRate);

        for (int frame = 0; frame < c.inputRate; ++frame)
            f.push ({ 0, 0, 1, frame });

        std::vector<juce::int64> frames;

        // Subtracting outputRate removes the one whole second in each pushed time, leaving only
        // the rescaled frame number.
        for (auto count : f.counts)
            frames.push_back (count - c.outputRate);

        EXPECT_EQ (frames, c.frames);
    }
}

TEST (LtcFrameDecoder, ConsecutiveFramesHandOverEverySecondOne)
{
    FrameDecoderFixture f;
    std::vector<juce::int64> handedOver;
    // 00:59:59:25 is count 107,995, which is odd, so the first hand-over is the next frame,
    // 107,996.
    LtcTime t { 0, 59, 59, 25 };

    for (int i = 0; i < 10; ++i, t = t.next (30))
    {
        f.push (t);

        if (f.takeNewFrame())
            handedOver.push_back (f.listener.mtcThread.lastEvenLtcFrame);
    }

    EXPECT_EQ (f.counts.size(), 10u);
    EXPECT_EQ (handedOver, std::vector<juce::int64> ({ 107'996, 107'998, 108'000, 108'002, 108'004 }));
}

TEST (LtcFrameDecoder, WindowAroundTheGeneratorPosition)
{
    struct Case
    {
        juce::int64 count;
        int mismatchAfter;
    };
    // The LTC time is zero, so the frame offset alone sets the count. 1,000 and 1,002 fall inside
    // the window from mtcPosition to two frames on and reset mismatchCount. 998 and 1,004 lie
    // outside and raise it from 2 to 3.
    const Case cases[] = { { 1'000, 0 }, { 1'002, 0 }, { 998, 3 }, { 1'004, 3 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.count);
        FrameDecoderFixture f (24, 24);
        f.listener.mtcThread.mtcPosition = 1'000;
        f.listener.mismatchCount = 2;
        f.listener.frameOffset = (int) c.count;
        f.push (LtcTime {});

        EXPECT_EQ (f.listener.mismatchCount, c.mismatchAfter);
        // A count inside or outside the window never moves the generator position by itself.
        EXPECT_EQ (f.listener.mtcThread.mtcPosition.load(), 1'000);
    }
}

TEST (LtcFrameDecoder, ResynchronisesAfterMoreThanThresholdFramesOutsideTheWindow)
{
    FrameDecoderFixture f (24, 24);
    f.listener.resyncThreshold = 5;
    f.listener.mtcThread.mtcPosition = 1'000;
    f.listener.mtcThread.lastBlockPosition = 1'000;

    // Five strays, then one inside: absorbed.
    for (int i = 0; i < 5; ++i)
        f.push ({ 0, 0, 0, 2 * i });

    // Counts 0 to 8 all lie outside the window at 1,000. Each raises mismatchCount, and five only
    // reach the threshold without passing it.
    EXPECT_EQ (f.listener.mismatchCount, 5);
    f.listener.frameOffset = 1'000;
    f.push (LtcTime {});
    EXPECT_EQ (f.listener.mismatchCount, 0);
    EXPECT_EQ (f.listener.mtcThread.mtcPosition.load(), 1'000);

    // Six strays in a row: the sixth moves both positions to its count.
    f.listener.frameOffset = 0;

    // Counts 24, 26 … 34 at 24 fps. The sixth makes mismatchCount exceed the threshold of 5, so
    // both positions jump to 34 and the count is handed over.
    for (int i = 0; i < 6; ++i)
        f.push ({ 0, 0, 1, 2 * i });

    EXPECT_EQ (f.listener.mismatchCount, 0);
    EXPECT_EQ (f.listener.mtcThread.mtcPosition.load(), 34);
    EXPECT_EQ (f.listener.mtcThread.lastBlockPosition.load(), 34);
    EXPECT_TRUE (f.takeNewFrame());
}

TEST (LtcFrameDecoder, SyncWordAfterFewerThanEightyBitsHandsNothingOver)
{
    // Bits 30 to 79 of a frame: right after the start, where the register holds its start-up
    // value, and right after a frame, where it holds the zeros of the clear.
    for (const bool afterAFrame : { false, true })
    {
        SCOPED_TRACE (afterAFrame ? "after a frame" : "after the start");
        FrameDecoderFixture f;

        if (afterAFrame)
        {
            f.push (LtcTime { 5, 6, 7, 8 });
            ASSERT_TRUE (f.takeNewFrame());
        }

        const auto countsBefore = f.counts.size();
        // Only bits 30 to 79 arrive. The sync word is seen after 50 bits, so no count forms, and
        // the register and bit counter are reset.
        f.push (LtcTestWriter::frameBits ({ 1, 2, 3, 16 }), 30);

        EXPECT_EQ (f.counts.size(), countsBefore);
        EXPECT_FALSE (f.takeNewFrame());
        EXPECT_TRUE (f.registerIsClear());
        EXPECT_EQ (f.listener.bitsSinceFrame, 0);

        // The next frame has all its 80 bits and is handed over.
        f.push (LtcTime { 1, 2, 3, 18 });
        // 01:02:03:18 at 30 fps is 111,690 + 18.
        EXPECT_EQ (f.counts.back(), 111'708);
        EXPECT_TRUE (f.takeNewFrame());
    }
}

TEST (LtcFrameDecoder, ReversedLtcNeverDecodes)
{
    FrameDecoderFixture f;
    LtcTime t { 1, 0, 0, 0 };

    for (int i = 0; i < 40; ++i, t = t.next (30))
    {
        const auto bits = LtcTestWriter::withPhaseCorrection (LtcTestWriter::frameBits (t));

        // Bits go in from 79 down to 0, so the sync word is met backwards. Each call still shifts
        // bits into the register, which is why it ends non-zero.
        for (int k = 79; k >= 0; --k)
            f.listener.addBit (bits[(size_t) k] ? 1 : 0);
    }

    EXPECT_TRUE (f.counts.empty());
    EXPECT_FALSE (f.registerIsClear());
    EXPECT_FALSE (f.takeNewFrame());
}

TEST (LtcFrameDecoder, LtcCutAtAnyBitFormsNoTimeItNeverHadAndStartsNothingFromOne)
{
    // Cuts at every bit of a frame: after a silence a break keeps the bits on either side of it
    // apart, so every count formed is one the LTC had. Without one (a splice, or a drop too short
    // to be a break) a whole frame can still mix two times, but it never confirms a start.
    const int silences[] = { CutLtc::nothingBefore, 0, 20, 12'000, 24'000, 48'000 };

    for (const int rate : { 24, 30 })
        for (const int silence : silences)
            for (int cutBit = 0; cutBit < 80; ++cutBit)
                for (const int cutFrame : { 3, 4 })
                {
                    SCOPED_TRACE (testing::Message() << rate << " fps, cut at bit " << cutBit << " of frame "
                                                     << cutFrame << ", silence of " << silence << " samples");
                    const CutLtc cut { rate, cutBit, silence, { 1, 58, 30, cutFrame - CutLtc::wholeFramesBefore } };
                    const auto sent = cut.countsSent();
                    SignalDecoderFixture f (rate);
                    f.feed (cut.samples());

                    // A silence of 0 or 20 samples is too short to be a break. In that case a
                    // frame may mix two times, so only the confirmed counts are checked.
                    const bool aBreak = silence == CutLtc::nothingBefore || silence >= 12'000;

                    if (aBreak)
                    {
                        for (const auto count : f.counts)
                            EXPECT_EQ (sent.count (count), 1u) << "formed " << count;
                    }

                    bool confirmedAfterTheCut = false;

                    for (const auto& handOver : f.handedOver)
                    {
                        if (aBreak)
                        {
                            EXPECT_EQ (sent.count (handOver.count), 1u) << "handed over " << handOver.count;
                        }

                        if (handOver.confirmed)
                        {
                            EXPECT_EQ (sent.count (handOver.count), 1u) << "confirmed " << handOver.count;
                            // Records whether some confirmed count comes from after the cut, so
                            // that MTC can restart there.
                            confirmedAfterTheCut |= handOver.count >= cut.countAfter (0);
                        }
                    }

                    // The frames after the one entered are read, and one of them can start MTC.
                    for (int i = 2; i <= cut.wholeFramesAfter; ++i)
                        EXPECT_NE (std::find (f.counts.begin(), f.counts.end(), cut.countAfter (i)), f.counts.end());

                    EXPECT_TRUE (confirmedAfterTheCut);
                }
}

TEST (LtcFrameDecoder, OnlyAnEvenFrameConfirmedByTheFrameBeforeItStartsMtc)
{
    // A whole frame alone, as noise or a splice can give one, then LTC at another time: MTC starts
    // from the first even frame that came 80 bits after the frame before it and 0 to 2 frames on
    // at the output rate, which rescaling and pull-down make steps of.
    struct Case
    {
        const char* name;
        int inputRate, outputRate;
        bool pullDown;
        LtcTime first;
        juce::int64 start;
    };
    const Case cases[] = {
        { "30 / 30, entered at an odd frame", 30, 30, false, { 3, 17, 40, 1 }, 355'804 },
        { "30 / 30, entered at an even frame", 30, 30, false, { 3, 17, 40, 0 }, 355'804 },
        { "30 / 24, a step of 0", 30, 24, false, { 3, 17, 40, 5 }, 284'646 },
        { "24 / 30, a step of 2", 24, 30, false, { 3, 17, 40, 7 }, 355'812 },
        { "29.97 / 30", 30, 30, true, { 3, 17, 40, 0 }, 356'160 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        FrameDecoderFixture f (c.inputRate, c.outputRate, c.pullDown);
        auto& generator = f.listener.mtcThread;

        f.push (LtcTime { 2, 0, 0, 0 });
        // Two hours at 30 fps is 216,000 frames, scaled by outputRate/30. Pull-down multiplies it
        // by 1.001, giving 216,216.
        ASSERT_EQ (generator.lastEvenLtcFrame.load(), c.pullDown ? 216'216 : 216'000 * c.outputRate / 30);
        // The lone frame is handed over but never confirmed, so this pass must not start MTC.
        generator.processPass();
        EXPECT_FALSE (generator.ltcRunning);

        auto t = c.first;

        // Pushes up to four frames at the input rate, running one pass after each, and stops once
        // MTC runs. In the first case, 03:17:40:01 is 355,801, which is odd. It confirms 355,802,
        // and MTC starts at 355,802 + 2 = 355,804.
        for (int i = 0; i < 4 && ! generator.ltcRunning; ++i, t = t.next (c.inputRate))
        {
            f.push (t);
            generator.processPass();
        }

        EXPECT_TRUE (generator.ltcRunning);
        // The start is always the confirmed count plus 2, checked against the values worked out
        // per case.
        EXPECT_EQ (generator.mtcPosition.load(), c.start);
    }
}
