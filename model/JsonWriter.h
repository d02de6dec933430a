#pragma once

// The JSON writer: a document's bytes written straight from the values (or from a tree, for
// toDocument()), in the one layout the files have always had, with the URL spelling that goes
// with it. It owns the output buffer, its streaming to a device and what could not be written.

#include <QByteArray>
#include <QIODevice>
#include <QJsonValue>
#include <QStringView>
#include <QUrl>

namespace pondry::json {

// Direct writing. Files of thousands of shelves are written straight from the values into the
// document bytes, without building a QJsonValue tree first; the bytes are exactly those of
// toDocument(encode(value)). Codec<T>::write does this for a type; a codec without one is
// written through its encode().
class Writer
{
public:
    QByteArray out;
    // False once a number that JSON cannot hold (NaN, infinity) was written, as null.
    bool allFinite = true;
    // False once a date that no ISO 8601 reader takes back (invalid, or outside the years 1 to
    // 9999) was written.
    bool allDatesValid = true;
    // With a sink, the bytes go out in chunks as lists are written, so a large document never
    // sits in memory whole; `sinkFailed` then says whether any chunk could not be written.
    QIODevice *sink = nullptr;
    bool sinkFailed = false;
    static constexpr qsizetype chunkSize = 64 * 1024;

    void checkpoint()
    {
        if (sink && out.size() >= chunkSize)
            drain();
    }
    void drain();

    void indent(int depth) { out.append(qsizetype(depth) * 4, ' '); }
    // Quoted and escaped as the document writer does, "/" as "\/".
    void string(QStringView text);
    void ascii(const char *text, qsizetype size); // quoted; the text is ASCII or UTF-8
    void ascii(const QByteArray &text) { ascii(text.constData(), text.size()); }
    void url(const QUrl &url); // quoted, as url.toEncoded()
    void integer(qint64 value);
    void number(double value);
    void boolean(bool value) { out.append(value ? "true" : "false"); }
    void value(const QJsonValue &value, int depth);
};

// Pretty-printed document bytes: keys sorted at every level (QJsonObject keeps them sorted),
// and "/" escaped as "\/" as the files have always been written.
QByteArray toDocument(const QJsonValue &value);

} // namespace pondry::json
