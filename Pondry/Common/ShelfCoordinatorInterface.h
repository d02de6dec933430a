#pragma once

#include "model/ShelfItem.h"

#include <QList>
#include <QPoint>
#include <QPointF>
#include <QString>
#include <QUuid>

#include <optional>

namespace pondry {

// What the shell asks of the shelf coordinator, which owns the shelf windows. Every call is
// made on the GUI thread.
class ShelfCoordinatorInterface
{
public:
    virtual ~ShelfCoordinatorInterface() = default;

    // A new shelf holding the items, shown at the point or where the settings place shelves.
    virtual QUuid newShelf(const QList<ShelfItem> &items, std::optional<QPoint> at = std::nullopt) = 0;
    // Reopens the newest recent shelf. False when it could not be reopened (the coordinator
    // has beeped or told the user why), so that callers can report the failure too.
    virtual bool reopenLastClosed() = 0;
    // Closes every shelf window; the shelves go to the recent list by the library's rules.
    virtual void closeAll() = 0;
    virtual void close(const QUuid &shelfID, bool clearingItems) = 0;
    // Brings the shelf under the pointer, reopening it from the recent list when needed.
    virtual void summonToMouse(const QUuid &shelfID) = 0;
    // Presents an open shelf or reopens a recent one.
    virtual void open(const QUuid &shelfID) = 0;
    // Shows a shelf of the open list, giving it a window when it has none (a shelf just made in
    // the library has none yet, and is not on the recent list for `open` to find): centred on
    // the point, in the design's coordinates (bottom-left origin), else at its saved frame or
    // where the settings place shelves.
    virtual void show(const QUuid &shelfID, std::optional<QPointF> at) = 0;
    // Puts the items on the shelf the inboundItems setting picks, or on a new one.
    virtual void addIncoming(const QList<ShelfItem> &items, bool forceNewShelf) = 0;
    // The shelf of the front-most shelf window, else of any shelf window.
    virtual std::optional<QUuid> frontmostShelfID() const = 0;
    virtual void arrangeShelves() = 0;
    // Says something on an open shelf, as its own actions do.
    virtual void notify(const QUuid &shelfID, const QString &message)
    {
        (void)shelfID;
        (void)message;
    }
};

} // namespace pondry
