/*
 * Edits and reads the list of share records while keeping the stored passwords in step with it.
 * Losing a record by id, by expiry or past the capacity ends in forgetAll, which passes that
 * record's key to `forget`. The list is already updated when those calls run.
 */
#include "PondryServices/ShareHistory.h"

namespace pondry {

namespace {
void forgetAll(const QList<ShareRecord> &dropped, const ShareHistory::ForgetSecret &forget)
{
    if (!forget)
        return;
    for (const ShareRecord &r : dropped)
        forget(ShareHistory::passwordKey(r.id));
}

template <class Pred>
void removeWhere(QList<ShareRecord> &records, Pred pred, const ShareHistory::ForgetSecret &forget)
{
    QList<ShareRecord> kept, dropped;
    for (const ShareRecord &r : records)
        (pred(r) ? dropped : kept).append(r);
    records = std::move(kept);
    forgetAll(dropped, forget);
}
} // namespace

QString ShareHistory::passwordKey(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

void ShareHistory::add(const ShareRecord &record, const ForgetSecret &forget)
{
    // A record replaced by its own newer version keeps its password.
    records.removeIf([&](const ShareRecord &r) { return r.id == record.id; });
    records.prepend(record);
    if (records.size() > capacity) {
        // The tail must be copied before resize destroys it: with 500 records held, a new id makes
        // 501 and the last one lands here.
        const QList<ShareRecord> dropped = records.mid(capacity);
        records.resize(capacity);
        forgetAll(dropped, forget);
    }
}

void ShareHistory::remove(const QUuid &id, const ForgetSecret &forget)
{
    removeWhere(records, [&](const ShareRecord &r) { return r.id == id; }, forget);
}

void ShareHistory::removeExpired(const QDateTime &now, const ForgetSecret &forget)
{
    removeWhere(records, [&](const ShareRecord &r) { return r.isExpired(now); }, forget);
}

QList<ShareRecord> ShareHistory::filtered(Filter filter, const QDateTime &now) const
{
    if (filter == Filter::all)
        return records;
    QList<ShareRecord> out;
    for (const ShareRecord &r : records) {
        // For `active` the right side is false, so the unexpired records match.
        if (r.isExpired(now) == (filter == Filter::expired))
            out.append(r);
    }
    return out;
}

QList<ShareRecord> ShareHistory::recent(qsizetype count) const
{
    // mid takes a negative length as "to the end", so -1 would return everything without the
    // clamp.
    return records.mid(0, std::max<qsizetype>(0, count));
}

} // namespace pondry
