#include "model/Json.h"

#include <QCborValue>
#include <QJsonParseError>
#include <QUrl>
#include <QLocale>

#include <algorithm>
#include <bit>
#include <atomic>
#include <charconv>
#include <cstring>
#include <system_error>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pondry::json {

// QString::fromUtf8 drops byte-order marks at the start of what it decodes. The tree decoder
// keeps every U+FEFF of a string with escapes (it decodes those itself) and drops one leading an
// unescaped string (it keeps those as UTF-8 and decodes them with fromUtf8): the runs between
// escapes are decoded with this, so that both read one file alike.
static QString fromUtf8KeepingMarks(const char *text, qsizetype size)
{
    QString result;
    while (size >= 3 && uchar(text[0]) == 0xEF && uchar(text[1]) == 0xBB && uchar(text[2]) == 0xBF) {
        result.append(QChar(0xFEFF));
        text += 3;
        size -= 3;
    }
    return result.isEmpty() ? QString::fromUtf8(text, size) : result + QString::fromUtf8(text, size);
}

namespace {

int utf8SequenceLength(const uchar *p, const uchar *end);
// Looked up: every UUID and escape of a library goes through it.
constexpr std::array<signed char, 256> kHexValues = [] {
    std::array<signed char, 256> values{};
    for (int c = 0; c < 256; ++c)
        values[size_t(c)] = static_cast<signed char>((c >= '0' && c <= '9')   ? c - '0'
                                        : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                                        : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                                                 : -1);
    return values;
}();

inline int hexValue(char c)
{
    return kHexValues[uchar(c)];
}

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

} // namespace

