/*
    ZEM Quillbank - LTC to MTC converter and MIDI merger
    Copyright (C) 2026 ZEM. GPL-3.0-or-later.
*/

#include "TestAudioDeviceType.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sched.h>
#include <sys/resource.h>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <utility>

// State that the device type and every device it creates hold through one shared_ptr: the test
// sets the input source, latency and spinning through the type, and reads back the counts and
// longest times that the device's thread writes.
struct TestAudioDeviceType::Shared
{
    int numOutputChannels = 0;
    std::atomic<int> inputLatency { 0 };
    std::atomic<juce::int64> blocksDelivered { 0 };
    // Read by the device's thread before each block: true waits for the due time by yielding in a
    // loop, false sleeps until it.
    std::atomic<bool> spin { false };

    std::mutex sourceLock;
    InputSource source;
    BlockTiming delivering; ///< only touched on the device's thread

    std::atomic<juce::int64> calls { 0 };
    std::atomic<double> longestCallbackMs { 0 }, longestMachineDelayMs { 0 }, longestWaitMs { 0 };

    // A separate load and store rather than a compare-exchange, with relaxed order because only
    // the figure itself matters; no other memory is published through it.
    static void keepLongest (std::atomic<double>& longest, double value)
    {
        if (value > longest.load (std::memory_order_relaxed))
            longest.store (value, std::memory_order_relaxed);
    }

    // Holding the lock for the whole fill means setInputSource cannot replace the source partway
    // through a block; with no source set, the block is silence.
    void fillInput (float* block, int numSamples)
    {
        const std::lock_guard<std::mutex> guard (sourceLock);

        if (source)
            source (block, numSamples);
        else
            juce::FloatVectorOperations::clear (block, numSamples);
    }
};

namespace
{
// The clock that every millisecond figure in run is measured on; the steady_clock in run is used
// only to sleep or spin until a block's due time.
double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

// An audio device whose own thread calls the application's callback once per block on a fixed
// real-time schedule, filling the single input channel from the shared source and recording how
// late each block came.
class TestAudioDevice final : public juce::AudioIODevice
{
public:
    explicit TestAudioDevice (std::shared_ptr<TestAudioDeviceType::Shared> sharedState)
        : juce::AudioIODevice (TestAudioDeviceType::deviceName, "Test"),
          shared (std::move (sharedState))
    {
    }

    ~TestAudioDevice() override { close(); }

    juce::StringArray getOutputChannelNames() override
    {
        // Offers stereo output only when the type was made with two output channels, and otherwise
        // no outputs at all.
        return shared->numOutputChannels == 2 ? juce::StringArray { "Left", "Right" } : juce::StringArray();
    }

    juce::StringArray getInputChannelNames() override { return { "LTC" }; }
    juce::Array<double> getAvailableSampleRates() override { return { 44100.0, 48000.0, 96000.0 }; }
    juce::Array<int> getAvailableBufferSizes() override { return { 64, 128, 256, 512, 1024, 2048, 4096 }; }
    int getDefaultBufferSize() override { return 512; }

    juce::String open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels, double sampleRate,
                       int bufferSizeSamples) override
    {
        // Closing first stops any running thread before the buffers it uses are reassigned.
        close();
        activeInputs = inputChannels;
        // Keeps only input bit 0: for a request of 0b101, the highest bit is 2, so bits 1 and 2
        // are cleared and 0b001 is left.
        activeInputs.setRange (1, juce::jmax (0, activeInputs.getHighestBit()), false);
        activeOutputs = outputChannels;
        // Clears every requested output from numOutputChannels upward, so with no outputs offered,
        // all requested outputs are dropped.
        activeOutputs.setRange (shared->numOutputChannels, juce::jmax (0, activeOutputs.getHighestBit() + 1), false);
        // A rate or buffer size of zero or less falls back to 48000 Hz or the default of 512
        // samples.
        currentSampleRate = sampleRate > 0 ? sampleRate : 48000.0;
        currentBufferSize = bufferSizeSamples > 0 ? bufferSizeSamples : getDefaultBufferSize();
        input.assign ((size_t) currentBufferSize, 0.0f);
        // One buffer per output that is still active, each as long as a block.
        outputs.assign ((size_t) activeOutputs.countNumberOfSetBits(), std::vector<float> ((size_t) currentBufferSize));
        opened = true;
        return {};
    }

