/*
 * Builds the byte arrays that go out on a channel. One helper lays down the length and type, a
 * second adds the token and an optional tail, and the public builders differ in what they put
 * behind those. Sizes are the caller's to respect, except for reasons, which are cut to fit here.
 */
#include "Pondry/DeviceLink/LinkFrame.h"

#include <QtEndian>

#include <algorithm>

namespace pondry {

namespace {

QByteArray frame(LinkFrame::Type type, qsizetype fieldsSize)
{
    QByteArray bytes(LinkFrame::headerSize + fieldsSize, Qt::Uninitialized);
    // The length counts the type byte but not itself: an end frame has 8 field bytes, so it says 9
    // and takes 13 bytes in all.
    qToBigEndian<quint32>(quint32(1 + fieldsSize), bytes.data());
    bytes[LinkFrame::lengthSize] = char(type);
    return bytes;
}

QByteArray tokenFrame(LinkFrame::Type type, quint64 token, const QByteArray &tail = QByteArray())
{
    QByteArray bytes = frame(type, LinkFrame::tokenSize + tail.size());
    qToBigEndian<quint64>(token, bytes.data() + LinkFrame::headerSize);
    std::copy(tail.begin(), tail.end(), bytes.begin() + LinkFrame::headerSize + LinkFrame::tokenSize);
    return bytes;
}

// Cut on a character boundary, so the reader never sees half a UTF-8 sequence.
QByteArray reasonBytes(const QString &reason)
{
    QString text = reason;
    QByteArray bytes = text.toUtf8();
    // The limit is in bytes while chop() counts UTF-16 units, so the text is encoded again after
    // each cut to learn its new size.
    while (bytes.size() > LinkFrame::maxReason) {
        text.chop(1);
        bytes = text.toUtf8();
    }
    return bytes;
}

} // namespace

QByteArray LinkFrame::message(const QByteArray &json)
{
    Q_ASSERT(json.size() <= maxMessage);
    QByteArray bytes = frame(Type::message, json.size());
    std::copy(json.begin(), json.end(), bytes.begin() + headerSize);
    return bytes;
}

QByteArray LinkFrame::resourceHeader(quint64 token, qint64 size, const QString &name)
{
    const QByteArray utf8 = name.toUtf8();
    Q_ASSERT(utf8.size() <= maxName);
    QByteArray fields(tokenSize, Qt::Uninitialized);
    // The size sits between token and name, so the name needs no length of its own: it runs to the
    // frame's end.
    qToBigEndian<qint64>(size, fields.data());
    return tokenFrame(Type::resourceHeader, token, fields + utf8);
}

QByteArray LinkFrame::resourceChunk(quint64 token, qsizetype size)
{
    Q_ASSERT(size > 0 && size <= maxChunk);
    QByteArray bytes = frame(Type::resourceChunk, tokenSize + size);
    qToBigEndian<quint64>(token, bytes.data() + headerSize);
    return bytes;
}

QByteArray LinkFrame::resourceEnd(quint64 token)
{
    return tokenFrame(Type::resourceEnd, token);
}

QByteArray LinkFrame::resourceAbort(quint64 token, const QString &reason)
{
    return tokenFrame(Type::resourceAbort, token, reasonBytes(reason));
}

QByteArray LinkFrame::resourceDone(quint64 token)
{
    return tokenFrame(Type::resourceDone, token);
}

QByteArray LinkFrame::resourceRefused(quint64 token, const QString &reason)
{
    return tokenFrame(Type::resourceRefused, token, reasonBytes(reason));
}

} // namespace pondry
