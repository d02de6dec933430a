#pragma once

#include "model/Expected.h"
#include "model/Json.h"
#include "model/Shelf.h"

#include <QList>
#include <QSet>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace pondry {

// Every shelf the user has: the open ones, the closed ones kept for reopening, and the one that
// last became active. It holds the lifecycle rules and never touches the file system; where it
// needs to know whether a file still exists, the caller passes the test.
//
// Operations that name a shelf, item or group that is not there do nothing; only adding and
// restoring fail, with a typed error and the library unchanged.
struct ShelfLibrary
{
    // Unpinned shelves kept in `recent`, counted from the newest; the 21st is dropped.
    static constexpr int recentLimit = 20;

    QList<Shelf> open;
    QList<Shelf> recent;
    std::optional<QUuid> lastActiveID;

    struct AddResult
    {
        QList<ShelfItem> added;
        QList<QUrl> duplicates;
        bool operator==(const AddResult &) const = default;
    };
    enum class AddError { alreadyPresent, shelfNotFound };
    enum class RestoreError { nothingToRestore, filesMissing };

    using FileTest = std::function<bool(const QUrl &)>;
    using ShelfChange = std::function<void(Shelf &)>;

    // Reading
    const Shelf *shelf(const QUuid &id) const; // open shelves only
    QList<Shelf> pinnedShelves() const;

    // Shelves
    QUuid newShelf(const QList<ShelfItem> &items, ShelfSort sort,
                   std::optional<ShelfColor> color = std::nullopt);
    ShelfColor nextColor() const;
    // Applies `change` to the open shelf. A change that leaves a frame or an open size holding
    // NaN or infinity is refused whole, since the library could never be saved again. False when
    // no open shelf has the id or the change was refused.
    bool update(const QUuid &id, const ShelfChange &change);
    void close(const QUuid &id, bool clearingItems, const QDateTime &at);
    // `at` is injectable for tests; every closed shelf gets the same time.
    void closeAll(const QDateTime &at = currentWholeSecondUtc());
    Expected<QUuid, RestoreError> restore(const QUuid &id, const FileTest &fileExists);
    Expected<QUuid, RestoreError> restoreLast(const FileTest &fileExists);
    void removeRecent(const QUuid &id);
    void clearRecent();
    void setPinned(bool pinned, const QUuid &id);

    // Items
    Expected<AddResult, AddError> add(const QList<ShelfItem> &items, const QUuid &to);
    void removeItems(const QSet<QUuid> &itemIDs, const QUuid &from);
    void clearItems(const QUuid &of);
    void relinkItem(const QUuid &itemID, const QUuid &in, const QUrl &url,
                    const std::optional<QByteArray> &bookmark = std::nullopt);
    std::optional<QUuid> spinOff(const QSet<QUuid> &itemIDs, const QUuid &from, bool moving);

    // Groups
    std::optional<QUuid> groupItems(const QSet<QUuid> &itemIDs, const QUuid &in, const QUuid &groupID,
                                    const QString &name);
    QList<QUuid> ungroup(const QUuid &groupID, const QUuid &in);
    void renameGroup(const QUuid &groupID, const QUuid &in, const QString &name);

    bool operator==(const ShelfLibrary &) const = default;

    // What can be kept of a stored library that does not decode as a whole: the shelves whose
    // own fields decode, each with those of its items that decode, and `lastActiveID` when it
    // does. False when no shelf could be kept.
    static bool salvage(const QJsonValue &stored, ShelfLibrary &out);

    static auto jsonFields()
    {
        using json::field;
        using json::Presence;
        return std::tuple{field("open", &ShelfLibrary::open),
                          field("recent", &ShelfLibrary::recent),
                          field("lastActiveID", &ShelfLibrary::lastActiveID, Presence::Optional)};
    }

private:
    Shelf *openShelf(const QUuid &id);
    void trimRecent();

    // The encoded URLs of the items of the shelf that last took items, so that adding to a long
    // shelf costs what the added items cost. Copies of the library share it; it is no part of the
    // library's value.
    struct AddIndex
    {
        std::shared_ptr<struct ShelfUrlIndex> shared;
        bool operator==(const AddIndex &) const { return true; }
    };
    AddIndex m_addIndex;
};

size_t qHash(const ShelfLibrary &library, size_t seed = 0) noexcept;

} // namespace pondry
