#pragma once

// Held only until the cloud services' share history lands: the application model stores and
// saves the value whole and never reads its records.

#include "model/ShareRecord.h"

#include <QList>

#include <tuple>

namespace pondry {

struct ShareHistory
{
    QList<ShareRecord> records; // newest first

    static constexpr qsizetype limit = 500;

    // The record goes first; an older one with its id goes, and so does anything past 500.
    void add(const ShareRecord &record)
    {
        records.removeIf([&](const ShareRecord &r) { return r.id == record.id; });
        records.prepend(record);
        if (records.size() > limit)
            records.resize(limit);
    }

    friend bool operator==(const ShareHistory &, const ShareHistory &) = default;

    static auto jsonFields() { return std::tuple{json::field("records", &ShareHistory::records)}; }
};

} // namespace pondry
