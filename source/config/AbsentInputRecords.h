/*
    ZEM Quillbank - LTC to MTC converter and MIDI merger
    Copyright (C) 2026 ZEM. GPL-3.0-or-later.
*/

#pragma once

#include "SettingsFile.h"

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

/** The settings of MIDI inputs that have no merger row because their device is not connected:
    the records of a settings file whose device was absent when it was read, and the rows that the
    rebuild removed when their device had gone. They are written with the rows, so that a show
    machine started once without its interface keeps what was set for it, and a row made for the
    device later takes them.

    One record a device name (the name's bytes as read, compared whole): a later record of the same
    name takes the earlier one's place, as it would a row's values.
*/
class AbsentInputRecords
{
public:
    /** Keeps this record, in place of any kept for its name. */
    void keep (const SettingsRowRecord& record);

    /** Gives back the record kept for this name and forgets it; nothing when none is kept. */
    std::optional<SettingsRowRecord> take (const std::string& deviceName);

    /** The records, in the order in which their names were first kept. */
    const std::vector<SettingsRowRecord>& all() const noexcept { return records; }

private:
    std::vector<SettingsRowRecord> records;
    std::unordered_map<std::string, size_t> indexOfName;
};
