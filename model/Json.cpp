/*
 * Builds the value tree that fromBytes() decodes from when the direct Reader gives up on the
 * bytes.
 */
#include "model/Json.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace pondry::json {

std::optional<QJsonValue> parseDocument(const QByteArray &bytes)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || doc.isNull())
        return std::nullopt;
    if (doc.isArray())
        return QJsonValue(doc.array());
    // A document neither null nor an array holds an object, possibly empty.
    return QJsonValue(doc.object());
}

} // namespace pondry::json