namespace {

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

namespace {

// Which ASCII characters QUrl leaves as they are in the path of a fully encoded file URL. QUrl
// itself is asked, once, so the fast path below cannot drift from it.
std::array<bool, 128> plainPathCharacters()
{
    std::array<bool, 128> plain{};
    for (int c = 0; c < 128; ++c) {
        const QByteArray encoded = QUrl::fromLocalFile(QStringLiteral("/x") + QChar(c)).toEncoded();
        plain[size_t(c)] = encoded == QByteArrayLiteral("file:///x") + char(c);
    }
    return plain;
}

} // namespace

namespace {

// A file URL for an absolute path that QUrl::fromLocalFile() would take as it stands. Its
// decoded mode first escapes "%" and brackets, and a search for them through every path was a
// tenth of reading a library; a path without them goes straight onto a copy of a file URL that
// already has the empty authority fromLocalFile() gives, and comes out the same.
QUrl localFileUrl(const QString &path)
{
    thread_local const QUrl root = QUrl::fromLocalFile(QStringLiteral("/"));
    const bool plain = path.size() > 1 && path[1] != u'/'
                       && std::none_of(path.cbegin(), path.cend(), [](QChar c) {
                              return c == u'%' || c == u'[' || c == u']' || c == u'\\';
                          });
    if (!plain)
        return QUrl::fromLocalFile(path);
    QUrl url = root;
    url.setPath(path, QUrl::TolerantMode);
    return url;
}

template <class Char>
std::optional<QUrl> canonicalFileUrlOf(const Char *text, qsizetype size)
{
    static const std::array<bool, 128> plain = plainPathCharacters();
    static constexpr char prefix[] = "file:///";
    constexpr qsizetype prefixSize = sizeof(prefix) - 1;
    if (size < prefixSize)
        return std::nullopt;
    for (qsizetype i = 0; i < prefixSize; ++i) {
        if (char16_t(text[i]) != char16_t(prefix[i]))
            return std::nullopt;
    }
    // "file:////x" would be a path of a host.
    if (size > prefixSize && char16_t(text[prefixSize]) == u'/')
        return std::nullopt;
    // Written through a pointer: the decoded path is never longer than the text.
    thread_local QByteArray bytes;
    bytes.resize(size - prefixSize + 1);
    char *out = bytes.data();
    *out++ = '/';
    bool ascii = true;
    const auto hex = [](char16_t d) {
        return (d >= u'0' && d <= u'9') ? d - u'0' : (d >= u'A' && d <= u'F') ? d - u'A' + 10 : -1;
    };
    for (qsizetype i = prefixSize; i < size; ++i) {
        const auto c = char16_t(text[i]);
        if (c < 0x80 && plain[c]) {
            *out++ = char(c);
            continue;
        }
        // Only the escapes the writer makes: upper-case, of a byte it would not leave plain.
        if (c != u'%' || i + 2 >= size)
            return std::nullopt;
        const int h = hex(char16_t(text[i + 1])), l = hex(char16_t(text[i + 2]));
        if (h < 0 || l < 0)
            return std::nullopt;
        const auto byte = uchar(h * 16 + l);
        if (byte < 0x80 && plain[byte])
            return std::nullopt;
        ascii = ascii && byte < 0x80;
        *out++ = char(byte);
        i += 2;
    }
    const qsizetype length = out - bytes.constData();
    if (!ascii) {
        const auto *p = reinterpret_cast<const uchar *>(bytes.constData());
        const auto *end = p + length;
        while (p != end) {
            if (*p < 0x80) {
                ++p;
                continue;
            }
            const int sequence = utf8SequenceLength(p, end);
            if (sequence == 0)
                return std::nullopt;
            // A noncharacter (U+FFFF, U+FDD0, U+1FFFE…) goes into the path too: QUrl would keep
            // it percent-encoded in a parsed path, and toLocalFile() would then name another
            // file, with U+FFFD in its place.
            p += sequence;
        }
    }
    return localFileUrl(ascii ? QString::fromLatin1(bytes.constData(), length)
                              : QString::fromUtf8(bytes.constData(), length));
}

} // namespace

std::optional<QUrl> Codec<QUrl>::canonicalFileUrl(QStringView text)
{
    return canonicalFileUrlOf(text.utf16(), text.size());
}

std::optional<QUrl> Codec<QUrl>::canonicalFileUrl(QByteArrayView ascii)
{
    return canonicalFileUrlOf(reinterpret_cast<const uchar *>(ascii.data()), ascii.size());
}

std::optional<QUuid> Codec<QUuid>::canonicalUuid(QByteArrayView text)
{
    if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-')
        return std::nullopt;
    const char *c = text.data();
    bool ok = true;
    const auto bits = [&](int at, int digits) {
        quint32 value = 0;
        for (int i = at; i < at + digits; ++i) {
            const int digit = hexValue(c[i]);
            ok = ok && digit >= 0;
            value = value << 4 | quint32(digit & 0xf);
        }
        return value;
    };
    const QUuid uuid(bits(0, 8), ushort(bits(9, 4)), ushort(bits(14, 4)), uchar(bits(19, 2)), uchar(bits(21, 2)),
                     uchar(bits(24, 2)), uchar(bits(26, 2)), uchar(bits(28, 2)), uchar(bits(30, 2)),
                     uchar(bits(32, 2)), uchar(bits(34, 2)));
    if (!ok || uuid.isNull())
        return std::nullopt;
    return uuid;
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
    static const std::array<bool, 128> plain = plainPathCharacters();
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

namespace pondry::json {

namespace {

// Nesting the reader follows before it leaves a document to the tree parser.
constexpr int kMaximumDepth = 512;


// The length of the well-formed UTF-8 sequence at `p` (shortest form, no surrogates, at most
// U+10FFFF), or 0.
int utf8SequenceLength(const uchar *p, const uchar *end)
{
    const uchar b = p[0];
    int length = 0;
    char32_t code = 0;
    if (b >= 0xc2 && b <= 0xdf) {
        length = 2;
        code = b & 0x1f;
    } else if (b >= 0xe0 && b <= 0xef) {
        length = 3;
        code = b & 0x0f;
    } else if (b >= 0xf0 && b <= 0xf4) {
        length = 4;
        code = b & 0x07;
    } else {
        return 0;
    }
    if (end - p < length)
        return 0;
    for (int i = 1; i < length; ++i) {
        if ((p[i] & 0xc0) != 0x80)
            return 0;
        code = (code << 6) | (p[i] & 0x3f);
    }
    if ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10ffff))
        || (code >= 0xd800 && code <= 0xdfff))
        return 0;
    return length;
}

bool readHex4(const char *p, const char *end, char16_t &out)
{
    if (end - p < 4)
        return false;
    int value = 0;
    for (int i = 0; i < 4; ++i) {
        const int digit = hexValue(p[i]);
        if (digit < 0)
            return false;
        value = value * 16 + digit;
    }
    out = char16_t(value);
    return true;
}

} // namespace

