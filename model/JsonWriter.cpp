#include "model/JsonWriter.h"

#include "model/JsonCodec.h"

#include <QCborValue>
#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>
#include <QUrl>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>

namespace pondry::json {

namespace {

constexpr char hexDigit(uint value)
{
    return char(value < 10 ? '0' + value : 'a' + value - 10);
}

// Room for `extra` more bytes, growing geometrically so that appending piecewise stays linear.
char *reserveTail(QByteArray &out, qsizetype extra)
{
    const qsizetype needed = out.size() + extra;
    if (out.capacity() < needed)
        out.reserve(std::max(needed, out.capacity() * 2));
    const qsizetype start = out.size();
    out.resize(needed);
    return out.data() + start;
}

void finishTail(QByteArray &out, const char *cursor)
{
    out.resize(cursor - out.constData());
}

// JSON has no distinct integer type, but the document writer prints whole numbers up to 2^53
// as integers ("3", not "3.0" or "1e+15"), as QJsonValue stores them.
constexpr double kLargestExactInteger = 9007199254740992.0;

// Bytes the escaped form of an ASCII character takes.
inline int asciiWidth(uchar c)
{
    switch (c) {
    case '"': case '\\': case '/': case '\b': case '\f': case '\n': case '\r': case '\t':
        return 2;
    default:
        return c < 0x20 ? 6 : 1;
    }
}

inline char *writeAscii(char *cursor, uchar c)
{
    switch (c) {
    case '"': *cursor++ = '\\'; *cursor++ = '"'; break;
    case '\\': *cursor++ = '\\'; *cursor++ = '\\'; break;
    case '/': *cursor++ = '\\'; *cursor++ = '/'; break;
    case '\b': *cursor++ = '\\'; *cursor++ = 'b'; break;
    case '\f': *cursor++ = '\\'; *cursor++ = 'f'; break;
    case '\n': *cursor++ = '\\'; *cursor++ = 'n'; break;
    case '\r': *cursor++ = '\\'; *cursor++ = 'r'; break;
    case '\t': *cursor++ = '\\'; *cursor++ = 't'; break;
    default:
        if (c < 0x20) {
            *cursor++ = '\\'; *cursor++ = 'u'; *cursor++ = '0'; *cursor++ = '0';
            *cursor++ = hexDigit(c >> 4);
            *cursor++ = hexDigit(c & 0xf);
        } else {
            *cursor++ = char(c);
        }
    }
    return cursor;
}

} // namespace

void Writer::string(QStringView text)
{
    // Measure first so the buffer grows once, by exactly what is written.
    const char16_t *begin = text.utf16();
    const char16_t *end = begin + text.size();
    qsizetype length = 2;
    for (const char16_t *p = begin; p != end; ++p) {
        const char16_t u = *p;
        if (u < 0x80)
            length += asciiWidth(uchar(u));
        else if (u < 0x800)
            length += 2;
        else if (QChar::isHighSurrogate(u) && p + 1 != end && QChar::isLowSurrogate(p[1]))
            length += 4, ++p;
        else
            length += QChar::isSurrogate(u) || u == 0xfeff ? 6 : 3;
    }

    char *cursor = reserveTail(out, length);
    *cursor++ = '"';
    const char16_t *src = begin;
    while (src != end) {
        const char16_t u = *src++;
        if (u < 0x80) {
            cursor = writeAscii(cursor, uchar(u));
        } else if (u < 0x800) {
            *cursor++ = char(0xc0 | (u >> 6));
            *cursor++ = char(0x80 | (u & 0x3f));
        } else if (QChar::isHighSurrogate(u) && src != end && QChar::isLowSurrogate(*src)) {
            const char32_t code = QChar::surrogateToUcs4(u, *src++);
            *cursor++ = char(0xf0 | (code >> 18));
            *cursor++ = char(0x80 | ((code >> 12) & 0x3f));
            *cursor++ = char(0x80 | ((code >> 6) & 0x3f));
            *cursor++ = char(0x80 | (code & 0x3f));
        } else if (QChar::isSurrogate(u) || u == 0xfeff) {
            // A lone surrogate has no UTF-8 form. A byte-order mark is written escaped too: the
            // readers (the tree's and ours, which follows it) drop one that starts an unescaped
            // string, and a name that starts with it would lose it at every save.
            *cursor++ = '\\'; *cursor++ = 'u';
            *cursor++ = hexDigit((u >> 12) & 0xf);
            *cursor++ = hexDigit((u >> 8) & 0xf);
            *cursor++ = hexDigit((u >> 4) & 0xf);
            *cursor++ = hexDigit(u & 0xf);
        } else {
            *cursor++ = char(0xe0 | (u >> 12));
            *cursor++ = char(0x80 | ((u >> 6) & 0x3f));
            *cursor++ = char(0x80 | (u & 0x3f));
        }
    }
    *cursor++ = '"';
    finishTail(out, cursor);
}

void Writer::drain()
{
    if (!sink || out.isEmpty())
        return;
    if (!sinkFailed && sink->write(out) != out.size())
        sinkFailed = true;
    // resize keeps the capacity, so the chunk buffer is allocated once per document.
    out.resize(0);
}

void Writer::ascii(const char *text, qsizetype size)
{
    qsizetype length = 2;
    for (qsizetype i = 0; i < size; ++i) {
        const auto c = uchar(text[i]);
        if (c >= 0x80) {
            string(QString::fromUtf8(text, size));
            return;
        }
        length += asciiWidth(c);
    }
    char *cursor = reserveTail(out, length);
    *cursor++ = '"';
    if (length == size + 2) {
        std::memcpy(cursor, text, size_t(size));
        cursor += size;
    } else {
        for (qsizetype i = 0; i < size; ++i)
            cursor = writeAscii(cursor, uchar(text[i]));
    }
    *cursor++ = '"';
    finishTail(out, cursor);
}

// QUrl itself is asked, once for each use, so that neither fast path can drift from it.
std::array<bool, 128> Codec<QUrl>::plainPathCharacters()
{
    std::array<bool, 128> plain{};
    for (int c = 0; c < 128; ++c) {
        const QByteArray encoded = QUrl::fromLocalFile(QStringLiteral("/x") + QChar(c)).toEncoded();
        plain[size_t(c)] = encoded == QByteArrayLiteral("file:///x") + char(c);
    }
    return plain;
}

namespace {


// The path of a plain local file URL, as the writer spells the URL out itself: toEncoded()
// recomposes the whole URL through several strings, and for a library of thousands of files
// that was the larger part of writing it; it also writes a noncharacter beyond the first plane
// (U+1FFFE…) as bytes that are no UTF-8 at all. Nothing for any other URL, and for a path with
// a lone surrogate or an escape QUrl would not give: those go through QUrl.
std::optional<QString> spelledPath(const QUrl &url, const std::array<bool, 128> &plain)
{
    if (!url.isLocalFile() || !url.authority().isEmpty() || url.hasQuery() || url.hasFragment())
        return std::nullopt;
    QString path = url.path(QUrl::PrettyDecoded);
    if (!path.startsWith(QLatin1Char('/')))
        return std::nullopt;
    const auto upperHex = [](QChar c) { return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F'); };
    for (qsizetype i = 0; i < path.size(); ++i) {
        const QChar c = path.at(i);
        if (c == u'%') {
            // What QUrl keeps escaped in the path (a "%" of the file name, a control character,
            // a noncharacter of a parsed URL) is copied as toEncoded() copies it.
            if (i + 2 >= path.size() || !upperHex(path.at(i + 1)) || !upperHex(path.at(i + 2)))
                return std::nullopt;
            const int byte = QStringView(path).mid(i + 1, 2).toInt(nullptr, 16);
            if (byte < 0x80 && plain[size_t(byte)])
                return std::nullopt;
            i += 2;
        } else if (c.isHighSurrogate() && i + 1 < path.size() && path.at(i + 1).isLowSurrogate()) {
            ++i;
        } else if (c.isSurrogate()) {
            return std::nullopt;
        }
    }
    return path;
}

// Writes "file://" and the path that spelledPath() gave, escaped as QUrl escapes a file URL,
// and for a JSON document (`json`) escaped as JSON then would. A UTF-16 unit takes at most nine
// bytes: three escaped bytes of UTF-8.
char *spellLocalFileUrl(char *cursor, QStringView path, const std::array<bool, 128> &plain, bool json)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    const auto escape = [](char *cursor, uchar byte) {
        *cursor++ = '%';
        *cursor++ = hex[byte >> 4];
        *cursor++ = hex[byte & 0xf];
        return cursor;
    };
    const QByteArrayView prefix = json ? QByteArrayView("file:\\/\\/") : QByteArrayView("file://");
    std::memcpy(cursor, prefix.data(), size_t(prefix.size()));
    cursor += prefix.size();
    const char16_t *p = path.utf16();
    const char16_t *end = p + path.size();
    for (; p != end; ++p) {
        const char16_t u = *p;
        if (u == u'%') {
            *cursor++ = '%';
            *cursor++ = char(*++p);
            *cursor++ = char(*++p);
        } else if (u < 0x80) {
            if (!plain[u])
                cursor = escape(cursor, uchar(u));
            else if (json)
                cursor = writeAscii(cursor, uchar(u));
            else
                *cursor++ = char(u);
        } else if (u < 0x800) {
            cursor = escape(cursor, uchar(0xc0 | (u >> 6)));
            cursor = escape(cursor, uchar(0x80 | (u & 0x3f)));
        } else if (QChar::isHighSurrogate(u)) {
            const char32_t code = QChar::surrogateToUcs4(u, *++p);
            cursor = escape(cursor, uchar(0xf0 | (code >> 18)));
            cursor = escape(cursor, uchar(0x80 | ((code >> 12) & 0x3f)));
            cursor = escape(cursor, uchar(0x80 | ((code >> 6) & 0x3f)));
            cursor = escape(cursor, uchar(0x80 | (code & 0x3f)));
        } else {
            cursor = escape(cursor, uchar(0xe0 | (u >> 12)));
            cursor = escape(cursor, uchar(0x80 | ((u >> 6) & 0x3f)));
            cursor = escape(cursor, uchar(0x80 | (u & 0x3f)));
        }
    }
    return cursor;
}

} // namespace

QByteArray Codec<QUrl>::encoded(const QUrl &url)
{
    static const std::array<bool, 128> plain = plainPathCharacters();
    if (const std::optional<QString> path = spelledPath(url, plain)) {
        QByteArray out;
        char *cursor = reserveTail(out, 7 + path->size() * 9);
        finishTail(out, spellLocalFileUrl(cursor, *path, plain, false));
        return out;
    }
    return url.toEncoded();
}

void Writer::url(const QUrl &url)
{
    static const std::array<bool, 128> plain = Codec<QUrl>::plainPathCharacters();
    if (const std::optional<QString> path = spelledPath(url, plain)) {
        // Straight into the document.
        char *cursor = reserveTail(out, 12 + path->size() * 9);
        *cursor++ = '"';
        cursor = spellLocalFileUrl(cursor, *path, plain, true);
        *cursor++ = '"';
        finishTail(out, cursor);
        return;
    }
    ascii(url.toEncoded());
}

void Writer::integer(qint64 value)
{
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr - buffer);
}

