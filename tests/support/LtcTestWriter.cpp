/*
    ZEM Quillbank - LTC to MTC converter and MIDI merger
    Copyright (C) 2026 ZEM. GPL-3.0-or-later.
*/

#include "LtcTestWriter.h"

#include <cmath>

// Carries frames into seconds, seconds into minutes and minutes into hours; 00:59:59:29 at 30
// becomes 01:00:00:00, and hours grow past 23.
LtcTime LtcTime::next (int framesPerSecond) const
{
    auto t = *this;

    if (++t.frames < framesPerSecond)
        return t;

    t.frames = 0;

    if (++t.seconds < 60)
        return t;

    t.seconds = 0;

    if (++t.minutes < 60)
        return t;

    t.minutes = 0;
    ++t.hours;
    return t;
}

//==============================================================================
LtcTestWriter::LtcTestWriter (double sampleRate, double framesPerSecond, bool startPositive)
    : nextPositive (startPositive),
      cellLength (sampleRate / (80.0 * framesPerSecond)),
      framesPerSecondRounded ((int) std::lround (framesPerSecond))
{
}

LtcTestWriter& LtcTestWriter::level (float newLevel)
{
    currentLevel = newLevel;
    return *this;
}

void LtcTestWriter::appendRun (int length)
{
    // A negative length writes no samples but still flips the sign, so later runs keep
    // alternating.
    output.insert (output.end(), (size_t) std::max (0, length), nextPositive ? currentLevel : -currentLevel);
    nextPositive = ! nextPositive;
}

LtcTestWriter& LtcTestWriter::runs (const std::vector<int>& lengths)
{
    for (auto length : lengths)
        appendRun (length);

    return *this;
}

LtcTestWriter& LtcTestWriter::silence (int numSamples)
{
    output.insert (output.end(), (size_t) std::max (0, numSamples), 0.0f);
    return *this;
}

void LtcTestWriter::appendHalfCells (int numHalves)
{
    // The run goes from the rounded start to the rounded end of the running cell position, so the
    // error never exceeds half a sample; at 29.97 fps and 48 kHz a cell is about 20.02 samples,
    // giving half-cell runs of 10 with an occasional 11.
    const auto start = std::lround (cellTime);
    cellTime += 0.5 * cellLength * numHalves;
    appendRun ((int) (std::lround (cellTime) - start));
}

LtcTestWriter& LtcTestWriter::bits (const std::vector<int>& values)
{
    for (auto value : values)
    {
        // A 1 splits the cell into two half-cell runs, adding the mid-cell transition; a 0 is a
        // single full-cell run.
        if (value != 0)
        {
            appendHalfCells (1);
            appendHalfCells (1);
        }
        else
        {
            appendHalfCells (2);
        }
    }

    return *this;
}

LtcTestWriter& LtcTestWriter::frame (const FrameBits& frameBits, int firstBit, int endBit)
{
    std::vector<int> values;

    // Only bits firstBit to endBit - 1 are sent, so a frame can be cut off or entered part-way.
    for (int i = firstBit; i < endBit; ++i)
        values.push_back (frameBits[(size_t) i] ? 1 : 0);

    return bits (values);
}

LtcTestWriter& LtcTestWriter::frames (LtcTime start, int count)
{
    // The times count at the rounded rate, so at 29.97 frame numbers run 0 to 29.
    for (int i = 0; i < count; ++i, start = start.next (framesPerSecondRounded))
        frame (withPhaseCorrection (frameBits (start)));

    return *this;
}

LtcTestWriter& LtcTestWriter::edge()
{
    // A one-sample run of the opposite sign puts a crossing right after the last run.
    appendRun (1);
    return *this;
}

//==============================================================================
void LtcTestWriter::setField (FrameBits& frameBits, int firstBit, int width, unsigned value)
{
    for (int i = 0; i < width; ++i)
        frameBits[(size_t) (firstBit + i)] = ((value >> i) & 1) != 0;
}

LtcTestWriter::FrameBits LtcTestWriter::frameBits (LtcTime time, std::uint32_t userBits,
                                                   std::initializer_list<int> setBits)
{
    // Digits go in the usual BCD places: frame units at bits 0-3 and tens at 8-9, seconds at 16-19
    // and 24-26, minutes at 32-35 and 40-42, hours at 48-51 and 56-57.
    FrameBits f;
    setField (f, 0, 4, (unsigned) time.frames % 10);
    setField (f, 8, 2, (unsigned) time.frames / 10);
    setField (f, 16, 4, (unsigned) time.seconds % 10);
    setField (f, 24, 3, (unsigned) time.seconds / 10);
    setField (f, 32, 4, (unsigned) time.minutes % 10);
    setField (f, 40, 3, (unsigned) time.minutes / 10);
    setField (f, 48, 4, (unsigned) time.hours % 10);
    setField (f, 56, 2, (unsigned) time.hours / 10);

    // User-bit group g takes bits 4 + 8g to 7 + 8g, from nibble g of userBits.
    for (int group = 0; group < 8; ++group)
        setField (f, 4 + 8 * group, 4, (userBits >> (4 * group)) & 0x0f);

    for (auto bit : setBits)
        f.set ((size_t) bit);

    // The sync word is written after setBits, so any of those at 64 or above are overwritten.
    setField (f, 64, 16, 0xbffc);
    return f;
}

LtcTestWriter::FrameBits LtcTestWriter::withPhaseCorrection (FrameBits frameBits)
{
    // Bit 27 is cleared first so that the count covers only the other bits; with 33 ones there,
    // bit 27 becomes 1, giving 34 ones and 46 zeros.
    frameBits.reset (27);
    frameBits[27] = (frameBits.count() % 2) != 0;
    return frameBits;
}
