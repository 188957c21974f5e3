/*
    ZEM Quillbank - LTC to MTC converter and MIDI merger
    Copyright (C) 2026 ZEM. GPL-3.0-or-later.
*/

#include "VirtualMidiDevices.h"

#include "TimedMidiSender.h"

#include <algorithm>

namespace
{
// Copies the message's raw bytes so the log holds them apart from the MidiMessage.
std::vector<juce::uint8> bytesOf (const juce::MidiMessage& message)
{
    const auto* data = message.getRawData();
    return { data, data + message.getRawDataSize() };
}

// An output that exists only in memory: it records open, close, start and stop in its log, records
// each block as handed over, and sends through a TimedMidiSender whose writer records each message
// with the time it went out.
class VirtualMidiOutput final : public MidiOutputPort
{
public:
    VirtualMidiOutput (juce::String nameToUse, std::shared_ptr<VirtualMidiOutputLog> logToUse)
        : name (std::move (nameToUse)),
          log (std::move (logToUse))
    {
        log->recordEvent ("open");
    }

    ~VirtualMidiOutput() override
    {
        // The sending thread has ended before "close" is recorded, so no sent message can be
        // logged after it.
        sender.stop();
        log->recordEvent ("close");
    }

    juce::String getName() const override { return name; }

    void sendMessageNow (const juce::MidiMessage& message) override { sender.sendNow (message); }

    void sendBlockOfMessages (const juce::MidiBuffer& buffer, double startMs, double rate) override
    {
        // Recorded before the sender gets it, so a block is in the log before any of its messages
        // can appear among those sent.
        log->recordBlock (buffer, startMs, rate);
        sender.sendBlock (buffer, startMs, rate);
    }

    void clearAllPendingMessages() override { sender.clearPending(); }

    void startBackgroundThread() override
    {
        log->recordEvent ("start");
        sender.start();
    }

    void stopBackgroundThread() override
    {
        log->recordEvent ("stop");
        sender.stop();
    }

private:
    const juce::String name;
    const std::shared_ptr<VirtualMidiOutputLog> log;
    // Runs under the sender's write lock, on the calling thread for sendNow and on the sending
    // thread for blocks.
    TimedMidiSender sender { [this] (const juce::MidiMessage& message, bool fromBlock)
                             { log->recordSent (message, fromBlock); } };
};
} // namespace

//==============================================================================
std::vector<VirtualMidiOutputLog::SentMessage> VirtualMidiOutputLog::getSent() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return sent;
}

std::vector<VirtualMidiOutputLog::HandedBlock> VirtualMidiOutputLog::getBlocks() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return blocks;
}

VirtualMidiOutputLog::Taken VirtualMidiOutputLog::take()
{
    const std::lock_guard<std::mutex> guard (lock);
    // Moved-from vectors are valid but unspecified, so the clears below leave them empty for what
    // comes next; events are kept.
    Taken taken { std::move (sent), std::move (blocks) };
    sent.clear();
    blocks.clear();
    return taken;
}

int VirtualMidiOutputLog::getOpenCount() const
{
    const auto events = getEvents();
    // Counts every "open" over the log's life: neither clear nor take removes events.
    return (int) std::count (events.begin(), events.end(), "open");
}

juce::StringArray VirtualMidiOutputLog::getEvents() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return events;
}

void VirtualMidiOutputLog::clear()
{
    const std::lock_guard<std::mutex> guard (lock);
    sent.clear();
    blocks.clear();
}

void VirtualMidiOutputLog::recordSent (const juce::MidiMessage& message, bool fromBlock)
{
    // The time is read before the lock, so waiting for the lock adds nothing to the recorded time.
    const auto now = juce::Time::getMillisecondCounterHiRes();
    const std::lock_guard<std::mutex> guard (lock);
    sent.push_back ({ bytesOf (message), now, fromBlock });
}

void VirtualMidiOutputLog::recordBlock (const juce::MidiBuffer& buffer, double startMs, double rate)
{
    HandedBlock block;
    block.startMs = startMs;
    block.rate = rate;

    // The block is built without the lock; only appending it is locked.
    for (const auto metadata : buffer)
    {
        block.messages.push_back (bytesOf (metadata.getMessage()));
        block.samplePositions.push_back (metadata.samplePosition);
    }

    const std::lock_guard<std::mutex> guard (lock);
    blocks.push_back (std::move (block));
}

void VirtualMidiOutputLog::recordEvent (const juce::String& event)
{
    const std::lock_guard<std::mutex> guard (lock);
    events.add (event);
}

//==============================================================================
VirtualMidiDevices::VirtualMidiDevices() = default;
VirtualMidiDevices::~VirtualMidiDevices() = default;

void VirtualMidiDevices::setOutputNames (const juce::StringArray& names)
{
    const std::lock_guard<std::mutex> guard (listLock);
    // Replaces the list only: inputs already enabled and their handlers stay as they are.
    outputNames = names;
}

