/*
    ZEM Quillbank - LTC to MTC converter and MIDI merger
    Copyright (C) 2026 ZEM. GPL-3.0-or-later.
*/

#pragma once

#include "LtcTestWriter.h"

#include <juce_core/juce_core.h>

#include <set>

/** LTC at one time, cut in the middle of a frame and, after a silence or none, entered at the
    same bit of a frame at another time, as a playback stopped and started elsewhere or a cable
    pulled and put back gives it; or entered there with nothing before it.
*/
struct CutLtc
{
    static constexpr int nothingBefore = -1;
    static constexpr int wholeFramesBefore = 3;

    int rate;
    int cutBit;
    int silenceSamples;
    LtcTime before { 1, 58, 30, 0 }; ///< the first of the whole frames before the cut one
    LtcTime after { 3, 17, 40, 0 };  ///< the frame entered at cutBit
    double sampleRate = 48000.0;
    int wholeFramesAfter = 5;

    /** The signal, closed by one more edge so that its last interval is measured. */
    std::vector<float> samples() const;

    /** The index in samples() of the first sample of the frame entered at cutBit. */
    size_t entrySample() const;

    /** The counts, at the LTC's own rate, of the frames that the signal carries whole or in part. */
    std::set<juce::int64> countsSent() const;

    /** The count of the frame this many frames after the one entered. */
    juce::int64 countAfter (int frames) const;

    static juce::int64 countOf (LtcTime time, int rate);

private:
    void writeBefore (LtcTestWriter& writer) const;
};
