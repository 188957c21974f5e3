/*
    ZEM Quillbank - LTC to MTC converter and MIDI merger
    Copyright (C) 2026 ZEM. GPL-3.0-or-later.
*/

#include "config/SettingsNames.h"

#include <gtest/gtest.h>

using namespace std::string_literals;

// Each case is checked two ways: by the raw check on pointer and length, and by settingsNameText,
// which must give a value exactly when the bytes are well formed and must then keep them
// unchanged.
TEST (SettingsNames, OnlyWellFormedTextWithoutNulBecomesAName)
{
    struct Case
    {
        std::string bytes;
        bool wellFormed;
    };

    // The edges of each range of the table of well-formed sequences, and the forms just past them.
    const Case cases[] = {
        { "", true },
        { "Studio Out\r", true },
        { "\x7F", true },
        { "\xC2\x80", true },
        { "\xDF\xBF", true },
        { "\xE0\xA0\x80", true },
        { "\xED\x9F\xBF", true },
        { "\xEE\x80\x80", true },
        { "\xEF\xBF\xBF", true },
        { "\xF0\x90\x80\x80", true },
        { "\xF4\x8F\xBF\xBF", true },
        { "K\xC3\xBC\x63he", true },
        { "\0"s, false },
        { "Out\0put"s, false },
        { "A\x80", false },
        { "\xBF", false },
        { "\xC0\x80", false },
        { "\xC1\xBF", false },
        { "\xE0\x9F\xBF", false },
        { "\xF0\x8F\xBF\xBF", false },
        { "\xED\xA0\x80", false },
        { "\xED\xBF\xBF", false },
        { "\xF4\x90\x80\x80", false },
        { "\xF5\x80\x80\x80", false },
        { "\xF8\x88\x80\x80\x80", false },
        { "\xFF", false },
        { "\xC2", false },
        { "\xE2\x82", false },
        { "\xF0\x9F\x98", false },
        { "\xC2\x41", false },
        { "\xE2\x82\x41", false },
    };

    for (const auto& c : cases)
    {
        // The trace prints the bytes of the current case with any failure, since the loop would
        // otherwise not show which case failed.
        SCOPED_TRACE (testing::PrintToString (c.bytes));
        EXPECT_EQ (isWellFormedText (c.bytes.data(), c.bytes.size()), c.wellFormed);

        const auto text = settingsNameText (c.bytes);
        // This is an assert, not an expect, because the next step reads the optional's value.
        ASSERT_EQ (text.has_value(), c.wellFormed);

        if (text.has_value())
        {
            EXPECT_EQ (text->toStdString(), c.bytes);
        }
    }
}

TEST (SettingsNames, MatchesWholeTextsOnlyAndNothingForAnInvalidName)
{
    // "Out" appears twice so that every equal index is returned in order; the other names differ
    // only by a carriage return, case or an inner space.
    const juce::StringArray names { "Out", "Out\r", "out", "Out", "Out put" };

    EXPECT_EQ (indexesOfNamesEqualTo (names, settingsNameText ("Out")), (juce::Array<int> { 0, 3 }));
    EXPECT_EQ (indexesOfNamesEqualTo (names, settingsNameText ("Out\r")), (juce::Array<int> { 1 }));
    // Bytes with a NUL or an ill-formed sequence give no name, and no name matches nothing.
    EXPECT_TRUE (indexesOfNamesEqualTo (names, settingsNameText ("Out\0put"s)).isEmpty());
    EXPECT_TRUE (indexesOfNamesEqualTo (names, settingsNameText ("Out\xC0\x80")).isEmpty());
    EXPECT_TRUE (indexesOfNamesEqualTo (names, settingsNameText ("O\xC1\xB5t")).isEmpty());
    // Even an empty entry fails to match a missing name, while empty text matches it, so absence
    // and emptiness stay distinct.
    EXPECT_TRUE (indexesOfNamesEqualTo ({ "" }, std::nullopt).isEmpty());
    EXPECT_EQ (indexesOfNamesEqualTo ({ "" }, settingsNameText ("")), (juce::Array<int> { 0 }));
}

TEST (SettingsNames, OnlyANameADeviceCouldHaveIsKeptForAnAbsentDevice)
{
    // Unlike the first test, the empty name and control characters such as carriage return, tab,
    // bell and delete are rejected here, though they are well formed.
    const std::pair<std::string, bool> cases[] = {
        { "Stage Keys", true },  { "K\xC3\xBC\x63he 2x2 \xF0\x9F\x8E\xB9", true },
        { "", false },           { "No Output\r", false },
        { "A\0B"s, false },      { "\0"s, false },
        { "Tab\there", false },  { "Bell\x07", false },
        { "Delete\x7F", false }, { "A\x80", false },
        { "\xC0\x80", false },
    };

    // The name is streamed in quotes so a failure shows which case broke.
    for (const auto& [name, possible] : cases)
        EXPECT_EQ (couldBeDeviceName (name), possible) << '"' << name << '"';
}
