#pragma once

#include "model/Json.h"
#include "model/ShareRecord.h"

#include <QDateTime>
#include <QList>
#include <QUuid>

#include <functional>

namespace pondry {

// The share links the user has made, newest first, at most 500. A plain value: the caller
// takes the application's history, applies one operation and stores the whole value.
//
// A record's link password is kept in the secret store under the record's id; every
// operation that drops records tells `forget` their keys, so no password outlives its record.
struct ShareHistory
{
    static constexpr qsizetype capacity = 500;

    enum class Filter { all, active, expired };
    using ForgetSecret = std::function<void(const QString &key)>;

    QList<ShareRecord> records;

    // Puts the record first (replacing one with the same id) and drops the oldest beyond 500.
    void add(const ShareRecord &record, const ForgetSecret &forget = {});
    void remove(const QUuid &id, const ForgetSecret &forget = {});
    void removeExpired(const QDateTime &now, const ForgetSecret &forget = {});

    QList<ShareRecord> filtered(Filter filter, const QDateTime &now) const;
    QList<ShareRecord> recent(qsizetype count) const;

    // The secret-store key of a record's link password: its id, upper-case with hyphens.
    static QString passwordKey(const QUuid &id);

    bool operator==(const ShareHistory &) const = default;

    static auto jsonFields() { return std::tuple{json::field("records", &ShareHistory::records)}; }
};

} // namespace pondry

template <>
struct pondry::json::EnumTraits<pondry::ShareHistory::Filter>
{
    static constexpr std::array entries{std::pair{pondry::ShareHistory::Filter::all, "all"},
                                        std::pair{pondry::ShareHistory::Filter::active, "active"},
                                        std::pair{pondry::ShareHistory::Filter::expired, "expired"}};
};
