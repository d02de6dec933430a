/*
 * Keeps shelves in two lists, `open` in the order they were opened and `recent` with the newest
 * closed first, and moves them between the two by id. Closing takes a shelf out of `open`, puts it
 * at the front of `recent` and trims the unpinned surplus; restoring appends it to `open` again.
 * Edits to items and groups look only in `open`. Adding items also goes through a URL index that
 * copies of the library share under a mutex, and that is rebuilt whenever it no longer matches the
 * target shelf's list. Salvaging builds a separate library and hands it over only if a shelf
 * survived.
 */
#include "model/ShelfLibrary.h"

#include "model/Hashing.h"

#include <QSet>

#include <algorithm>
#include <mutex>
#include <vector>

namespace pondry {

namespace {

// Two items count as duplicates when these bytes are equal; item ids and bookmarks play no part.
const QByteArray &urlKey(const EncodedUrl &url)
{
    return url.encoded();
}

qsizetype indexOf(const QList<Shelf> &shelves, const QUuid &id)
{
    for (qsizetype i = 0; i < shelves.size(); ++i) {
        if (shelves[i].id == id)
            return i;
    }
    return -1;
}

} // namespace

// Which items the keys are of: the list is held, so its buffer cannot pass to another list, and
// a shelf whose list is still that buffer holds exactly those items.
struct ShelfUrlIndex
{
    std::mutex mutex;
    QUuid shelf;
    QList<ShelfItem> items;
    QSet<QByteArray> keys;
};

// The pointer leads into `open`, so it holds only until that list grows, shrinks or detaches from
// a copy. Fetch it again after such a change.
Shelf *ShelfLibrary::openShelf(const QUuid &id)
{
    const qsizetype i = indexOf(open, id);
    return i < 0 ? nullptr : &open[i];
}

const Shelf *ShelfLibrary::shelf(const QUuid &id) const
{
    const qsizetype i = indexOf(open, id);
    return i < 0 ? nullptr : &open[i];
}

QList<Shelf> ShelfLibrary::pinnedShelves() const
{
    QList<Shelf> pinned;
    for (const QList<Shelf> *list : {&open, &recent}) {
        for (const Shelf &s : *list) {
            if (s.isPinned)
                pinned.append(s);
        }
    }
    return pinned;
}

ShelfColor ShelfLibrary::nextColor() const
{
    const auto palette = json::allCases<ShelfColor>();
    // Indexed by the enum's numeric value, so the colours must be numbered from 0 without gaps, in
    // step with the palette.
    std::vector<bool> used(palette.size(), false);
    for (const Shelf &s : open) {
        if (s.color)
            used[size_t(*s.color)] = true;
    }
    for (size_t i = 0; i < palette.size(); ++i) {
        if (!used[i])
            return palette[i];
    }
    // Reached only when every colour is in use. The number of open shelves then picks one in
    // rotation: with a palette of 8 and 10 open shelves, 10 % 8 gives index 2.
    return palette[size_t(open.size()) % palette.size()];
}

QUuid ShelfLibrary::newShelf(const QList<ShelfItem> &items, ShelfSort sort,
                             std::optional<ShelfColor> color)
{
    const ShelfColor chosen = color ? *color : nextColor();
    QList<ShelfItem> unique;
    // The first item with a given URL wins and the order is kept: a, b, a becomes a, b.
    QSet<QByteArray> seen;
    for (const ShelfItem &item : items) {
        if (!seen.contains(urlKey(item.url))) {
            seen.insert(urlKey(item.url));
            unique.append(item);
        }
    }
    const QUuid id = QUuid::createUuid();
    open.append(Shelf(id, std::nullopt, unique, chosen, false, sort, currentWholeSecondUtc()));
    lastActiveID = id;
    return id;
}

bool ShelfLibrary::update(const QUuid &id, const ShelfChange &change)
{
    Shelf *s = openShelf(id);
    if (!s)
        return false;
    // The change runs on a copy, so a refused result leaves the stored shelf as it was.
    Shelf changed = *s;
    change(changed);
    if (!changed.hasFiniteGeometry())
        return false;
    *s = std::move(changed);
    return true;
}

void ShelfLibrary::close(const QUuid &id, bool clearingItems, const QDateTime &at)
{
    const qsizetype i = indexOf(open, id);
    if (i < 0)
        return;
    Shelf closing = open.takeAt(i);
    if (clearingItems)
        closing.items.clear();
    closing.closedAt = at;
    closing.isRetracted = false;
    // An empty shelf is worth keeping only when pinned; otherwise it is gone after this. The items
    // may have been cleared just above, so the test has to come after that step. An older entry
    // with the same id is removed first, so that the closed shelf is not listed twice.
    if (!closing.items.isEmpty() || closing.isPinned) {
        recent.removeIf([&](const Shelf &s) { return s.id == id; });
        recent.prepend(std::move(closing));
        trimRecent();
    }
    // Closing a shelf that was not the active one leaves the active one alone. Otherwise the shelf
    // at the end of `open` takes over.
    if (lastActiveID == id) {
        if (open.isEmpty())
            lastActiveID.reset();
        else
            lastActiveID = open.last().id;
    }
}

void ShelfLibrary::trimRecent()
{
    int unpinned = 0;
    // Pinned shelves stop at the first test and so never raise the count. The list runs from
    // newest to oldest, so the oldest unpinned ones go: with 3 pinned and 22 unpinned shelves, the
    // last 2 unpinned are removed and 23 remain.
    recent.removeIf([&](const Shelf &s) { return !s.isPinned && ++unpinned > recentLimit; });
}

void ShelfLibrary::closeAll(const QDateTime &at)
{
    // The same result as closing the open shelves one by one from the last, in one pass: the
    // start-up closes whatever the last run left open, which can be thousands of shelves.
    bool activeClosed = false;
    // Only ids that really move to `recent` are noted. An empty unpinned shelf is dropped without
    // replacing an older recent entry of the same id, just as in close().
    QSet<QUuid> kept;
    QList<Shelf> closed;
    closed.reserve(open.size() + recent.size());
    for (Shelf &shelf : open) {
        if (lastActiveID == shelf.id)
            activeClosed = true;
        if (shelf.items.isEmpty() && !shelf.isPinned)
            continue;
        shelf.closedAt = at;
        shelf.isRetracted = false;
        kept.insert(shelf.id);
        // Appending in `open` order gives what repeated prepending from the last would: open
        // shelves A, B, C end up as A, B, C ahead of the older entries.
        closed.append(std::move(shelf));
    }
    open.clear();
    for (Shelf &shelf : recent) {
        if (!kept.contains(shelf.id))
            closed.append(std::move(shelf));
    }
    recent = std::move(closed);
    trimRecent();
    // No open shelf is left to take over. An id that named none of the open shelves stays as it
    // was.
    if (activeClosed)
        lastActiveID.reset();
}

Expected<QUuid, ShelfLibrary::RestoreError> ShelfLibrary::restore(const QUuid &id,
                                                                  const FileTest &fileExists)
{
    const qsizetype i = indexOf(recent, id);
    if (i < 0)
        return RestoreError::nothingToRestore;
    // Refers into `recent`, so it must not be used once the shelf is taken out below.
    const Shelf &stored = recent[i];
    QList<ShelfItem> surviving;
    for (const ShelfItem &item : stored.items) {
        if (fileExists(item.url))
            surviving.append(item);
    }
    // Losing every file is an error only for an unpinned shelf that had items. A pinned shelf, or
    // one stored empty, may reopen empty. The test stands before the first change, so a failure
    // leaves both lists intact.
    if (surviving.isEmpty() && !stored.items.isEmpty() && !stored.isPinned)
        return RestoreError::filesMissing;

    Shelf reopened = recent.takeAt(i);
    reopened.items = std::move(surviving);
    reopened.closedAt.reset();
    open.append(std::move(reopened));
    lastActiveID = id;
    return id;
}

Expected<QUuid, ShelfLibrary::RestoreError> ShelfLibrary::restoreLast(const FileTest &fileExists)
{
    if (recent.isEmpty())
        return RestoreError::nothingToRestore;
    return restore(recent.first().id, fileExists);
}

void ShelfLibrary::removeRecent(const QUuid &id)
{
    recent.removeIf([&](const Shelf &s) { return s.id == id; });
}

void ShelfLibrary::clearRecent()
{
    recent.removeIf([](const Shelf &s) { return !s.isPinned; });
}

void ShelfLibrary::setPinned(bool pinned, const QUuid &id)
{
    if (Shelf *s = openShelf(id))
        s->isPinned = pinned;
    const qsizetype i = indexOf(recent, id);
    if (i >= 0) {
        recent[i].isPinned = pinned;
        // An empty shelf was kept in `recent` only for its pin, the same rule as in close().
        if (!pinned && recent[i].items.isEmpty())
            recent.removeAt(i);
    }
}

Expected<ShelfLibrary::AddResult, ShelfLibrary::AddError> ShelfLibrary::add(const QList<ShelfItem> &items,
                                                                            const QUuid &to)
{
    Shelf *target = openShelf(to);
    if (!target)
        return AddError::shelfNotFound;
    // Made on the first add. Copies taken afterwards share this index, while copies taken before
    // it make their own.
    if (!m_addIndex.shared)
        m_addIndex.shared = std::make_shared<ShelfUrlIndex>();
    ShelfUrlIndex &index = *m_addIndex.shared;
    // Copies of the library on other threads may add too.
    std::lock_guard lock(index.mutex);
    // Lists are copied on write, and the index holds a reference to the one it knows. Any edit of
    // the shelf's items elsewhere therefore moves the shelf to a new buffer, which shows up here
    // and forces a rebuild. While the buffer matches, adding 2 items to a shelf of 1000 costs 2
    // lookups instead of 1000 insertions.
    if (index.shelf != to || index.items.constData() != target->items.constData()
        || index.items.size() != target->items.size()) {
        index.shelf = to;
        index.items = target->items;
        index.keys.clear();
        index.keys.reserve(target->items.size());
        for (const ShelfItem &item : target->items)
            index.keys.insert(urlKey(item.url));
    }
    AddResult result;
    for (const ShelfItem &item : items) {
        const QByteArray key = urlKey(item.url);
        if (index.keys.contains(key)) {
            result.duplicates.append(item.url);
        } else {
            // Entered at once, so repeats within `items` are caught too: adding a, a, b to a shelf
            // that holds b gives added a and duplicates a, b.
            index.keys.insert(key);
            result.added.append(item);
        }
    }
    // Nothing was added, so the keys still match the held list. An empty `items` does not stop
    // here: it succeeds with an empty result and makes the shelf active.
    if (result.added.isEmpty() && !result.duplicates.isEmpty())
        return AddError::alreadyPresent;
    // Let go of the list first, so that a list this library alone holds grows in place.
    index.items = {};
    target->items.append(result.added);
    // The keys already include the new items; holding the grown list again keeps the index valid
    // for the next add.
    index.items = target->items;
    lastActiveID = to;
    return result;
}

void ShelfLibrary::removeItems(const QSet<QUuid> &itemIDs, const QUuid &from)
{
    if (Shelf *s = openShelf(from))
        s->items.removeIf([&](const ShelfItem &item) { return itemIDs.contains(item.id); });
}

void ShelfLibrary::clearItems(const QUuid &of)
{
    if (Shelf *s = openShelf(of))
        s->items.clear();
}

void ShelfLibrary::relinkItem(const QUuid &itemID, const QUuid &in, const QUrl &url,
                              const std::optional<QByteArray> &bookmark)
{
    Shelf *s = openShelf(in);
    if (!s)
        return;
    // Writing through this loop detaches the list from the one the URL index holds, so the next
    // add sees the new URL.
    for (ShelfItem &item : s->items) {
        if (item.id == itemID) {
            item.url = standardizedFileUrl(url);
            if (bookmark)
                item.bookmark = bookmark;
            return;
        }
    }
}

std::optional<QUuid> ShelfLibrary::spinOff(const QSet<QUuid> &itemIDs, const QUuid &from, bool moving)
{
    const Shelf *source = openShelf(from);
    if (!source)
        return std::nullopt;
    const QDateTime now = currentWholeSecondUtc();
    QList<ShelfItem> copies;
    for (const ShelfItem &item : source->items) {
        // Copies get new ids and a new added time, and carry no group over. The fresh ids keep
        // them distinct from the originals when those stay in the source.
        if (itemIDs.contains(item.id))
            copies.append(ShelfItem(QUuid::createUuid(), item.url, item.bookmark, now, item.origin));
    }
    if (copies.isEmpty())
        return std::nullopt;
    const ShelfSort sort = source->sort;
    if (moving)
        removeItems(itemIDs, from);
    return newShelf(copies, sort);
}

std::optional<QUuid> ShelfLibrary::groupItems(const QSet<QUuid> &itemIDs, const QUuid &in,
                                              const QUuid &groupID, const QString &name)
{
    Shelf *s = openShelf(in);
    if (!s)
        return std::nullopt;
    // Counted before anything is written, so a selection with fewer than two items on this shelf
    // changes nothing.
    const auto chosen = std::count_if(s->items.cbegin(), s->items.cend(),
                                      [&](const ShelfItem &item) { return itemIDs.contains(item.id); });
    if (chosen < 2)
        return std::nullopt;
    for (ShelfItem &item : s->items) {
        if (itemIDs.contains(item.id)) {
            item.groupID = groupID;
            item.groupName = name;
        }
    }
    return groupID;
}

QList<QUuid> ShelfLibrary::ungroup(const QUuid &groupID, const QUuid &in)
{
    QList<QUuid> members;
    Shelf *s = openShelf(in);
    if (!s)
        return members;
    for (ShelfItem &item : s->items) {
        if (item.groupID == groupID) {
            members.append(item.id);
            item.groupID.reset();
            item.groupName.reset();
        }
    }
    return members;
}

void ShelfLibrary::renameGroup(const QUuid &groupID, const QUuid &in, const QString &name)
{
    Shelf *s = openShelf(in);
    if (!s)
        return;
    for (ShelfItem &item : s->items) {
        if (item.groupID == groupID)
            item.groupName = name;
    }
}

size_t qHash(const ShelfLibrary &library, size_t seed) noexcept
{
    // The URL index is left out because it always compares equal; equal libraries must hash alike.
    return HashBuilder(seed).addAll(library.open, library.recent, library.lastActiveID).value();
}

namespace {

QList<Shelf> salvageShelves(const QJsonValue &list)
{
    QList<Shelf> kept;
    const QJsonArray shelves = list.toArray();
    for (const QJsonValue &stored : shelves) {
        QJsonObject record = stored.toObject();
        const QJsonValue items = record.value(QStringLiteral("items"));
        if (!items.isArray())
            continue;
        // The shelf is decoded with an empty item list first, so that one broken item cannot cost
        // the whole shelf. The items are then decoded one at a time.
        record.insert(QStringLiteral("items"), QJsonArray());
        Shelf shelf;
        if (!json::decode(record, shelf))
            continue;
        shelf.items = json::decodeEach<ShelfItem>(items);
        kept.append(std::move(shelf));
    }
    return kept;
}

} // namespace

bool ShelfLibrary::salvage(const QJsonValue &stored, ShelfLibrary &out)
{
    if (!stored.isObject())
        return false;
    const QJsonObject object = stored.toObject();
    ShelfLibrary kept;
    kept.open = salvageShelves(object.value(QStringLiteral("open")));
    kept.recent = salvageShelves(object.value(QStringLiteral("recent")));
    QUuid active;
    if (json::decode(object.value(QStringLiteral("lastActiveID")), active))
        kept.lastActiveID = active;
    if (kept.open.isEmpty() && kept.recent.isEmpty())
        return false;
    // `out` is written only here, so a failed salvage leaves the caller's library untouched.
    out = std::move(kept);
    return true;
}

} // namespace pondry