void Reader::space()
{
    for (;;) {
#if defined(__SSE2__)
        // The files are indented: runs of spaces, sixteen at a time.
        const __m128i blank = _mm_set1_epi8(' ');
        while (m_end - m_p >= 16) {
            const auto spaces = unsigned(_mm_movemask_epi8(
                _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(m_p)), blank)));
            if (spaces != 0xFFFF) {
                m_p += std::countr_one(spaces);
                break;
            }
            m_p += 16;
        }
#endif
        if (m_p == m_end || !(*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t'))
            return;
        ++m_p;
    }
}

bool Reader::consume(char c)
{
    space();
    if (m_p == m_end || *m_p != c)
        return false;
    ++m_p;
    return true;
}

bool Reader::document()
{
    space();
    return m_p != m_end && (*m_p == '{' || *m_p == '[');
}

bool Reader::atEnd()
{
    space();
    return m_p == m_end;
}

bool Reader::null()
{
    space();
    if (m_end - m_p >= 4 && std::memcmp(m_p, "null", 4) == 0) {
        m_p += 4;
        return true;
    }
    return false;
}

bool Reader::boolean(bool &out)
{
    space();
    if (m_end - m_p >= 4 && std::memcmp(m_p, "true", 4) == 0) {
        m_p += 4;
        out = true;
        return true;
    }
    if (m_end - m_p >= 5 && std::memcmp(m_p, "false", 5) == 0) {
        m_p += 5;
        out = false;
        return true;
    }
    return false;
}

bool Reader::scanString(const char *&close, bool &escaped, bool &ascii)
{
    // m_p is at the opening quote.
    escaped = false;
    ascii = true;
    const char *p = m_p + 1;
    while (p != m_end) {
#if defined(__SSE2__)
        // Plain ASCII sixteen at a time: a quote, a backslash, a control byte or a byte of a
        // multi-byte sequence (negative as a signed byte, so below 0x20 too) stops the run.
        const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\'), control = _mm_set1_epi8(0x20);
        while (m_end - p >= 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            const auto stops = unsigned(_mm_movemask_epi8(_mm_or_si128(
                _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)), _mm_cmplt_epi8(v, control))));
            if (stops != 0) {
                p += std::countr_zero(stops);
                break;
            }
            p += 16;
        }
        if (p == m_end)
            break;
#endif
        const auto c = uchar(*p);
        if (c == '"') {
            close = p;
            return true;
        }
        if (c < 0x20)
            return false;
        if (c == '\\') {
            escaped = true;
            if (++p == m_end)
                return false;
            switch (*p) {
            case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
                ++p;
                break;
            case 'u': {
                char16_t unit = 0;
                if (!readHex4(p + 1, m_end, unit))
                    return false;
                ascii = ascii && unit < 0x80;
                p += 5;
                break;
            }
            default:
                return false;
            }
            continue;
        }
        if (c >= 0x80) {
            const int length = utf8SequenceLength(reinterpret_cast<const uchar *>(p), reinterpret_cast<const uchar *>(m_end));
            if (length == 0)
                return false;
            ascii = false;
            p += length;
            continue;
        }
        ++p;
    }
    return false;
}

