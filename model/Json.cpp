#include "model/Json.h"

namespace pondry::json {

QByteArray toDocument(const QJsonValue &value)
{
    QJsonDocument doc;
    if (value.isArray())
        doc = QJsonDocument(value.toArray());
    else
        doc = QJsonDocument(value.toObject());
    QByteArray bytes = doc.toJson(QJsonDocument::Indented);
    // Outside strings JSON has no "/", so every one found is inside a string or key.
    bytes.replace("/", "\\/");
    return bytes;
}

std::optional<QJsonValue> parseDocument(const QByteArray &bytes)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || doc.isNull())
        return std::nullopt;
    if (doc.isArray())
        return QJsonValue(doc.array());
    return QJsonValue(doc.object());
}

} // namespace pondry::json