void VirtualMidiDevices::setInputNames (const juce::StringArray& names)
{
    const std::lock_guard<std::mutex> guard (listLock);
    inputNames = names;
}

void VirtualMidiDevices::setOutputOpenFails (const juce::String& name, bool shouldFail)
{
    const std::lock_guard<std::mutex> guard (listLock);
    // Removing first keeps at most one entry per name, whichever way it is set.
    failingOutputs.removeString (name);

    if (shouldFail)
        failingOutputs.add (name);
}

std::shared_ptr<VirtualMidiOutputLog> VirtualMidiDevices::getOutputLog (const juce::String& name)
{
    const std::lock_guard<std::mutex> guard (listLock);
    // One log per name, made on first request; every output opened under that name, now or later,
    // writes to it, and it outlives them.
    auto& log = logs[name];

    if (log == nullptr)
        log = std::make_shared<VirtualMidiOutputLog>();

    return log;
}

bool VirtualMidiDevices::feed (const juce::String& inputName, const juce::MidiMessage& message)
{
    // Active sensing is dropped before any check, as the MidiDevices interface promises.
    if (message.isActiveSense())
        return false;

    // Held for the whole delivery, so an add or remove on another thread waits for it to end.
    const std::lock_guard<std::recursive_mutex> guard (callbackLock);

    if (! enabledInputs.contains (inputName))
        return false;

    bool delivered = false;

    // Each handler registered under this name gets the message, in the order they were added; the
    // result says whether any did.
    for (const auto& entry : handlers)
    {
        if (entry.first == inputName)
        {
            entry.second->handleIncomingMidiMessage (inputName, message);
            delivered = true;
        }
    }

    return delivered;
}

bool VirtualMidiDevices::isInputEnabled (const juce::String& name) const
{
    const std::lock_guard<std::recursive_mutex> guard (callbackLock);
    return enabledInputs.contains (name);
}

int VirtualMidiDevices::getNumHandlers (const juce::String& name) const
{
    const std::lock_guard<std::recursive_mutex> guard (callbackLock);
    return (int) std::count_if (handlers.begin(), handlers.end(),
                                [&] (const auto& entry) { return entry.first == name; });
}

juce::StringArray VirtualMidiDevices::getInputCalls() const
{
    const std::lock_guard<std::mutex> guard (listLock);
    return inputCalls;
}

juce::StringArray VirtualMidiDevices::getOutputNames()
{
    const std::lock_guard<std::mutex> guard (listLock);
    return outputNames;
}

std::unique_ptr<MidiOutputPort> VirtualMidiDevices::openOutput (int index)
{
    juce::String name;

    {
        // The name is copied under the lock and the lock released before getOutputLog, which takes
        // the same non-recursive mutex itself.
        const std::lock_guard<std::mutex> guard (listLock);

        if (! juce::isPositiveAndBelow (index, outputNames.size()) || failingOutputs.contains (outputNames[index]))
            return {};

        name = outputNames[index];
    }

    return std::make_unique<VirtualMidiOutput> (name, getOutputLog (name));
}

juce::StringArray VirtualMidiDevices::getInputNames()
{
    const std::lock_guard<std::mutex> guard (listLock);
    return inputNames;
}

void VirtualMidiDevices::setInputEnabled (const juce::String& name, bool enabled)
{
    {
        const std::lock_guard<std::mutex> guard (listLock);
        // Every call is recorded, including those for names no device has.
        inputCalls.add ((enabled ? "enable " : "disable ") + name);

        // An unknown name changes nothing; the two locks are taken one after the other, never
        // together.
        if (! inputNames.contains (name))
            return;
    }

    const std::lock_guard<std::recursive_mutex> guard (callbackLock);
    enabledInputs.removeString (name);

    if (enabled)
        enabledInputs.add (name);
}

void VirtualMidiDevices::addInputHandler (const juce::String& name, MidiInputHandler* handler)
{
    {
        const std::lock_guard<std::mutex> guard (listLock);
        inputCalls.add ("add " + name);
    }

    const std::lock_guard<std::recursive_mutex> guard (callbackLock);
    // Removing the same pair first makes a repeated add replace the first rather than deliver
    // twice.
    handlers.erase (std::remove (handlers.begin(), handlers.end(), std::make_pair (name, handler)), handlers.end());

    // A null handler, or an input not enabled at this moment, leaves the pair unregistered, also
    // when it had been registered before.
    if (handler != nullptr && enabledInputs.contains (name))
        handlers.emplace_back (name, handler);
}

void VirtualMidiDevices::removeInputHandler (const juce::String& name, MidiInputHandler* handler)
{
    {
        const std::lock_guard<std::mutex> guard (listLock);
        inputCalls.add ("remove " + name);
    }

    const std::lock_guard<std::recursive_mutex> guard (callbackLock);
    // Matches only by name and handler, so it works whether or not the name is still in the input
    // list.
    handlers.erase (std::remove (handlers.begin(), handlers.end(), std::make_pair (name, handler)), handlers.end());
}