bool Reader::asciiString(QByteArrayView &out)
{
    space();
    if (m_p == m_end || *m_p != '"')
        return false;
    const char *close = nullptr;
    bool escaped = false, ascii = true;
    if (!scanString(close, escaped, ascii) || !ascii)
        return false;
    if (!escaped) {
        out = QByteArrayView(m_p + 1, close - m_p - 1);
        m_p = close + 1;
        return true;
    }
    // "\/" is in every path the writer writes; other escapes of ASCII are rare but as simple.
    // The runs between escapes are copied whole; the text only shrinks.
    m_scratch.resize(close - m_p - 1);
    char *cursor = m_scratch.data();
    for (const char *p = m_p + 1; p != close; ++p) {
        const auto *escape = static_cast<const char *>(std::memchr(p, '\\', size_t(close - p)));
        const char *runEnd = escape ? escape : close;
        std::memcpy(cursor, p, size_t(runEnd - p));
        cursor += runEnd - p;
        p = runEnd;
        if (p == close)
            break;
        switch (*++p) {
        case 'b': *cursor++ = '\b'; break;
        case 'f': *cursor++ = '\f'; break;
        case 'n': *cursor++ = '\n'; break;
        case 'r': *cursor++ = '\r'; break;
        case 't': *cursor++ = '\t'; break;
        case 'u': {
            char16_t unit = 0;
            readHex4(p + 1, close, unit);
            *cursor++ = char(unit);
            p += 4;
            break;
        }
        default: *cursor++ = *p; break;
        }
    }
    m_scratch.resize(cursor - m_scratch.constData());
    out = QByteArrayView(m_scratch);
    m_p = close + 1;
    return true;
}

bool Reader::string(QString &out)
{
    space();
    if (m_p == m_end || *m_p != '"')
        return false;
    const char *close = nullptr;
    bool escaped = false, ascii = true;
    if (!scanString(close, escaped, ascii))
        return false;
    const char *begin = m_p + 1;
    // Into `out` itself, so a buffer passed again and again keeps its capacity.
    QString &text = out;
    text.resize(0);
    if (!escaped) {
        if (ascii)
            text.append(QLatin1StringView(begin, close - begin));
        else
            text.append(QString::fromUtf8(begin, close - begin));
        m_p = close + 1;
        return true;
    }
    text.reserve(close - begin);
    const char *run = begin; // start of the bytes not yet copied
    const auto flush = [&](const char *upTo) {
        if (upTo == run)
            return;
        // ASCII runs need no decoder, nor a string of their own.
        if (ascii)
            text.append(QLatin1StringView(run, upTo - run));
        else
            text.append(fromUtf8KeepingMarks(run, upTo - run));
    };
    for (const char *p = begin; p != close;) {
        if (*p != '\\') {
            ++p;
            continue;
        }
        flush(p);
        const char kind = p[1];
        p += 2;
        switch (kind) {
        case 'b': text.append(QChar(u'\b')); break;
        case 'f': text.append(QChar(u'\f')); break;
        case 'n': text.append(QChar(u'\n')); break;
        case 'r': text.append(QChar(u'\r')); break;
        case 't': text.append(QChar(u'\t')); break;
        case 'u': {
            char16_t unit = 0;
            readHex4(p, close, unit);
            p += 4;
            if (QChar::isLowSurrogate(unit))
                return false;
            if (QChar::isHighSurrogate(unit)) {
                char16_t low = 0;
                if (close - p < 6 || p[0] != '\\' || p[1] != 'u' || !readHex4(p + 2, close, low)
                    || !QChar::isLowSurrogate(low))
                    return false;
                p += 6;
                text.append(QChar(unit));
                text.append(QChar(low));
            } else {
                text.append(QChar(unit));
            }
            break;
        }
        default: text.append(QLatin1Char(kind)); break;
        }
        run = p;
    }
    flush(close);
    m_p = close + 1;
    return true;
}

bool Reader::number(Number &out)
{
    space();
    const char *begin = m_p;
    const char *p = m_p;
    if (p != m_end && *p == '-')
        ++p;
    if (p == m_end || *p < '0' || *p > '9')
        return false;
    if (*p == '0')
        ++p;
    else
        while (p != m_end && *p >= '0' && *p <= '9')
            ++p;
    bool integral = true;
    if (p != m_end && *p == '.') {
        integral = false;
        ++p;
        if (p == m_end || *p < '0' || *p > '9')
            return false;
        while (p != m_end && *p >= '0' && *p <= '9')
            ++p;
    }
    if (p != m_end && (*p == 'e' || *p == 'E')) {
        integral = false;
        ++p;
        if (p != m_end && (*p == '+' || *p == '-'))
            ++p;
        if (p == m_end || *p < '0' || *p > '9')
            return false;
        while (p != m_end && *p >= '0' && *p <= '9')
            ++p;
    }
    if (integral) {
        qint64 whole = 0;
        const auto result = std::from_chars(begin, p, whole);
        if (result.ec == std::errc() && result.ptr == p) {
            out = Number{true, whole, 0};
            m_p = p;
            return true;
        }
    }
    double real = 0;
    const auto result = std::from_chars(begin, p, real);
    // Beyond a double's range the parsers may differ; the tree decides.
    if (result.ec != std::errc() || result.ptr != p)
        return false;
    out = Number{false, 0, real};
    m_p = p;
    return true;
}

