#pragma once

// The libraries the benchmarks measure with: an even one (a heavy user's 1,000 shelves of 20
// items by default) and a big one (20 shelves holding 100,000 items, 50,000 of them on one).
// Half of the shelves are closed, pinned, so that start-up keeps them all.

#include "model/FileBookmark.h"
#include "model/ShelfLibrary.h"

#include <functional>

namespace pondry::bench {

// Items on shelf `s` of the big shape with `shelves` shelves.
inline int bigShelfItems(int s, int shelves)
{
    return s == 0 ? 50000 : 50000 / (shelves - 1) + (s <= 50000 % (shelves - 1) ? 1 : 0);
}

inline ShelfLibrary makeShapedLibrary(int shelves, const std::function<int(int)> &itemsOn)
{
    ShelfLibrary library;
    const QDateTime t0(QDate(2024, 5, 1), QTime(9, 0, 0), Qt::UTC);
    for (int s = 0; s < shelves; ++s) {
        QList<ShelfItem> items;
        const QUuid group = QUuid::createUuid();
        for (int i = 0; i < itemsOn(s); ++i) {
            const QString path = QStringLiteral("/home/someone/Projects/Client %1/Deliverables/draft %2 final.pdf")
                                     .arg(s)
                                     .arg(i);
            ShelfItem item(QUuid::createUuid(), QUrl::fromLocalFile(path), std::nullopt,
                           t0.addSecs(s * 60 + i), ShelfItem::Origin::file);
            if (i % 5 == 0)
                item.bookmark = FileBookmark{path, 2049, quint64(1000000 + s * 100 + i)}.toData();
            if (i < 4) {
                item.groupID = group;
                item.groupName = QStringLiteral("From Files");
            }
            items.append(item);
        }
        library.newShelf(items, ShelfSort::dateAdded);
        const bool closing = s < shelves / 2;
        library.update(library.open.last().id, [&](Shelf &shelf) {
            shelf.frame = CodableRect{100.0 + s, 200, 320, 240};
            shelf.isPinned = closing || s % 3 == 0;
        });
    }
    for (int s = 0; s < shelves / 2; ++s)
        library.close(library.open.first().id, false, t0.addDays(1));
    return library;
}

inline ShelfLibrary evenLibrary(int shelves, int itemsPerShelf)
{
    return makeShapedLibrary(shelves, [itemsPerShelf](int) { return itemsPerShelf; });
}

inline ShelfLibrary bigLibrary()
{
    return makeShapedLibrary(20, [](int s) { return bigShelfItems(s, 20); });
}

} // namespace pondry::bench