    void close() override
    {
        stop();
        opened = false;
    }

    bool isOpen() override { return opened; }

    void start (juce::AudioIODeviceCallback* newCallback) override
    {
        // Does nothing when the device is not open or no callback is given.
        if (! opened || newCallback == nullptr)
            return;

        stop();
        // The callback is prepared before the thread exists, so audioDeviceAboutToStart always
        // runs before the first block.
        newCallback->audioDeviceAboutToStart (this);

        callback = newCallback;
        running = true;
        thread = std::thread (
            [this]
            {
                juce::Thread::setCurrentThreadName ("Test Audio");
                run();
            });
    }

    void stop() override
    {
        // Without a thread there is nothing to stop and no callback to tell.
        if (! thread.joinable())
            return;

        running = false;
        thread.join();

        // The thread has ended, so the callback can be told at once and dropped.
        std::exchange (callback, nullptr)->audioDeviceStopped();
    }

    // Reports the flag that the thread's loop checks, so it turns false as soon as stop begins.
    bool isPlaying() override { return running; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return currentBufferSize; }
    double getCurrentSampleRate() override { return currentSampleRate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return activeInputs; }
    int getOutputLatencyInSamples() override { return 0; }
    // Whatever setInputLatency last stored, read at the moment it is asked for.
    int getInputLatencyInSamples() override { return shared->inputLatency; }

private:
    // Block k falls due at start plus k block lengths, measured from the thread's start, so
    // lateness never builds up: at 512 samples and 48000 Hz a block is 10.667 ms and block 3 is
    // due at 32 ms. Blocks that are behind schedule run back to back until the thread catches up.
    void run()
    {
        using Clock = std::chrono::steady_clock;
        const auto startTime = Clock::now();
        const auto startMs = nowMs();
        const std::chrono::duration<double> blockDuration (currentBufferSize / currentSampleRate);
        const auto blockMs = 1000.0 * currentBufferSize / currentSampleRate;
        const MachineTime machineTime;

        // The application's own time in its callbacks since the thread last had to wait for a
        // block's due time: while the thread is behind, that much of a block's lateness is the
        // application's, not the machine's.
        double ownTimeBehindMs = 0;

        // The kernel counts what the hypervisor took from a processor at that processor's next
        // tick, so a callback that seemed long is timed again a few ticks later, with the time
        // the machine took counted up to then.
        MachineTime::Snapshot longCallbackStart;
        double longCallbackWallMs = -1, longCallbackOwnMs = 0, longCallbackEndMs = 0;

        std::vector<const float*> inputPointers;
        std::vector<float*> outputPointers;

        if (! activeInputs.isZero())
            inputPointers.push_back (input.data());

        for (auto& channel : outputs)
            outputPointers.push_back (channel.data());

        for (juce::int64 block = 0; running; ++block)
        {
            const auto dueMs = startMs + blockMs * (double) block;

            // Reaching a block before it is due means the thread has caught up, so none of the
            // application's earlier time counts against this block any longer.
            if (nowMs() < dueMs)
                ownTimeBehindMs = 0;

            const auto due = startTime + std::chrono::duration_cast<Clock::duration> (blockDuration * (double) block);

            // While spinning, the loop also checks running, so that stop is not held up until the
            // due time.
            if (shared->spin)
                while (Clock::now() < due && running)
                    std::this_thread::yield();
            else
                std::this_thread::sleep_until (due);

            const auto deliveredMs = nowMs();

            // A long callback is timed again only once 30 ms have passed since it ended, so the
            // time taken from any processor since the callback began has been counted by then.
            if (longCallbackWallMs >= 0 && deliveredMs - longCallbackEndMs >= 30.0)
            {
                // The application's own time is the smaller of the first figure and the wall time
                // less what the machine took, never below zero.
                const auto ownMs = std::min (
                    longCallbackOwnMs,
                    std::max (0.0, longCallbackWallMs
                                       - MachineTime::takenBetween (longCallbackStart, machineTime.take(), true)));
                // Takes back, from the time charged to the application while behind, whatever the
                // retiming showed was the machine's.
                ownTimeBehindMs = std::max (0.0, ownTimeBehindMs - (longCallbackOwnMs - ownMs));
                TestAudioDeviceType::Shared::keepLongest (shared->longestCallbackMs, ownMs);
                longCallbackWallMs = -1;
            }

            // The machine's delay is the lateness minus the application's own time since the
            // thread last caught up, never below zero: due at 100 ms, delivered at 130 ms with 20
            // ms of own time behind, it is 10 ms.
            shared->delivering = { dueMs, std::max (0.0, deliveredMs - dueMs - ownTimeBehindMs) };
            TestAudioDeviceType::Shared::keepLongest (shared->longestMachineDelayMs, shared->delivering.machineDelayMs);
            // The input is filled after the block's timing is stored, so anything that reads
            // getDeliveringBlock while filling sees this block's due time.
            shared->fillInput (input.data(), currentBufferSize);

            const auto before = machineTime.take();
            const auto calledMs = nowMs();
            callback->audioDeviceIOCallbackWithContext (inputPointers.data(), (int) inputPointers.size(),
                                                        outputPointers.data(), (int) outputPointers.size(),
                                                        currentBufferSize, {});
            const auto wallMs = nowMs() - calledMs;
            const auto after = machineTime.take();
            // Snapshots taken on each side of the callback separate its own processor time from
            // what the machine took.
            const auto ownMs = MachineTime::ownTimeBetween (before, after, wallMs);
            ownTimeBehindMs += ownMs;
            TestAudioDeviceType::Shared::keepLongest (shared->longestWaitMs,
                                                      MachineTime::waitedBetween (before, after, wallMs));

            // The first callback with over 1 ms of own time is held back for retiming; while one
            // is held, any other is recorded at once as it was measured.
            if (ownMs > 1.0 && longCallbackWallMs < 0)
            {
                longCallbackEndMs = calledMs + wallMs;
                longCallbackStart = before;
                longCallbackWallMs = wallMs;
                longCallbackOwnMs = ownMs;
            }
            else
            {
                TestAudioDeviceType::Shared::keepLongest (shared->longestCallbackMs, ownMs);
            }

            // Both counts rise together, but resetCallbackTimes clears only calls.
            ++shared->calls;
            ++shared->blocksDelivered;
        }
    }

