/*
    ZEM Quillbank - LTC to MTC converter and MIDI merger
    Copyright (C) 2026 ZEM. GPL-3.0-or-later.
*/

#include "CutLtc.h"

namespace
{
// Steps the time forward one frame at a time with LtcTime::next, so frames of 0 gives the time
// back unchanged; later ({1,58,30,0}, 3, 30) gives 01:58:30:03.
LtcTime later (LtcTime time, int frames, int rate)
{
    for (int i = 0; i < frames; ++i)
        time = time.next (rate);

    return time;
}
} // namespace

void CutLtc::writeBefore (LtcTestWriter& writer) const
{
    // With nothingBefore nothing at all is written, so the signal begins with the frame entered at
    // cutBit.
    if (silenceSamples != nothingBefore)
    {
        writer.frames (before, wholeFramesBefore);
        // The cut frame is the one after the three whole frames; with the default before it is
        // 01:58:30:03.
        const auto cutFrame = LtcTestWriter::frameBits (later (before, wholeFramesBefore, rate));
        writer.frame (LtcTestWriter::withPhaseCorrection (cutFrame), 0, cutBit);
        writer.silence (silenceSamples);
    }
}

size_t CutLtc::entrySample() const
{
    // Builds the same prefix that samples() writes first, with the same rates, so its length is
    // the index where the entered frame begins.
    LtcTestWriter writer (sampleRate, rate);
    writeBefore (writer);
    return writer.samples().size();
}

std::vector<float> CutLtc::samples() const
{
    LtcTestWriter writer (sampleRate, rate);
    writeBefore (writer);
    writer.frame (LtcTestWriter::withPhaseCorrection (LtcTestWriter::frameBits (after)), cutBit);
    writer.frames (after.next (rate), wholeFramesAfter);
    // The closing edge lets a decoder measure the last run of the final frame.
    return writer.edge().samples();
}

std::set<juce::int64> CutLtc::countsSent() const
{
    std::set<juce::int64> counts;

    // The bound includes i equal to wholeFramesBefore, so the partly sent cut frame is counted
    // with the three whole ones.
    for (int i = 0; silenceSamples != nothingBefore && i <= wholeFramesBefore; ++i)
        counts.insert (countOf (later (before, i, rate), rate));

    // Counts the entered frame (i of 0) and each of the whole frames after it.
    for (int i = 0; i <= wholeFramesAfter; ++i)
        counts.insert (countAfter (i));

    return counts;
}

juce::int64 CutLtc::countAfter (int frames) const
{
    return countOf (later (after, frames, rate), rate);
}

juce::int64 CutLtc::countOf (LtcTime time, int rate)
{
    // For example, 01:58:30:00 at 30 gives (3600 + 3480 + 30) * 30 = 213300.
    return ((juce::int64) time.hours * 3600 + time.minutes * 60 + time.seconds) * rate + time.frames;
}
