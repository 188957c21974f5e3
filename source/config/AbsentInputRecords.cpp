/*
    ZEM Quillbank - LTC to MTC converter and MIDI merger
    Copyright (C) 2026 ZEM. GPL-3.0-or-later.
*/

#include "AbsentInputRecords.h"

void AbsentInputRecords::keep (const SettingsRowRecord& record)
{
    // A new name is mapped to the index its record is about to take; a known name keeps its index,
    // so its record is overwritten and keeps its place.
    const auto [entry, isNew] = indexOfName.try_emplace (record.deviceName, records.size());

    if (isNew)
        records.push_back (record);
    else
        records[entry->second] = record;
}

std::optional<SettingsRowRecord> AbsentInputRecords::take (const std::string& deviceName)
{
    const auto entry = indexOfName.find (deviceName);

    if (entry == indexOfName.end())
        return std::nullopt;

    const auto index = entry->second;
    auto record = std::move (records[index]);
    records.erase (records.begin() + (std::ptrdiff_t) index);
    indexOfName.erase (entry);

    // The erase shifts every later record down one place, so their indexes drop too: taking index
    // 1 of three moves index 2 to 1.
    for (auto& [name, later] : indexOfName)
        if (later > index)
            --later;

    return record;
}
