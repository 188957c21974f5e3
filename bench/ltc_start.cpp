/*
    ZEM Quillbank - LTC to MTC converter and MIDI merger
    Copyright (C) 2026 ZEM. GPL-3.0-or-later.
*/

// How long MTC takes to start when LTC comes back, and at what time it starts: LTC at 48 kHz
// entered at every bit of a frame, first after the program's start and then after 0.5 s of
// silence that followed LTC at another time. The decoder and the generator run on the signal's
// own time (a pass every millisecond of signal), so the figures are those of the design, free
// of the machine's scheduling.

#include "engine/AudioInputListener.h"
#include "platform/VirtualMidiDevices.h"
#include "support/CutLtc.h"
#include "support/FakeClock.h"
#include "support/MtcReader.h"
#include "support/TestAudioDeviceType.h"

#include <algorithm>
#include <cstdio>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int samplesPerPass = 48;

struct Start
{
    double latencyMs = -1;   ///< from the first sample of the LTC entered to the full frame
    bool right = false;      ///< the full frame carries a time that the LTC had, plus 2 frames
    double followingMs = -1; ///< from that sample until MTC's position is within 6 frames of the LTC's
};

Start measure (const CutLtc& cut)
{
    FakeClock clock;
    VirtualMidiDevices devices;
    devices.setOutputNames ({ "Out" });
    const auto log = devices.getOutputLog ("Out");
    TestAudioDeviceType deviceType;
    AudioInputListener listener (devices, clock);
    listener.mtcThread.inputFrameRate = cut.rate;
    listener.mtcThread.outputFrameRate = cut.rate;
    std::unique_ptr<juce::AudioIODevice> device (deviceType.createDevice ({}, TestAudioDeviceType::deviceName));
    device->open (1, 0, sampleRate, samplesPerPass);
    listener.audioDeviceAboutToStart (device.get());

    const auto samples = cut.samples();
    const auto entry = cut.entrySample();
    const auto sent = cut.countsSent();
    const double samplesPerFrame = sampleRate / cut.rate;
    Start start;
    size_t fullFramesBefore = 0;

    const auto fullFrames = [&]
    {
        std::vector<std::vector<juce::uint8>> found;

        for (const auto& message : log->getSent())
            if (message.bytes.size() == 10)
                found.push_back (message.bytes);

        return found;
    };

    for (size_t first = 0; first < samples.size(); first += samplesPerPass)
    {
        const float* channels[] = { samples.data() + first };
        const auto length = (int) std::min<size_t> (samplesPerPass, samples.size() - first);
        listener.audioDeviceIOCallbackWithContext (channels, 1, nullptr, 0, length, {});
        clock.advance (1);
        listener.mtcThread.processPass();

        const auto end = first + (size_t) length;

        if (end <= entry)
        {
            fullFramesBefore = fullFrames().size();
            continue;
        }

        const double sinceEntryMs = (double) (end - entry) * 1000.0 / sampleRate;

        if (start.latencyMs < 0)
        {
            const auto found = fullFrames();

            if (found.size() > fullFramesBefore)
            {
                MtcReader reader;
                reader.feed (found[fullFramesBefore]);
                start.latencyMs = sinceEntryMs;
                start.right = sent.count (reader.times.at (0).countAt (cut.rate) - 2) == 1;
            }
        }

        // The frame on the wire now, counted from the start of the frame entered.
        const auto onTheWire =
            cut.countAfter (0)
            + (juce::int64) (((double) (end - entry) + cut.cutBit * samplesPerFrame / 80.0) / samplesPerFrame);

        if (start.followingMs < 0 && listener.mtcThread.ltcRunning
            && std::abs (listener.mtcThread.mtcPosition.load() - onTheWire) <= 6)
            start.followingMs = sinceEntryMs;
    }

    return start;
}

struct Figures
{
    double sum = 0, worst = 0, followingSum = 0, followingWorst = 0;
    int runs = 0, wrong = 0, neverStarted = 0;

    void add (const Start& start)
    {
        ++runs;

        if (start.latencyMs < 0)
        {
            ++neverStarted;
            return;
        }

        sum += start.latencyMs;
        worst = std::max (worst, start.latencyMs);
        followingSum += start.followingMs;
        followingWorst = std::max (followingWorst, start.followingMs);
        wrong += start.right ? 0 : 1;
    }
};
} // namespace

int main()
{
    const juce::ScopedJuceInitialiser_GUI juce;

    std::printf ("MTC start after LTC comes back, entered at each of the 80 bits of a frame (signal time)\n");
    std::printf (
        "  rate  LTC before          first full frame: mean / worst   wrong   MTC at the LTC's time: mean / worst\n");

    for (const int rate : { 24, 30 })
    {
        for (const int silence : { CutLtc::nothingBefore, 24'000 })
        {
            Figures figures;

            // The LTC before is cut in an odd frame and in an even one, and comes back in either.
            for (int cutBit = 0; cutBit < 80; ++cutBit)
                for (const int cutFrame : { 3, 4 })
                    for (const int enteredFrame : { 0, 1 })
                    {
                        CutLtc cut { rate,
                                     cutBit,
                                     silence,
                                     { 1, 58, 30, cutFrame - CutLtc::wholeFramesBefore },
                                     { 3, 17, 40, enteredFrame } };
                        cut.wholeFramesAfter = 30;
                        figures.add (measure (cut));
                    }

            std::printf ("  %2d    %-18s  %6.1f / %6.1f ms              %2d/%d   %6.1f / %6.1f ms%s\n", rate,
                         silence == CutLtc::nothingBefore ? "none (start-up)" : "0.5 s silence",
                         figures.sum / figures.runs, figures.worst, figures.wrong, figures.runs,
                         figures.followingSum / figures.runs, figures.followingWorst,
                         figures.neverStarted > 0 ? "  (some never started)" : "");
        }
    }

    return 0;
}
