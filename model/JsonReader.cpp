#include "model/JsonReader.h"

#include "model/JsonCodec.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QUrl>
#include <QUuid>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <optional>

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

// The path a file URL spelled the way the writer spells one names, decoded into `bytes` (UTF-8;
// `ascii` when it is all ASCII); its length, or -1 for any other text.
template <class Char>
qsizetype decodeCanonicalFilePath(const Char *text, qsizetype size, QByteArray &bytes, bool &ascii)
{
    static const std::array<bool, 128> plain = Codec<QUrl>::plainPathCharacters();
    static constexpr char prefix[] = "file:///";
    constexpr qsizetype prefixSize = sizeof(prefix) - 1;
    if (size < prefixSize)
        return -1;
    for (qsizetype i = 0; i < prefixSize; ++i) {
        if (char16_t(text[i]) != char16_t(prefix[i]))
            return -1;
    }
    // "file:////x" would be a path of a host.
    if (size > prefixSize && char16_t(text[prefixSize]) == u'/')
        return -1;
    // Written through a pointer: the decoded path is never longer than the text.
    bytes.resize(size - prefixSize + 1);
    char *out = bytes.data();
    *out++ = '/';
    ascii = true;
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
            return -1;
        const int h = hex(char16_t(text[i + 1])), l = hex(char16_t(text[i + 2]));
        if (h < 0 || l < 0)
            return -1;
        const auto byte = uchar(h * 16 + l);
        if (byte < 0x80 && plain[byte])
            return -1;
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
                return -1;
            // A noncharacter (U+FFFF, U+FDD0, U+1FFFE…) goes into the path too: QUrl would keep
            // it percent-encoded in a parsed path, and toLocalFile() would then name another
            // file, with U+FFFD in its place.
            p += sequence;
        }
    }
    return length;
}

template <class Char>
std::optional<QString> canonicalFilePathOf(const Char *text, qsizetype size)
{
    thread_local QByteArray bytes;
    bool ascii = true;
    const qsizetype length = decodeCanonicalFilePath(text, size, bytes, ascii);
    if (length < 0)
        return std::nullopt;
    return ascii ? QString::fromLatin1(bytes.constData(), length) : QString::fromUtf8(bytes.constData(), length);
}

template <class Char>
std::optional<QUrl> canonicalFileUrlOf(const Char *text, qsizetype size)
{
    if (std::optional<QString> path = canonicalFilePathOf(text, size))
        return localFileUrl(*path);
    return std::nullopt;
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

std::optional<QString> Codec<QUrl>::canonicalFilePath(QByteArrayView ascii)
{
    return canonicalFilePathOf(reinterpret_cast<const uchar *>(ascii.data()), ascii.size());
}

bool Codec<QUrl>::isCanonicalFileUrl(QByteArrayView ascii)
{
    thread_local QByteArray bytes;
    bool isAscii = true;
    return decodeCanonicalFilePath(reinterpret_cast<const uchar *>(ascii.data()), ascii.size(), bytes, isAscii) >= 0;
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
