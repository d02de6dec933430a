#pragma once

// JSON documents of Pondry's stored types: bytes to values and back, directly where it can
// and through a tree where it must. The codec, the reader and the writer have headers of their
// own; this one includes them all.

#include "model/JsonCodec.h"

#include <QByteArray>
#include <QIODevice>
#include <QJsonArray>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace pondry::json {

// Parses bytes as an object or array document; nothing for anything else.
std::optional<QJsonValue> parseDocument(const QByteArray &bytes);

template <class T>
QJsonValue encode(const T &value)
{
    return Codec<T>::encode(value);
}

template <class T>
bool decode(const QJsonValue &j, T &out, QString *error = nullptr)
{
    QString reason;
    const bool ok = Codec<T>::decode(j, out, reason);
    if (!ok && error)
        *error = reason;
    return ok;
}

// The elements of an array that decode, in order; the others are left out. Nothing for
// anything but an array. For keeping what can be kept of a damaged file.
template <class E>
QList<E> decodeEach(const QJsonValue &array)
{
    QList<E> kept;
    const QJsonArray elements = array.toArray();
    for (const QJsonValue &element : elements) {
        E decoded{};
        QString error;
        if (Codec<E>::decode(element, decoded, error))
            kept.append(std::move(decoded));
    }
    return kept;
}

// The document bytes of a value, written directly; `allFinite` says whether every number could
// be written (NaN and infinity become null, which no strict decoder takes back), and
// `allDatesValid` whether every date could.
struct EncodedDocument
{
    QByteArray bytes;
    bool allFinite = true;
    bool allDatesValid = true;
};

template <class T>
EncodedDocument toDocumentOf(const T &value)
{
    Writer w;
    write(value, w, 0);
    w.out.append('\n');
    return EncodedDocument{std::move(w.out), w.allFinite, w.allDatesValid};
}

// Writes the same bytes as toDocumentOf() to `device` in chunks. `written` is false when the
// device refused a write.
struct StreamedDocument
{
    bool written = true;
    bool allFinite = true;
    bool allDatesValid = true;
};

template <class T>
StreamedDocument writeDocument(const T &value, QIODevice &device)
{
    Writer w;
    w.sink = &device;
    w.out.reserve(2 * Writer::chunkSize);
    write(value, w, 0);
    w.out.append('\n');
    w.drain();
    return StreamedDocument{!w.sinkFailed, w.allFinite, w.allDatesValid};
}

template <class T>
QByteArray toBytes(const T &value)
{
    return toDocumentOf(value).bytes;
}

// Decodes with the Reader alone: false, with `out` untouched, wherever it gives up, even on a
// document the tree would take. fromBytes() is what callers use.
template <class T>
bool readBytes(const QByteArray &bytes, T &out)
{
    Reader r(bytes.constData(), bytes.constData() + bytes.size());
    T value{};
    if (!r.document() || !read(r, value) || !r.atEnd())
        return false;
    out = std::move(value);
    return true;
}

template <class T>
bool fromBytes(const QByteArray &bytes, T &out, QString *error = nullptr)
{
    if (readBytes(bytes, out))
        return true;
    const auto parsed = parseDocument(bytes);
    if (!parsed) {
        if (error)
            *error = QStringLiteral("not a JSON document");
        return false;
    }
    return decode(*parsed, out, error);
}

} // namespace pondry::json
