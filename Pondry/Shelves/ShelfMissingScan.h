#pragma once

#include "model/ShelfItem.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QUrl>
#include <QUuid>

#include <optional>
#include <utility>

namespace pondry {

// A file's byte size and modification time as one check of a shelf saw them.
struct ShelfFileStamp
{
    qint64 modified = 0; // nanoseconds since the epoch
    qint64 bytes = -1; // -1: not there
    bool folder = false;
    bool operator==(const ShelfFileStamp &) const = default;
};

// One pass over a shelf's files: which are gone, which were found again elsewhere by their
// bookmark, and each one's stamp. It owns nothing between passes: the caller keeps the result
// and hands back what the last pass remembered of fruitless searches. It asks the file system
// once an item and may read whole folders, so a long shelf runs it on a worker thread; it
// touches no shared state.
struct ShelfMissingScan
{
    // For a missing item, when its old folder last changed (seconds and nanoseconds) as of a
    // search there that found nothing: the folder is searched again only once it has changed.
    using SearchedFolders = QHash<QUuid, std::pair<qint64, qint64>>;

    struct Relink
    {
        QUuid id;
        QUrl before;
        QUrl found;
        std::optional<QByteArray> renewed;
    };
    QSet<QUuid> missing;
    QList<Relink> relinks;
    SearchedFolders searchedFolders;
    QHash<QUuid, ShelfFileStamp> stamps;

    // With `follow` off only presence is tested: no item is looked for by its identity.
    static ShelfMissingScan of(const QList<ShelfItem> &items, SearchedFolders searchedFolders, bool follow);
};

} // namespace pondry
