/*
 * Stores a shelf drag as compact JSON under a private MIME format and turns it back into a shelf
 * and item list at the drop. The shelf ID is required for a result, while item IDs that do not
 * parse are left out, so the list can come back empty.
 */
#include "DragDrop/ShelfDragMarker.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>

namespace pondry {

const QString ShelfDragMarker::format = QStringLiteral("application/x-pondry-shelf-drag");

void ShelfDragMarker::write(QMimeData &data, const ShelfViewModel::ShelfDrag &drag)
{
    QJsonArray items;
    for (const QUuid &id : drag.itemIDs)
        items.append(id.toString(QUuid::WithoutBraces).toUpper());
    const QJsonObject object{{QStringLiteral("shelf"), drag.shelfID.toString(QUuid::WithoutBraces).toUpper()},
                             {QStringLiteral("items"), items}};
    data.setData(format, QJsonDocument(object).toJson(QJsonDocument::Compact));
}

std::optional<ShelfViewModel::ShelfDrag> ShelfDragMarker::read(const QMimeData *data, const QObject *source)
{
    if (!data || !source || !data->hasFormat(format))
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(data->data(format));
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    ShelfViewModel::ShelfDrag drag;
    // A missing or non-string value gives an empty string, which parses to a null UUID and ends
    // the read below.
    drag.shelfID = QUuid::fromString(object.value(QStringLiteral("shelf")).toString());
    if (drag.shelfID.isNull())
        return std::nullopt;
    for (const QJsonValue &value : object.value(QStringLiteral("items")).toArray()) {
        const QUuid id = QUuid::fromString(value.toString());
        if (!id.isNull())
            drag.itemIDs.append(id);
    }
    return drag;
}

} // namespace pondry