void Writer::number(double value)
{
    if (!std::isfinite(value)) {
        allFinite = false;
        out.append("null");
        return;
    }
    if (std::trunc(value) == value && std::abs(value) <= kLargestExactInteger) {
        integer(static_cast<qint64>(value));
        return;
    }
    out.append(QByteArray::number(value, 'g', QLocale::FloatingPointShortest));
}

void Writer::value(const QJsonValue &v, int depth)
{
    switch (v.type()) {
    case QJsonValue::Bool:
        boolean(v.toBool());
        return;
    case QJsonValue::Double: {
        const QCborValue stored = QCborValue::fromJsonValue(v);
        if (stored.isInteger()) {
            integer(stored.toInteger());
        } else {
            const double d = v.toDouble();
            if (std::isfinite(d)) {
                out.append(QByteArray::number(d, 'g', QLocale::FloatingPointShortest));
            } else {
                allFinite = false;
                out.append("null");
            }
        }
        return;
    }
    case QJsonValue::String:
        string(v.toString());
        return;
    case QJsonValue::Array: {
        const QJsonArray array = v.toArray();
        out.append("[\n");
        for (qsizetype i = 0; i < array.size(); ++i) {
            if (i > 0)
                out.append(",\n");
            indent(depth + 1);
            value(array.at(i), depth + 1);
        }
        if (!array.isEmpty())
            out.append('\n');
        indent(depth);
        out.append(']');
        return;
    }
    case QJsonValue::Object: {
        const QJsonObject object = v.toObject();
        out.append("{\n");
        for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
            if (it != object.constBegin())
                out.append(",\n");
            indent(depth + 1);
            string(it.key());
            out.append(": ");
            value(it.value(), depth + 1);
        }
        if (!object.isEmpty())
            out.append('\n');
        indent(depth);
        out.append('}');
        return;
    }
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        out.append("null");
        return;
    }
}