int Reader::nextKey(QByteArrayView &key, bool &first)
{
    space();
    if (m_p == m_end)
        return -1;
    if (*m_p == '}') {
        ++m_p;
        return 0;
    }
    if (!first && !consume(','))
        return -1;
    first = false;
    space();
    if (m_p == m_end || *m_p != '"')
        return -1;
    const char *close = nullptr;
    bool escaped = false, ascii = true;
    // An escaped key may spell a field's name: the tree compares decoded keys.
    if (!scanString(close, escaped, ascii) || escaped || !ascii)
        return -1;
    key = QByteArrayView(m_p + 1, close - m_p - 1);
    m_p = close + 1;
    return consume(':') ? 1 : -1;
}

int Reader::nextElement(bool &first)
{
    space();
    if (m_p == m_end)
        return -1;
    if (*m_p == ']') {
        ++m_p;
        return 0;
    }
    if (!first && !consume(','))
        return -1;
    first = false;
    return 1;
}

bool Reader::remainingElements(bool &first, std::vector<Span> &spans)
{
    for (;;) {
        const int next = nextElement(first);
        if (next <= 0)
            return next == 0;
        space();
        const char *begin = m_p;
        if (!skip(1))
            return false;
        spans.push_back(Span{begin, m_p});
    }
}

namespace {
// The first `c` in [from, end) that begins its line after exactly `indent` spaces, or nothing.
// Found by the character, which is rare, rather than by the line's start, which is everywhere.
const char *atIndent(const char *from, const char *end, char c, qsizetype indent, const char *lineFloor)
{
    while (from < end) {
        const auto *hit = static_cast<const char *>(std::memchr(from, c, size_t(end - from)));
        if (!hit)
            return nullptr;
        const char *line = hit - indent - 1;
        if (line >= lineFloor && *line == '\n'
            && std::all_of(line + 1, hit, [](char space) { return space == ' '; }))
            return hit;
        from = hit + 1;
    }
    return nullptr;
}
} // namespace

std::vector<const char *> Reader::guessCuts(qsizetype bytesPerRun, qsizetype maxRuns) const
{
    std::vector<const char *> cuts;
    // Writer puts ",\n", the elements' indentation and the next element.
    const char *p = m_p;
    if (m_end - p < 3 || p[0] != ',' || p[1] != '\n')
        return cuts;
    const char *q = p + 2;
    while (q != m_end && *q == ' ')
        ++q;
    if (q == m_end || (*q != '{' && *q != '['))
        return cuts;
    const char open = *q;
    const qsizetype indent = q - (p + 2);
    // The array ends on a line of its own, one step less indented; strings hold no line breaks,
    // so the first such line is its end in Writer's layout. Elsewhere the guess only spreads
    // the cuts less evenly.
    const char *end = m_end;
    if (indent >= 4) {
        if (const char *close = atIndent(p, m_end, ']', indent - 4, p))
            end = close;
    }
    const qsizetype runs = std::min(maxRuns, qsizetype(end - p) / std::max<qsizetype>(1, bytesPerRun));
    for (qsizetype k = 1; k < runs; ++k) {
        const char *from = p + (end - p) * k / runs;
        if (!cuts.empty())
            from = std::max(from, cuts.back() + 2);
        while (const char *element = atIndent(from, end, open, indent, p)) {
            const char *comma = element - indent - 2;
            if (*comma == ',') {
                cuts.push_back(comma);
                break;
            }
            from = element + 1;
        }
    }
    return cuts;
}

