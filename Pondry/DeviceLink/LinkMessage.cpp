/*
 * Turns link messages into compact JSON and back, converts binary fields to and from base64 text,
 * and creates a fresh device state. Parsing is all or nothing, so a caller gets a complete message
 * or none.
 */
#include "Pondry/DeviceLink/LinkMessage.h"

#include "Pondry/DeviceLink/DirectLinkState.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

namespace pondry {

DirectLinkState DirectLinkState::fresh()
{
    // The id is an uppercase UUID without braces, new on each call; the second member starts
    // empty.
    return DirectLinkState{QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), {}};
}

QByteArray LinkMessage::toBytes() const
{
    return QJsonDocument(json::encode(*this).toObject()).toJson(QJsonDocument::Compact);
}

std::optional<LinkMessage> LinkMessage::fromBytes(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    // Decoding fills a local message, so a failure halfway through never hands out partly filled
    // fields.
    LinkMessage message;
    if (!json::decode(QJsonValue(document.object()), message))
        return std::nullopt;
    return message;
}

std::optional<QByteArray> LinkMessage::bytesOf(const std::optional<QString> &field)
{
    if (!field)
        return std::nullopt;
    // Aborting on errors rejects a stray character instead of skipping it. A present but empty
    // field gives empty bytes, not nothing.
    auto decoded = QByteArray::fromBase64Encoding(field->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

QString LinkMessage::text(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

} // namespace pondry
