/*
 * Decodes the JSON text into rows, checking every element before its values are used. decodeList
 * passes the count through integer and either returns the whole list or nothing, so callers never
 * see a partial one.
 */
#include "ShelfSnapshot.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>

#include <cmath>

namespace pondry {

namespace {

// A whole number that a 64-bit integer holds exactly; JSON numbers arrive as doubles.
std::optional<qint64> integer(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // The limit is 2^53, up to which a double holds every whole number exactly. 3.0 passes as 3,
    // while 2.5 is refused; negative whole numbers pass too.
    if (!std::isfinite(number) || std::trunc(number) != number || std::fabs(number) > 9007199254740992.0)
        return std::nullopt;
    return static_cast<qint64>(number);
}

} // namespace

std::optional<QList<ShelfSnapshot>> ShelfSnapshot::decodeList(const QByteArray &json)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    QList<ShelfSnapshot> rows;
    for (const QJsonValue &element : document.array()) {
        if (!element.isObject())
            return std::nullopt;
        const QJsonObject object = element.toObject();
        const QJsonValue id = object.value(QLatin1String("id"));
        const QJsonValue name = object.value(QLatin1String("name"));
        const auto count = integer(object.value(QLatin1String("count")));
        const QJsonValue pinned = object.value(QLatin1String("pinned"));
        // A missing key yields an undefined value, which fails these type checks like a wrong type
        // does.
        if (!id.isString() || !name.isString() || !count || !pinned.isBool())
            return std::nullopt;
        // The values follow the member order of ShelfSnapshot.
        rows.append({id.toString(), name.toString(), *count, pinned.toBool()});
    }
    return rows;
}

} // namespace pondry