namespace detail {

bool &parallelDecoding()
{
    thread_local bool inside = false;
    return inside;
}

bool forEachRange(qsizetype count, qsizetype wanted, const std::function<bool(qsizetype, qsizetype)> &part)
{
    // A few threads: the machine is shared with whatever else starts alongside.
    const qsizetype threads = std::clamp<qsizetype>(qsizetype(std::thread::hardware_concurrency()), 1, 4);
    const qsizetype parts = std::max<qsizetype>(1, std::min(threads, wanted));
    std::atomic<bool> ok = true;
    const auto run = [&](qsizetype index) {
        const qsizetype begin = count * index / parts, end = count * (index + 1) / parts;
        bool &inside = parallelDecoding();
        const bool wasInside = std::exchange(inside, true);
        if (!part(begin, end))
            ok = false;
        inside = wasInside;
    };
    std::vector<std::thread> helpers;
    helpers.reserve(size_t(parts - 1));
    for (qsizetype index = 1; index < parts; ++index) {
        try {
            helpers.emplace_back(run, index);
        } catch (const std::system_error &) {
            run(index); // no thread to be had: this one does that part too
        }
    }
    run(0);
    for (std::thread &helper : helpers)
        helper.join();
    return ok;
}

} // namespace detail

bool Reader::skip(int depth)
{
    if (depth > kMaximumDepth)
        return false;
    space();
    if (m_p == m_end)
        return false;
    switch (*m_p) {
    case '"': {
        const char *close = nullptr;
        bool escaped = false, ascii = true;
        if (!scanString(close, escaped, ascii))
            return false;
        // A lone surrogate escape is left to the tree.
        if (escaped && !ascii) {
            QString ignored;
            return string(ignored);
        }
        m_p = close + 1;
        return true;
    }
    case '{': {
        ++m_p;
        bool first = true;
        for (;;) {
            space();
            if (m_p == m_end)
                return false;
            if (*m_p == '}') {
                ++m_p;
                return true;
            }
            if (!first && !consume(','))
                return false;
            first = false;
            space();
            if (m_p == m_end || *m_p != '"' || !skip(depth + 1) || !consume(':') || !skip(depth + 1))
                return false;
        }
    }
    case '[': {
        ++m_p;
        bool first = true;
        for (;;) {
            space();
            if (m_p == m_end)
                return false;
            if (*m_p == ']') {
                ++m_p;
                return true;
            }
            if (!first && !consume(','))
                return false;
            first = false;
            if (!skip(depth + 1))
                return false;
        }
    }
    case 't':
    case 'f': {
        bool ignored = false;
        return boolean(ignored);
    }
    case 'n':
        return null();
    default: {
        Number ignored;
        return number(ignored);
    }
    }
}

bool Reader::capture(QJsonValue &out)
{
    space();
    const char *begin = m_p;
    if (!skip())
        return false;
    QByteArray wrapped;
    wrapped.reserve(m_p - begin + 2);
    wrapped.append('[').append(begin, m_p - begin).append(']');
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(wrapped, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1)
        return false;
    out = doc.array().at(0);
    return true;
}

bool Codec<QDateTime>::read(Reader &r, QDateTime &out)
{
    QByteArrayView text;
    if (r.asciiString(text)) {
        const char *c = text.data();
        const auto digits = [c](int at, int count) {
            int value = 0;
            for (int i = at; i < at + count; ++i) {
                if (c[i] < '0' || c[i] > '9')
                    return -1;
                value = value * 10 + (c[i] - '0');
            }
            return value;
        };
        if (text.size() == 20 && c[4] == '-' && c[7] == '-' && c[10] == 'T' && c[13] == ':' && c[16] == ':'
            && c[19] == 'Z') {
            const QDate date(digits(0, 4), digits(5, 2), digits(8, 2));
            const int h = digits(11, 2), mi = digits(14, 2), s = digits(17, 2);
            // Hour 24, a leap second and year 0 mean something else to the ISO reader.
            if (date.isValid() && date.year() >= 1 && QTime::isValid(h, mi, s, 0)) {
                out = QDateTime(date, QTime(h, mi, s), Qt::UTC);
                return true;
            }
        }
        QString error;
        return parse(QString::fromLatin1(text), out, error);
    }
    QString value, error;
    return r.string(value) && parse(value, out, error);
}

} // namespace pondry::json