    std::shared_ptr<TestAudioDeviceType::Shared> shared;
    juce::BigInteger activeInputs, activeOutputs;
    double currentSampleRate = 48000.0;
    int currentBufferSize = 512;
    std::vector<float> input;
    std::vector<std::vector<float>> outputs;
    bool opened = false;

    juce::AudioIODeviceCallback* callback = nullptr;
    std::atomic<bool> running { false };
    std::thread thread;
};
} // namespace

//==============================================================================
namespace
{
/** A thread's time on a processor and its time waiting for one, in ms, from its
    "/proc/.../schedstat": "<on a processor, ns> <waiting for one, ns> <time slices>".
*/
std::pair<double, double> scheduledMs (int schedstat)
{
    // Zero-filled, with the read one byte short of the buffer, so the text always ends in a
    // terminator.
    char text[128] {};

    // A file that failed to open, or a read that returns nothing, gives zero for both.
    if (schedstat < 0 || ::pread (schedstat, text, sizeof (text) - 1, 0) <= 0)
        return { 0.0, 0.0 };

    char* end = nullptr;
    // strtoull leaves end just past the first number, and the second number is parsed from there.
    const auto runningNs = std::strtoull (text, &end, 10);
    return { (double) runningNs / 1.0e6, (double) std::strtoull (end, nullptr, 10) / 1.0e6 };
}
} // namespace

