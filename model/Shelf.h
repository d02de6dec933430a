#pragma once

#include "model/CodableRect.h"
#include "model/DockEdge.h"
#include "model/Json.h"
#include "model/ShelfColor.h"
#include "model/ShelfItem.h"
#include "model/ShelfSort.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace pondry {

// One floating collection of items with everything about it that outlives a restart or a close:
// name, colour, pin, sort, and the window's frame, docking and open size.
struct Shelf
{
    QUuid id;
    std::optional<QString> customName;
    QList<ShelfItem> items;
    std::optional<ShelfColor> color;
    bool isPinned = false;
    ShelfSort sort = ShelfSort::dateAdded;
    QDateTime createdAt;
    std::optional<QDateTime> closedAt;
    std::optional<CodableRect> frame;
    std::optional<DockEdge> dockEdge;
    bool isRetracted = false;
    bool keepInOwnSpace = false;
    bool alwaysShowIndicator = false;
    std::optional<CodableRect> openSize;

    Shelf() = default;
    Shelf(QUuid id, std::optional<QString> customName, QList<ShelfItem> items,
          std::optional<ShelfColor> color, bool isPinned, ShelfSort sort, QDateTime createdAt);

    // Whether the frame and the open size, when present, hold only finite numbers.
    bool hasFiniteGeometry() const
    {
        return (!frame || frame->isFinite()) && (!openSize || openSize->isFinite());
    }

    // The items in the shelf's own order, sizes measured on this thread.
    QList<ShelfItem> sortedItems() const;

    // The user's name when set and not empty; otherwise "Empty Shelf", "Shelf", or with
    // intelligent names a name made from the items ("report.pdf", "2 PDFs", "3 Items").
    QString displayName(bool intelligentNames) const;

    bool operator==(const Shelf &) const = default;

    static auto jsonFields()
    {
        using json::field;
        using json::Presence;
        return std::tuple{field("id", &Shelf::id),
                          field("customName", &Shelf::customName, Presence::Optional),
                          field("items", &Shelf::items),
                          field("color", &Shelf::color, Presence::Optional),
                          field("isPinned", &Shelf::isPinned),
                          field("sort", &Shelf::sort),
                          field("createdAt", &Shelf::createdAt),
                          field("closedAt", &Shelf::closedAt, Presence::Optional),
                          field("frame", &Shelf::frame, Presence::Optional),
                          field("dockEdge", &Shelf::dockEdge, Presence::Optional),
                          field("isRetracted", &Shelf::isRetracted),
                          field("keepInOwnSpace", &Shelf::keepInOwnSpace),
                          field("alwaysShowIndicator", &Shelf::alwaysShowIndicator),
                          field("openSize", &Shelf::openSize, Presence::Optional)};
    }
};

size_t qHash(const Shelf &shelf, size_t seed = 0) noexcept;

// The plural word a shelf name uses for several items of one kind ("PDFs", "Audio Files").
QString pluralWord(FileKind kind);

} // namespace pondry
