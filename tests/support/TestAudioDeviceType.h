/*
    ZEM Quillbank - LTC to MTC converter and MIDI merger
    Copyright (C) 2026 ZEM. GPL-3.0-or-later.
*/

#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

/** The time the machine took from the thread that made it: the time that thread spent runnable
    but waiting for a processor, as the kernel's scheduler statistics count it, and the time that
    the processors it ran on spent on interrupts or had taken by the hypervisor, which the kernel
    counts only per processor and in clock ticks. Threads that it may wait for, where they share
    a lock with it, can be added: their waits for a processor count too.
*/
class MachineTime
{
public:
    MachineTime();
    ~MachineTime();

    /** Adds the threads of this process with these names as they are now, in place of those added before. */
    void addThreadsNamed (const juce::StringArray& names);

    struct Snapshot
    {
        double runQueueMs = 0;      ///< of the thread and the threads added
        double ownRunQueueMs = 0;   ///< of the thread alone
        double cpuMs = 0;           ///< the thread's own time on a processor
        double othersBusyMs = 0;    ///< the added threads' time on a processor and waiting for one
        long voluntarySwitches = 0; ///< times the thread slept or waited
        long majorFaults = 0;       ///< times it, or a thread added, waited for a page the kernel had evicted
        int cpu = -1;
        std::array<double, 256> takenFromCpuMs {};
    };

    /** Taken on the thread that made it. */
    Snapshot take() const;

    /** The machine's time between two snapshots: the threads' waits for a processor, and what
        was taken from the processors the thread ran on, or from any processor when it may have
        waited for another thread, plus a tick wherever any was, as their count is only that
        precise.
    */
    static double takenBetween (const Snapshot& before, const Snapshot& after, bool fromAnyProcessor = false);

    /** The thread's own time in this span between two snapshots: where it never slept or waited,
        or waited for the kernel to read back a page that it had evicted, its time on a processor,
        which on a virtual machine also holds whatever the hypervisor took from the processor
        without the kernel seeing it; otherwise the span less the machine's time.
    */
    static double ownTimeBetween (const Snapshot& before, const Snapshot& after, double spanMs,
                                  bool fromAnyProcessor = false);

    /** How long, in this span between two snapshots, the thread waited: neither on a processor
        nor waiting for one, so asleep or blocked. The kernel counts both of those times to the
        nanosecond, unlike its time on a processor, which includes whatever the hypervisor took
        unseen; the interrupts of the processors it ran on, which the kernel leaves out of both, are
        taken off as takenBetween counts them. A thread that never switched away of its own accord
        waited for nothing, and a wait for a page that the kernel had evicted is the machine's: both
        count as none; with others, the time that the threads added ran or waited to
        run, which it may have waited for at a lock they share, is taken off.
    */
    static double waitedBetween (const Snapshot& before, const Snapshot& after, double spanMs, bool lessOthers = false);

private:
    const int schedstat, stat;
    std::vector<int> otherThreads, otherThreadStats;

    JUCE_DECLARE_NON_COPYABLE (MachineTime)
};

/** An audio device type named "Test" with one device, "Test LTC Input": one input channel and
    no or two output channels. Its open device runs a thread of its own that calls the started
    callback in real time, block by block, with the input filled from a source that the test
    sets (silence when none is set or a sample vector has been played out).

    Add it to an AudioDeviceManager with addAudioDeviceType before initialise; the manager then
    opens and runs it as it would a hardware device.
*/
class TestAudioDeviceType final : public juce::AudioIODeviceType
{
public:
    /** Fills the input channel's block of this many samples; called on the device's thread. */
    using InputSource = std::function<void (float*, int)>;

    static constexpr const char* deviceName = "Test LTC Input";

    explicit TestAudioDeviceType (int numOutputChannels = 0);
    ~TestAudioDeviceType() override;

    /** Feeds the input from this function, from the next block on. */
    void setInputSource (InputSource source);

    /** Feeds the input with these samples from the next block on, once or over and over. */
    void setInputSamples (std::vector<float> samples, bool loop);

    /** The input latency that the device reports. */
    void setInputLatency (int samples);

    /** Has the device's thread wait for each block's due time without sleeping, so that the
        processor it runs on never goes idle: a virtual machine's host can be slow by tens of
        milliseconds to wake an idle processor, which no count of the guest's shows.
    */
    void keepToTimeWithoutSleeping (bool shouldSpin);

    /** Blocks delivered by the devices of this type so far. */
    juce::int64 getBlocksDelivered() const;

    /** When a block was due to reach the application by the device's real-time schedule, and
        how much later the machine let the device's thread deliver it: the lateness less the time
        that the application's own callbacks took since the thread last kept to its schedule.
    */
    struct BlockTiming
    {
        double dueMs = 0;          ///< on the high-resolution millisecond counter
        double machineDelayMs = 0; ///< never negative
    };

    /** The block being delivered; valid on the device's thread while the input source runs. */
    BlockTiming getDeliveringBlock() const;

    /** The time that the application's own audio callback took, apart from the time the machine
        kept the device's thread waiting to run in the middle of it.
    */
    struct CallbackTimes
    {
        juce::int64 calls = 0;
        double longestMs = 0;             ///< the longest own time of a callback
        double longestWaitMs = 0;         ///< the longest a callback slept or was blocked
        double longestMachineDelayMs = 0; ///< the longest machine delay of a block
    };

    /** The callbacks since the device started or the last reset. */
    CallbackTimes getCallbackTimes() const;
    void resetCallbackTimes();

    void scanForDevices() override;
    juce::StringArray getDeviceNames (bool wantInputNames) const override;
    int getDefaultDeviceIndex (bool forInput) const override;
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override;
    juce::AudioIODevice* createDevice (const juce::String& outputDeviceName,
                                       const juce::String& inputDeviceName) override;

    /** What the type shares with the devices it creates. */
    struct Shared;

private:
    std::shared_ptr<Shared> shared;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TestAudioDeviceType)
};