// thread-self names the calling thread, so the snapshots describe whichever thread constructed
// this object; a descriptor that fails to open is -1, and later reads of it give zeros.
MachineTime::MachineTime()
    : schedstat (::open ("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC)),
      stat (::open ("/proc/stat", O_RDONLY | O_CLOEXEC))
{
}

MachineTime::~MachineTime()
{
    // An empty list closes the other threads' files without opening any new ones.
    addThreadsNamed ({});

    for (const auto file : { schedstat, stat })
        if (file >= 0)
            ::close (file);
}

// Replaces the set of other threads: it closes the previous files, then opens schedstat and stat
// for each thread of this process whose comm matches one of the names, skipping any that fail to
// open.
void MachineTime::addThreadsNamed (const juce::StringArray& names)
{
    for (const auto& files : { otherThreads, otherThreadStats })
        for (const auto file : files)
            ::close (file);

    otherThreads.clear();
    otherThreadStats.clear();

    if (names.isEmpty())
        return;

    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
        if (names.contains (task.getChildFile ("comm").loadFileAsString().trim()))
            for (auto [name, files] : { std::pair { "schedstat", &otherThreads }, { "stat", &otherThreadStats } })
                if (const auto file =
                        ::open (task.getChildFile (name).getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
                    file >= 0)
                    files->push_back (file);
}

MachineTime::Snapshot MachineTime::take() const
{
    Snapshot snapshot;
    // The thread's own wait for a processor, which takenBetween keeps apart from the other
    // threads' waits.
    snapshot.ownRunQueueMs = scheduledMs (schedstat).second;
    snapshot.runQueueMs = snapshot.ownRunQueueMs;

    for (const auto file : otherThreads)
    {
        const auto [runningMs, waitingMs] = scheduledMs (file);
        snapshot.runQueueMs += waitingMs;
        // The other threads' time both on a processor and waiting for one, which waitedBetween can
        // subtract.
        snapshot.othersBusyMs += runningMs + waitingMs;
    }

    // The thread's clock brings the scheduler's count of its time on a processor up to date, to
    // the nanosecond; schedstat's lags by up to a tick while the thread runs, and getrusage's is
    // split by ticks and can run ahead of the clock by milliseconds.
    timespec running {};
    ::clock_gettime (CLOCK_THREAD_CPUTIME_ID, &running);
    snapshot.cpuMs = (double) running.tv_sec * 1000.0 + (double) running.tv_nsec / 1.0e6;

    rusage usage {};
    ::getrusage (RUSAGE_THREAD, &usage);
    // A voluntary switch or a major fault shows that the thread slept or blocked, which
    // ownTimeBetween and waitedBetween test for.
    snapshot.voluntarySwitches = usage.ru_nvcsw;
    snapshot.majorFaults = usage.ru_majflt;

    // "tid (name) state ppid pgrp session tty tpgid flags minflt cminflt majflt ...", the name in
    // parentheses.
    for (const auto file : otherThreadStats)
    {
        char stat[1024] {};

        if (::pread (file, stat, sizeof (stat) - 1, 0) <= 0)
            continue;

        // The last parenthesis is searched for because a thread's name may itself hold spaces or
        // parentheses.
        const char* fields = std::strrchr (stat, ')');
        char state = 0;
        long ignored = 0, majorFaults = 0;

        // The state and eight skipped fields come before majflt, so all ten conversions must
        // succeed before it is added.
        if (fields != nullptr
            && std::sscanf (fields + 1, " %c %ld %ld %ld %ld %ld %ld %ld %ld %ld", &state, &ignored, &ignored, &ignored,
                            &ignored, &ignored, &ignored, &ignored, &ignored, &majorFaults)
                   == 10)
            snapshot.majorFaults += majorFaults;
    }
    // The processor the thread is on now, which chooses whose counts takenBetween reads.
    snapshot.cpu = ::sched_getcpu();
    // The tick counts in /proc/stat are converted with this: at 100 ticks a second, one tick is 10
    // ms.
    const auto msPerTick = 1000.0 / (double) ::sysconf (_SC_CLK_TCK);
    char text[8192] {};
    const auto length = stat < 0 ? -1 : ::pread (stat, text, sizeof (text) - 1, 0);

    for (const char* line = text; length > 0 && line != nullptr && *line != 0;)
    {
        // "cpuN user nice system idle iowait irq softirq steal ..."
        unsigned cpu = 0;
        unsigned long long ticks[8] {};

        // The summary line "cpu " has no number, so %u fails and it is skipped; irq, softirq and
        // steal are summed for each numbered processor that fits in the array.
        if (std::sscanf (line, "cpu%u %llu %llu %llu %llu %llu %llu %llu %llu", &cpu, ticks, ticks + 1, ticks + 2,
                         ticks + 3, ticks + 4, ticks + 5, ticks + 6, ticks + 7)
                == 9
            && cpu < snapshot.takenFromCpuMs.size())
            snapshot.takenFromCpuMs[cpu] = (double) (ticks[5] + ticks[6] + ticks[7]) * msPerTick;

        // Steps to the next line, ending the loop after the last one.
        line = std::strchr (line, '\n');
        line = line == nullptr ? nullptr : line + 1;
    }

    return snapshot;
}

// Counts the time taken from the processor the thread began on, plus the one it ended on if it
// moved, or from every processor when asked, and adds both the thread's wait and the other
// threads' extra wait for a processor.
double MachineTime::takenBetween (const Snapshot& before, const Snapshot& after, bool fromAnyProcessor)
{
    auto takenOn = [&] (int cpu)
    {
        return cpu >= 0 && (size_t) cpu < before.takenFromCpuMs.size()
                 ? after.takenFromCpuMs[(size_t) cpu] - before.takenFromCpuMs[(size_t) cpu]
                 : 0.0;
    };

    auto takenMs = takenOn (before.cpu);

    if (fromAnyProcessor)
        for (int cpu = 0; cpu < (int) before.takenFromCpuMs.size(); ++cpu)
            takenMs += cpu != before.cpu ? takenOn (cpu) : 0.0;
    else if (after.cpu != before.cpu)
        takenMs += takenOn (after.cpu);

    const auto msPerTick = 1000.0 / (double) ::sysconf (_SC_CLK_TCK);
    // A thread added that has ended reads as none: its counts drop, which is no time of the machine's.
    const auto ownWaitMs = after.ownRunQueueMs - before.ownRunQueueMs;
    // Any fall in the total wait beyond the thread's own is treated as zero, never as negative.
    const auto othersWaitMs = std::max (0.0, after.runQueueMs - before.runQueueMs - ownWaitMs);
    // Any time taken is rounded up by one tick, since the counts move only in whole ticks: two
    // ticks at 10 ms give 20 + 10 = 30 ms, plus the waits.
    return ownWaitMs + othersWaitMs + (takenMs > 0 ? takenMs + msPerTick : 0.0);
}

double MachineTime::ownTimeBetween (const Snapshot& before, const Snapshot& after, double spanMs, bool fromAnyProcessor)
{
    // A thread that never switched voluntarily, or that had a major fault, is charged its
    // processor time, capped at the span; otherwise it is charged the span less what the machine
    // took.
    if (after.voluntarySwitches == before.voluntarySwitches || after.majorFaults > before.majorFaults)
        return std::max (0.0, std::min (spanMs, after.cpuMs - before.cpuMs));

    return std::max (0.0, spanMs - takenBetween (before, after, fromAnyProcessor));
}

double MachineTime::waitedBetween (const Snapshot& before, const Snapshot& after, double spanMs, bool lessOthers)
{
    // A thread that never slept or blocked waited for nothing, whatever time the counts leave
    // over: the interrupts' time, say, shows in them only in whole ticks.
    if (after.voluntarySwitches == before.voluntarySwitches || after.majorFaults > before.majorFaults)
        return 0.0;

    // Other threads' busy time is subtracted only when asked, and then the time taken from every
    // processor is counted too.
    const auto othersMs = lessOthers ? std::max (0.0, after.othersBusyMs - before.othersBusyMs) : 0.0;
    return std::max (0.0, spanMs - (after.cpuMs - before.cpuMs) - takenBetween (before, after, lessOthers) - othersMs);
}

//==============================================================================
TestAudioDeviceType::TestAudioDeviceType (int numOutputChannels)
    : juce::AudioIODeviceType ("Test"),
      shared (std::make_shared<Shared>())
{
    // Any count other than two means no outputs.
    shared->numOutputChannels = numOutputChannels == 2 ? 2 : 0;
}

TestAudioDeviceType::~TestAudioDeviceType() = default;

void TestAudioDeviceType::setInputSource (InputSource source)
{
    const std::lock_guard<std::mutex> guard (shared->sourceLock);
    // Swapped under the lock that fillInput holds, so a new source takes effect only from the next
    // block.
    shared->source = std::move (source);
}

void TestAudioDeviceType::setInputSamples (std::vector<float> samples, bool loop)
{
    // The lambda holds the samples and its own position, so every call continues where the last
    // one stopped.
    setInputSource (
        [samples = std::move (samples), loop, position = (size_t) 0] (float* block, int numSamples) mutable
        {
            for (int i = 0; i < numSamples; ++i)
            {
                // When looping, the position wraps at the end; an empty vector gives silence
                // either way, since 0 < 0 fails.
                if (loop && position == samples.size())
                    position = 0;

                // Without looping, every sample after the end is zero.
                block[i] = position < samples.size() ? samples[position++] : 0.0f;
            }
        });
}

void TestAudioDeviceType::setInputLatency (int samples)
{
    shared->inputLatency = samples;
}

void TestAudioDeviceType::keepToTimeWithoutSleeping (bool shouldSpin)
{
    // Takes effect from the next block the device's thread waits for.
    shared->spin = shouldSpin;
}

juce::int64 TestAudioDeviceType::getBlocksDelivered() const
{
    return shared->blocksDelivered;
}

TestAudioDeviceType::BlockTiming TestAudioDeviceType::getDeliveringBlock() const
{
    return shared->delivering;
}

TestAudioDeviceType::CallbackTimes TestAudioDeviceType::getCallbackTimes() const
{
    return { shared->calls.load(), shared->longestCallbackMs.load(), shared->longestWaitMs.load(),
             shared->longestMachineDelayMs.load() };
}

// Does not touch blocksDelivered, which keeps counting across resets.
void TestAudioDeviceType::resetCallbackTimes()
{
    shared->calls = 0;
    shared->longestCallbackMs = 0;
    shared->longestWaitMs = 0;
    shared->longestMachineDelayMs = 0;
}

void TestAudioDeviceType::scanForDevices() {}

juce::StringArray TestAudioDeviceType::getDeviceNames (bool) const
{
    return { deviceName };
}

int TestAudioDeviceType::getDefaultDeviceIndex (bool) const
{
    return 0;
}

int TestAudioDeviceType::getIndexOfDevice (juce::AudioIODevice* device, bool) const
{
    // Only a device with the test name is found, at index 0; anything else, or null, gives -1.
    return device != nullptr && device->getName() == deviceName ? 0 : -1;
}

bool TestAudioDeviceType::hasSeparateInputsAndOutputs() const
{
    return false;
}

juce::AudioIODevice* TestAudioDeviceType::createDevice (const juce::String& outputDeviceName,
                                                        const juce::String& inputDeviceName)
{
    // Either name matching is enough; each call returns a new device sharing this type's state.
    if (outputDeviceName == deviceName || inputDeviceName == deviceName)
        return new TestAudioDevice (shared);

    return nullptr;
}
