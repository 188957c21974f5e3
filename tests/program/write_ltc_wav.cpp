/*
    ZEM Quillbank - LTC to MTC converter and MIDI merger
    Copyright (C) 2026 ZEM. GPL-3.0-or-later.

    Writes LTC made by libltc to a mono 16-bit WAV file, for the tests that play it into the
    running program. Arguments: the file, frames per second (24, 25, 30, 23.976 or 29.97),
    the start time as HH:MM:SS:FF, the length in seconds and the sample rate.

    With --pieces first, the file, the frames per second and the sample rate are followed by the
    pieces of the signal in order, to cut LTC in the middle of a frame and bring it back in the
    middle of another: HH:MM:SS:FF/FIRST/BITS is LTC from that frame's bit FIRST on, BITS bits
    long; silence/SECONDS is that much silence.
*/

#include "support/LibLtcSignal.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace
{
void put (std::ofstream& out, std::uint32_t value, int numBytes)
{
    for (int i = 0; i < numBytes; ++i)
        out.put ((char) ((value >> (8 * i)) & 0xff));
}

double framesPerSecondFrom (const std::string& text)
{
    if (text == "23.976")
        return 24000.0 / 1001.0;

    if (text == "29.97")
        return 30000.0 / 1001.0;

    return std::stod (text);
}

bool readTime (const char* text, LtcTime& time)
{
    return std::sscanf (text, "%d:%d:%d:%d", &time.hours, &time.minutes, &time.seconds, &time.frames) == 4;
}

bool writeWav (const char* file, const std::vector<float>& samples, double sampleRateToUse)
{
    std::ofstream out (file, std::ios::binary);
    const auto dataBytes = (std::uint32_t) (samples.size() * 2);
    const auto sampleRate = (std::uint32_t) std::lround (sampleRateToUse);

    out.write ("RIFF", 4);
    put (out, 36 + dataBytes, 4);
    out.write ("WAVEfmt ", 8);
    put (out, 16, 4);
    put (out, 1, 2); // PCM
    put (out, 1, 2); // mono
    put (out, sampleRate, 4);
    put (out, sampleRate * 2, 4);
    put (out, 2, 2);
    put (out, 16, 2);
    out.write ("data", 4);
    put (out, dataBytes, 4);

    for (auto sample : samples)
        put (out, (std::uint32_t) (std::int16_t) std::lround (std::fmax (-1.0, std::fmin (1.0, sample)) * 32767.0), 2);

    return out.good();
}

/** The sample at which bit `bit` of the signal begins, counting from bit 0 of its first frame. */
std::size_t sampleOfBit (const LibLtcSignal& signal, long bit)
{
    const auto& frame = signal.frames[(std::size_t) (bit / 80)];
    const auto length = (double) (frame.endSample - frame.firstSample);
    return frame.firstSample + (std::size_t) std::lround ((double) (bit % 80) * length / 80.0);
}

int writePieces (int argc, char** argv)
{
    if (argc < 6)
    {
        std::fprintf (stderr, "usage: %s --pieces FILE FPS SAMPLE_RATE PIECE...\n", argv[0]);
        return 2;
    }

    const double framesPerSecond = framesPerSecondFrom (argv[3]);
    const double sampleRate = std::stod (argv[4]);
    std::vector<float> samples;

    for (int i = 5; i < argc; ++i)
    {
        double seconds = 0;
        LtcTime start;
        long first = 0, bits = 0;
        char timeText[32] = {};

        if (std::sscanf (argv[i], "silence/%lf", &seconds) == 1)
        {
            samples.insert (samples.end(), (std::size_t) std::lround (seconds * sampleRate), 0.0f);
            continue;
        }

        if (std::sscanf (argv[i], "%31[0-9:]/%ld/%ld", timeText, &first, &bits) != 3 || ! readTime (timeText, start)
            || first < 0 || first >= 80 || bits <= 0)
        {
            std::fprintf (stderr, "a piece is HH:MM:SS:FF/FIRST/BITS or silence/SECONDS, not %s\n", argv[i]);
            return 2;
        }

        LibLtcSignal::Options options;
        options.framesPerSecond = framesPerSecond;
        options.sampleRate = sampleRate;
        options.start = start;
        options.numFrames = (int) ((first + bits) / 80 + 2);
        const LibLtcSignal signal (options);
        samples.insert (samples.end(), signal.samples.begin() + (long) sampleOfBit (signal, first),
                        signal.samples.begin() + (long) sampleOfBit (signal, first + bits));
    }

    return writeWav (argv[2], samples, sampleRate) ? 0 : 1;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc > 1 && std::string (argv[1]) == "--pieces")
        return writePieces (argc, argv);

    if (argc != 6)
    {
        std::fprintf (stderr, "usage: %s FILE FPS HH:MM:SS:FF SECONDS SAMPLE_RATE\n", argv[0]);
        return 2;
    }

    LibLtcSignal::Options options;
    options.framesPerSecond = framesPerSecondFrom (argv[2]);
    options.sampleRate = std::stod (argv[5]);

    if (! readTime (argv[3], options.start))
    {
        std::fprintf (stderr, "the start time must be HH:MM:SS:FF\n");
        return 2;
    }

    options.numFrames = (int) std::lround (std::stod (argv[4]) * options.framesPerSecond);
    const LibLtcSignal signal (options);

    return writeWav (argv[1], signal.samples, options.sampleRate) ? 0 : 1;
}