void Codec<QDateTime>::write(const QDateTime &v, Writer &w, int)
{
    if (v.isValid()) {
        const qint64 msecs = v.toMSecsSinceEpoch();
        const qint64 secs = msecs >= 0 ? msecs / 1000 : -((-msecs + 999) / 1000);
        const qint64 days = secs >= 0 ? secs / 86400 : -((-secs + 86399) / 86400);
        const qint64 secondOfDay = secs - days * 86400;
        const QDate date = QDate(1970, 1, 1).addDays(days);
        if (date.isValid() && date.year() >= 1 && date.year() <= 9999) {
            char buffer[21];
            const int y = date.year(), mo = date.month(), d = date.day();
            const int h = int(secondOfDay / 3600), mi = int(secondOfDay / 60 % 60), s = int(secondOfDay % 60);
            const auto two = [](char *p, int n) {
                p[0] = char('0' + n / 10);
                p[1] = char('0' + n % 10);
            };
            two(buffer, y / 100);
            two(buffer + 2, y % 100);
            buffer[4] = '-';
            two(buffer + 5, mo);
            buffer[7] = '-';
            two(buffer + 8, d);
            buffer[10] = 'T';
            two(buffer + 11, h);
            buffer[13] = ':';
            two(buffer + 14, mi);
            buffer[16] = ':';
            two(buffer + 17, s);
            buffer[19] = 'Z';
            w.ascii(buffer, 20);
            return;
        }
    }
    w.allDatesValid = false;
    w.string(format(v));
}

QByteArray toDocument(const QJsonValue &value)
{
    // Only objects and arrays make documents; anything else is written as an empty object.
    Writer w;
    if (value.isArray() || value.isObject())
        w.value(value, 0);
    else
        w.value(QJsonObject(), 0);
    w.out.append('\n');
    return std::move(w.out);
}

} // namespace pondry::json
