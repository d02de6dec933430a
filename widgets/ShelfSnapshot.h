#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace pondry {

// One row of the widget, as Pondry writes it into "widget.json": the shelf's UUID, the name to
// show, its number of items and whether it is pinned.
struct ShelfSnapshot
{
    QString id;
    QString name;
    qint64 count = 0;
    bool pinned = false;

    bool operator==(const ShelfSnapshot &) const = default;

    // A JSON array of objects that each carry all four keys with values of the right type
    // (other keys are ignored). One bad element rejects the whole document: empty then.
    static std::optional<QList<ShelfSnapshot>> decodeList(const QByteArray &json);
};

} // namespace pondry
