/*
    ZEM Quillbank - LTC to MTC converter and MIDI merger
    Copyright (C) 2026 ZEM. GPL-3.0-or-later.
*/

#include "MidiInputs.h"

#include "look/PageLook.h"

#include <algorithm>

// Places the three fixed header labels above a viewport at y 55 that scrolls the row list; the
// rows themselves are added later by rebuildRows.
MidiInputs::MidiInputs()
{
    addAndMakeVisible (viewport);

    const auto headerJustification = juce::Justification::topLeft;
    setUpPageLabel (*this, inputsLabel, { 20, 15, 180, 35 }, 18.0f, headerJustification, "Inputs to Merge");
    setUpPageLabel (*this, convertLabel, { 220, 7, 180, 55 }, 18.0f, headerJustification, "Convert\nCC to Note");
    setUpPageLabel (*this, channelLabel, { 345, 15, 180, 55 }, 18.0f, headerJustification, "Destination Channel");

    viewport.setBounds (0, 55, 550, 200);
    // False leaves inputList, a member, owned by this component rather than deleted by the
    // viewport.
    viewport.setViewedComponent (&inputList, false);
    viewport.setScrollBarThickness (12);
    viewport.getVerticalScrollBar().setColour (juce::ScrollBar::thumbColourId, juce::Colours::silver);

    setSize (200, 300);
}

MidiInputs::~MidiInputs() = default;

void MidiInputs::publishRows()
{
    // Collects every row's settings in row order and hands the whole list to rowTable in one
    // publish.
    std::vector<MergerRowSettings> rows;
    rows.reserve ((size_t) inputs.size());

    for (const auto* row : inputs)
        rows.push_back (row->getSettings());

    rowTable.publish (std::move (rows));
}

void MidiInputs::rebuildRows (MidiDevices& devices, juce::Button::Listener& listener, const RowChanges& changes)
{
    // Device names are the rows' keys: a row whose toggle text is no longer among the present
    // names is removed below.
    addMissingRows (devices.getInputNames(), changes);

    const auto presentNames = devices.getInputNames();
    juce::OwnedArray<SingleMidiInput> removedRows;

    // Walking backwards keeps the indices still to be visited valid as rows are taken out.
    for (int i = inputs.size(); --i >= 0;)
    {
        if (! presentNames.contains (inputs[i]->inputToggle->getButtonText()))
        {
            if (changes.removed != nullptr)
                changes.removed (*inputs[i]);

            // The row keeps living in removedRows until the function returns.
            removedRows.add (inputs.removeAndReturn (i));
        }
    }

    // The rows go away only after the forwarding has stopped seeing them.
    publishRows();

    if (! inputs.isEmpty())
        layOutRows();

    // Every remaining row, new ones included, is given the listener and the change handlers again
    // on each rebuild.
    for (auto* row : inputs)
    {
        row->inputToggle->addListener (&listener);
        followRowChanges (*row);
    }
}

void MidiInputs::addMissingRows (const juce::StringArray& deviceNames, const RowChanges& changes)
{
    for (const auto& name : deviceNames)
    {
        // Matching by toggle text means a name listed twice still gets only one row.
        const auto hasRow =
            std::any_of (inputs.begin(), inputs.end(),
                         [&] (const SingleMidiInput* row) { return row->inputToggle->getButtonText() == name; });

        if (! hasRow)
        {
            auto* row = inputs.add (SingleMidiInput::create (name));

            if (changes.made != nullptr)
                changes.made (*row);
        }
    }
}

void MidiInputs::layOutRows()
{
    const auto numRows = inputs.size();

    for (int i = 0; i < numRows; ++i)
    {
        auto* row = inputs[i];
        // Rows sit 30 apart, so with three rows the third is at y 65 and the list is 30 × 3 + 10 =
        // 100 high.
        row->setBounds (20, 5 + 30 * i, 500, 24);
        inputList.setBounds (0, 0, 530, 30 * numRows + 10);
        inputList.addAndMakeVisible (row);
    }
}

void MidiInputs::followRowChanges (SingleMidiInput& row)
{
    // The forwarding reads only the published copy, so every change of a row's conversion
    // switch or channel is published at once and holds from the next message on.
    row.ccToNoteToggle->onClick = [this] { publishRows(); };
    // Assigning the handlers replaces any earlier ones, so repeated rebuilds leave one of each per
    // row.
    row.destinationChannel->onChange = [this] { publishRows(); };
}

void MidiInputs::paint (juce::Graphics& g)
{
    paintPageBackground (g, getWidth(), getHeight());
}

void MidiInputs::resized() {}
