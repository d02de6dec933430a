#pragma once

// The codec of Pondry's stored types: how each one is coded, to and from a QJsonValue tree and
// through the Writer and the Reader. It owns no state.
//
// Each persisted type lists its fields once, in a static `jsonFields()` that returns a tuple of
// `json::field(...)` entries; that one list drives both encoding and decoding, so no type writes
// its keys twice. Enumerations are coded as their raw strings through `json::EnumTraits`.
//
// Decoding is strict: a required member that is missing or null, a member of the wrong JSON
// type, or a string that names no enumeration case fails the whole enclosing value. Only the
// store's repair fills in missing members.

#include "model/EncodedUrl.h"
#include "model/JsonParallel.h"
#include "model/JsonReader.h"
#include "model/JsonWriter.h"

#include <QAnyStringView>
#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QIODevice>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <QUrl>
#include <QUuid>
#include <QVariant>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <concepts>
#include <cstring>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace pondry::json {

// ---------------------------------------------------------------------------------------------
// Enumerations: specialise EnumTraits<E> with
//     static constexpr std::array entries{ std::pair{E::a, "a"}, std::pair{E::b, "b"} };
// listing the cases in their declared (allCases) order.
template <class E>
struct EnumTraits;

template <class E>
concept CodedEnum = std::is_enum_v<E> && requires { EnumTraits<E>::entries; };

template <CodedEnum E>
QString toString(E value)
{
    for (const auto &[caseValue, name] : EnumTraits<E>::entries) {
        if (caseValue == value)
            return QString::fromLatin1(name);
    }
    return {};
}

// The case whose raw value equals the string exactly (case-sensitive), or nothing.
template <CodedEnum E>
std::optional<E> fromString(QStringView raw)
{
    for (const auto &[caseValue, name] : EnumTraits<E>::entries) {
        if (raw == QLatin1String(name))
            return caseValue;
    }
    return std::nullopt;
}

template <CodedEnum E>
std::vector<E> allCases()
{
    std::vector<E> out;
    for (const auto &entry : EnumTraits<E>::entries)
        out.push_back(entry.first);
    return out;
}

// ---------------------------------------------------------------------------------------------
// Fields.
enum class Presence {
    Required,  // must be present and not null
    Optional,  // std::optional member: absent or null decodes as empty, empty is not written
    Defaulted, // absent or null keeps the default-constructed value; always written
};

template <class T, class M>
struct Field
{
    const char *key;
    M T::*member;
    Presence presence;
};

template <class T, class M>
constexpr Field<T, M> field(const char *key, M T::*member, Presence presence = Presence::Required)
{
    return Field<T, M>{key, member, presence};
}

template <class T>
concept HasJsonFields = requires { T::jsonFields(); };

// ---------------------------------------------------------------------------------------------
// Codecs. Codec<T>::encode returns the JSON value; Codec<T>::decode fills `out` and returns
// false with a short reason in `error` when the value does not fit.
template <class T, class Enable = void>
struct Codec;

// Writes with the codec's own write() when it has one, else through its encode().
template <class T>
void write(const T &value, Writer &w, int depth)
{
    if constexpr (requires { Codec<T>::write(value, w, depth); })
        Codec<T>::write(value, w, depth);
    else
        w.value(Codec<T>::encode(value), depth);
}

// Reads with the codec's own read() when it has one, else through a tree and its decode().
template <class T>
bool read(Reader &r, T &out)
{
    if constexpr (requires { Codec<T>::read(r, out); }) {
        return Codec<T>::read(r, out);
    } else {
        QJsonValue tree;
        QString error;
        return r.capture(tree) && Codec<T>::decode(tree, out, error);
    }
}

template <>
struct Codec<bool>
{
    static QJsonValue encode(bool v) { return v; }
    static bool decode(const QJsonValue &j, bool &out, QString &error)
    {
        if (!j.isBool()) {
            error = QStringLiteral("expected a Boolean");
            return false;
        }
        out = j.toBool();
        return true;
    }
    static void write(bool v, Writer &w, int) { w.boolean(v); }
    static bool read(Reader &r, bool &out) { return r.boolean(out); }
};

template <>
struct Codec<QString>
{
    static QJsonValue encode(const QString &v) { return v; }
    static bool decode(const QJsonValue &j, QString &out, QString &error)
    {
        if (!j.isString()) {
            error = QStringLiteral("expected a string");
            return false;
        }
        out = j.toString();
        return true;
    }
    static void write(const QString &v, Writer &w, int) { w.string(v); }
    static bool read(Reader &r, QString &out) { return r.string(out); }
};

template <>
struct Codec<double>
{
    static QJsonValue encode(double v) { return v; }
    static bool decode(const QJsonValue &j, double &out, QString &error)
    {
        if (!j.isDouble()) {
            error = QStringLiteral("expected a number");
            return false;
        }
        out = j.toDouble();
        return true;
    }
    static void write(double v, Writer &w, int) { w.number(v); }
    static bool read(Reader &r, double &out)
    {
        Reader::Number n;
        if (!r.number(n))
            return false;
        // As the tree stores it: a whole number as an integer, converted when read as a double.
        out = n.integral ? double(n.whole) : n.real;
        return true;
    }
};

// Whole numbers: the JSON number must be integral and fit the type.
template <class I>
struct Codec<I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>>>
{
    static QJsonValue encode(I v) { return QJsonValue(static_cast<qint64>(v)); }
    static bool decode(const QJsonValue &j, I &out, QString &error)
    {
        if (!j.isDouble()) {
            error = QStringLiteral("expected a whole number");
            return false;
        }
        qint64 whole = 0;
        if (j.toVariant().typeId() == QMetaType::LongLong) {
            whole = j.toVariant().toLongLong();
        } else {
            const double d = j.toDouble();
            if (!std::isfinite(d) || std::trunc(d) != d || d < -9223372036854775808.0
                || d >= 9223372036854775808.0) {
                error = QStringLiteral("expected a whole number");
                return false;
            }
            whole = static_cast<qint64>(d);
        }
        if (!std::in_range<I>(whole)) {
            error = QStringLiteral("number out of range");
            return false;
        }
        out = static_cast<I>(whole);
        return true;
    }
    static void write(I v, Writer &w, int) { w.integer(static_cast<qint64>(v)); }
    static bool read(Reader &r, I &out)
    {
        Reader::Number n;
        if (!r.number(n))
            return false;
        qint64 whole = n.whole;
        if (!n.integral) {
            const double d = n.real;
            if (!std::isfinite(d) || std::trunc(d) != d || d < -9223372036854775808.0 || d >= 9223372036854775808.0)
                return false;
            whole = static_cast<qint64>(d);
        }
        if (!std::in_range<I>(whole))
            return false;
        out = static_cast<I>(whole);
        return true;
    }
};

// UUIDs are written upper-case with hyphens and no braces.
template <>
struct Codec<QUuid>
{
    static QString format(const QUuid &v) { return v.toString(QUuid::WithoutBraces).toUpper(); }
    static QJsonValue encode(const QUuid &v) { return format(v); }
    static bool parse(QAnyStringView s, QUuid &out, QString &error)
    {
        const QUuid parsed = QUuid::fromString(s);
        if (s.size() != 36 || parsed.isNull()) {
            error = QStringLiteral("not a UUID");
            return false;
        }
        out = parsed;
        return true;
    }
    static bool decode(const QJsonValue &j, QUuid &out, QString &error)
    {
        if (!j.isString()) {
            error = QStringLiteral("expected a UUID string");
            return false;
        }
        return parse(j.toString(), out, error);
    }
    static bool read(Reader &r, QUuid &out)
    {
        QString error;
        QByteArrayView ascii;
        if (r.asciiString(ascii)) {
            if (auto hyphenated = canonicalUuid(ascii)) {
                out = *hyphenated;
                return true;
            }
            return parse(QLatin1StringView(ascii), out, error);
        }
        QString text;
        return r.string(text) && parse(text, out, error);
    }
    // The UUID in the hyphenated form of 36 hex digits (either case) that parse() takes, read
    // by hand; nothing for any other text, and for the null UUID, which parse() refuses.
    static std::optional<QUuid> canonicalUuid(QByteArrayView text);
    static void write(const QUuid &v, Writer &w, int)
    {
        QByteArray text = v.toByteArray(QUuid::WithoutBraces);
        for (char &c : text)
            c = (c >= 'a' && c <= 'f') ? char(c - 'a' + 'A') : c;
        w.ascii(text);
    }
};

// Dates are ISO 8601 in UTC with whole seconds: 2024-05-01T09:30:00Z.
template <>
struct Codec<QDateTime>
{
    static QString format(const QDateTime &v)
    {
        QDateTime utc = v.toUTC();
        utc.setTime(QTime(utc.time().hour(), utc.time().minute(), utc.time().second()));
        return utc.toString(Qt::ISODate);
    }
    static QJsonValue encode(const QDateTime &v) { return format(v); }
    static bool parse(const QString &s, QDateTime &out, QString &error)
    {
        QDateTime parsed = QDateTime::fromString(s, Qt::ISODate);
        if (!parsed.isValid()) {
            error = QStringLiteral("not an ISO 8601 date");
            return false;
        }
        if (parsed.timeSpec() == Qt::LocalTime)
            parsed = QDateTime(parsed.date(), parsed.time(), Qt::UTC);
        out = parsed.toUTC();
        return true;
    }
    static bool decode(const QJsonValue &j, QDateTime &out, QString &error)
    {
        if (!j.isString()) {
            error = QStringLiteral("expected a date string");
            return false;
        }
        return parse(j.toString(), out, error);
    }
    // The form the files hold, "YYYY-MM-DDTHH:MM:SSZ", is read by hand; any other through parse().
    static bool read(Reader &r, QDateTime &out);
    static void write(const QDateTime &v, Writer &w, int);
};

// Bytes are Base64 strings.
template <>
struct Codec<QByteArray>
{
    static QJsonValue encode(const QByteArray &v) { return QString::fromLatin1(v.toBase64()); }
    static bool parse(const QByteArray &latin1, QByteArray &out, QString &error)
    {
        auto result = QByteArray::fromBase64Encoding(latin1, QByteArray::AbortOnBase64DecodingErrors);
        if (!result) {
            error = QStringLiteral("not Base64");
            return false;
        }
        out = *result;
        return true;
    }
    static bool decode(const QJsonValue &j, QByteArray &out, QString &error)
    {
        if (!j.isString()) {
            error = QStringLiteral("expected a Base64 string");
            return false;
        }
        return parse(j.toString().toLatin1(), out, error);
    }
    static bool read(Reader &r, QByteArray &out)
    {
        QString error;
        QByteArrayView ascii;
        // Decoded straight from the document's bytes, without a copy of the text.
        if (r.asciiString(ascii))
            return parse(QByteArray::fromRawData(ascii.data(), ascii.size()), out, error);
        QString text;
        return r.string(text) && parse(text.toLatin1(), out, error);
    }
    static void write(const QByteArray &v, Writer &w, int) { w.ascii(v.toBase64()); }
};

// URLs are their absolute strings (file URLs as file:///…).
template <>
struct Codec<QUrl>
{
    // Which ASCII characters QUrl leaves as they are in the path of a fully encoded file URL,
    // as both the writer's spelling and the reader's take them.
    static std::array<bool, 128> plainPathCharacters();
    // The URL's text as the documents hold it: toEncoded()'s, but for a local file always its
    // path's own UTF-8, escaped (toEncoded() garbles a noncharacter beyond the first plane).
    static QByteArray encoded(const QUrl &v);
    static QJsonValue encode(const QUrl &v) { return QString::fromLatin1(encoded(v)); }
    static bool parse(const QString &s, QUrl &out, QString &error)
    {
        // A local file the way the writer spells it is made as QUrl::fromLocalFile() makes it,
        // as the direct reader makes it: parsed, a noncharacter would stay escaped in the path
        // and toLocalFile() would name another file.
        if (auto local = canonicalFileUrl(QStringView(s))) {
            out = std::move(*local);
            return true;
        }
        const QUrl url(s, QUrl::StrictMode);
        if (!url.isValid() || s.isEmpty()) {
            error = QStringLiteral("not a URL");
            return false;
        }
        out = url;
        return true;
    }
    static bool decode(const QJsonValue &j, QUrl &out, QString &error)
    {
        if (!j.isString()) {
            error = QStringLiteral("expected a URL string");
            return false;
        }
        return parse(j.toString(), out, error);
    }
    static bool read(Reader &r, QUrl &out)
    {
        // The text is only passed through: one buffer for all, so that no freed string is left
        // between the URLs that stay.
        thread_local QString text;
        QString error;
        // The writer's URLs are ASCII: percent-escaped, with "\/" the only JSON escape in them.
        QByteArrayView ascii;
        if (r.asciiString(ascii)) {
            if (auto local = canonicalFileUrl(ascii)) {
                out = std::move(*local);
                return true;
            }
            text = QString::fromLatin1(ascii);
            return parse(text, out, error);
        }
        if (!r.string(text))
            return false;
        if (auto local = canonicalFileUrl(text)) {
            out = std::move(*local);
            return true;
        }
        return parse(text, out, error);
    }
    // The URL for text in the exact form Writer::url() gives a plain local file, made as
    // QUrl::fromLocalFile() makes it: equal to the parsed one, in a fifth of the time and half
    // the memory, except that a noncharacter is in its path as the file's name has it. Nothing
    // for any other text.
    static std::optional<QUrl> canonicalFileUrl(QStringView text);
    static std::optional<QUrl> canonicalFileUrl(QByteArrayView ascii);
    // The path of text in that form, without building the URL; whether text is in that form.
    static std::optional<QString> canonicalFilePath(QByteArrayView ascii);
    static bool isCanonicalFileUrl(QByteArrayView ascii);
    static void write(const QUrl &v, Writer &w, int) { w.url(v); }
};

template <>
struct Codec<EncodedUrl>
{
    static QJsonValue encode(const EncodedUrl &v) { return QString::fromLatin1(v.encoded()); }
    static bool decode(const QJsonValue &j, EncodedUrl &out, QString &error)
    {
        QUrl url;
        if (!Codec<QUrl>::decode(j, url, error))
            return false;
        out = EncodedUrl(url);
        return true;
    }
    static bool read(Reader &r, EncodedUrl &out)
    {
        // The writer's spelling of a local file is kept as it stands; any other text is read as
        // a QUrl and spelled afresh, as a save would.
        const char *start = r.position();
        QByteArrayView ascii;
        if (r.asciiString(ascii) && Codec<QUrl>::isCanonicalFileUrl(ascii)) {
            out = EncodedUrl::fromEncoded(ascii.toByteArray());
            return true;
        }
        r.seek(start);
        QUrl url;
        if (!Codec<QUrl>::read(r, url))
            return false;
        out = EncodedUrl(url);
        return true;
    }
    static void write(const EncodedUrl &v, Writer &w, int) { w.ascii(v.encoded()); }
};

template <CodedEnum E>
struct Codec<E>
{
    static QJsonValue encode(E v) { return toString(v); }
    static bool decode(const QJsonValue &j, E &out, QString &error)
    {
        if (!j.isString()) {
            error = QStringLiteral("expected an enumeration string");
            return false;
        }
        const auto parsed = fromString<E>(j.toString());
        if (!parsed) {
            error = QStringLiteral("cannot make the enumeration from \"%1\"").arg(j.toString());
            return false;
        }
        out = *parsed;
        return true;
    }
    static bool read(Reader &r, E &out)
    {
        QByteArrayView ascii;
        std::optional<E> parsed;
        if (r.asciiString(ascii)) {
            for (const auto &[caseValue, name] : EnumTraits<E>::entries) {
                if (ascii == QByteArrayView(name))
                    parsed = caseValue;
            }
        } else {
            QString text;
            if (!r.string(text))
                return false;
            parsed = fromString<E>(text);
        }
        if (parsed)
            out = *parsed;
        return parsed.has_value();
    }
    static void write(E v, Writer &w, int)
    {
        for (const auto &[caseValue, name] : EnumTraits<E>::entries) {
            if (caseValue == v) {
                w.ascii(name, qsizetype(std::char_traits<char>::length(name)));
                return;
            }
        }
        w.ascii("", 0);
    }
};

namespace detail {

template <class List>
concept decodesInParallel = HasJsonFields<typename List::value_type> && requires(List l) { l.resize(0); l.data(); };

template <class List>
struct ListCodec
{
    using Element = typename List::value_type;
    static QJsonValue encode(const List &list)
    {
        QJsonArray a;
        for (const auto &e : list)
            a.append(Codec<Element>::encode(e));
        return a;
    }
    static bool decode(const QJsonValue &j, List &out, QString &error)
    {
        if (!j.isArray()) {
            error = QStringLiteral("expected an array");
            return false;
        }
        const QJsonArray a = j.toArray();
        List result;
        result.reserve(a.size());
        for (qsizetype i = 0; i < a.size(); ++i) {
            Element e{};
            if (!Codec<Element>::decode(a.at(i), e, error)) {
                error = QStringLiteral("[%1]: %2").arg(i).arg(error);
                return false;
            }
            result.push_back(std::move(e));
        }
        out = std::move(result);
        return true;
    }
    static bool read(Reader &r, List &out)
    {
        if (!r.beginArray())
            return false;
        List result;
        bool first = true;
        [[maybe_unused]] const char *start = r.position();
        for (;;) {
            if constexpr (decodesInParallel<List>) {
                // A long or heavy list: the rest is read on several threads, in runs cut by its
                // layout, or else found first element by element and then decoded.
                if ((result.size() == kParallelAfter
                     || (result.size() == kWeighAfter && r.position() - start >= kWeighAfter * kHeavyElement))
                    && !parallelDecoding()) {
                    if (readRuns(r, result))
                        break;
                    std::vector<Reader::Span> spans;
                    if (!r.remainingElements(first, spans) || !readSpans(spans, result))
                        return false;
                    break;
                }
            }
            const int next = r.nextElement(first);
            if (next < 0)
                return false;
            if (next == 0)
                break;
            Element e{};
            if (!json::read(r, e))
                return false;
            result.push_back(std::move(e));
        }
        // Growth leaves up to half of a long list unused, and lists read from files mostly
        // stay as they are.
        if constexpr (requires { result.squeeze(); })
            result.squeeze();
        out = std::move(result);
        return true;
    }
    static void write(const List &list, Writer &w, int depth)
    {
        w.out.append("[\n");
        bool first = true;
        for (const auto &e : list) {
            if (!first)
                w.out.append(",\n");
            first = false;
            w.indent(depth + 1);
            json::write(e, w, depth + 1);
            w.checkpoint();
        }
        if (!first)
            w.out.append('\n');
        w.indent(depth);
        w.out.append(']');
    }
};
} // namespace detail

template <class T>
struct Codec<QList<T>> : detail::ListCodec<QList<T>>
{};
template <class T>
struct Codec<std::vector<T>> : detail::ListCodec<std::vector<T>>
{};

template <class T>
struct Codec<QMap<QString, T>>
{
    static QJsonValue encode(const QMap<QString, T> &map)
    {
        QJsonObject o;
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            o.insert(it.key(), Codec<T>::encode(it.value()));
        return o;
    }
    static bool decode(const QJsonValue &j, QMap<QString, T> &out, QString &error)
    {
        if (!j.isObject()) {
            error = QStringLiteral("expected an object");
            return false;
        }
        const QJsonObject o = j.toObject();
        QMap<QString, T> result;
        for (auto it = o.constBegin(); it != o.constEnd(); ++it) {
            T value{};
            if (!Codec<T>::decode(it.value(), value, error)) {
                error = QStringLiteral("%1: %2").arg(it.key(), error);
                return false;
            }
            result.insert(it.key(), std::move(value));
        }
        out = std::move(result);
        return true;
    }
    // QMap and the document both order keys by UTF-16 code unit.
    static void write(const QMap<QString, T> &map, Writer &w, int depth)
    {
        w.out.append("{\n");
        bool first = true;
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            if (!first)
                w.out.append(",\n");
            first = false;
            w.indent(depth + 1);
            w.string(it.key());
            w.out.append(": ");
            json::write(it.value(), w, depth + 1);
            w.checkpoint();
        }
        if (!first)
            w.out.append('\n');
        w.indent(depth);
        w.out.append('}');
    }
};

// Struct coding driven by T::jsonFields().
namespace detail {
template <class M>
struct OptionalInner
{
    using type = M;
    static constexpr bool isOptional = false;
};
template <class M>
struct OptionalInner<std::optional<M>>
{
    using type = M;
    static constexpr bool isOptional = true;
};

template <class T, class M>
void encodeField(const T &value, const Field<T, M> &f, QJsonObject &o)
{
    const M &member = value.*(f.member);
    if constexpr (OptionalInner<M>::isOptional) {
        if (member)
            o.insert(QLatin1String(f.key), Codec<typename OptionalInner<M>::type>::encode(*member));
    } else {
        o.insert(QLatin1String(f.key), Codec<M>::encode(member));
    }
}

template <class T, class M>
bool decodeField(const QJsonObject &o, const Field<T, M> &f, T &out, QString &error)
{
    const QJsonValue j = o.value(QLatin1String(f.key));
    const bool missing = j.isUndefined() || j.isNull();
    M &member = out.*(f.member);
    if constexpr (OptionalInner<M>::isOptional) {
        if (missing) {
            member.reset();
            return true;
        }
        typename OptionalInner<M>::type inner{};
        if (!Codec<typename OptionalInner<M>::type>::decode(j, inner, error)) {
            error = QStringLiteral("%1: %2").arg(QLatin1String(f.key), error);
            return false;
        }
        member = std::move(inner);
        return true;
    } else {
        if (missing) {
            if (f.presence == Presence::Defaulted)
                return true;
            error = QStringLiteral("%1: %2").arg(QLatin1String(f.key),
                                                 j.isNull() ? QStringLiteral("is null")
                                                            : QStringLiteral("is missing"));
            return false;
        }
        M decoded{};
        if (!Codec<M>::decode(j, decoded, error)) {
            error = QStringLiteral("%1: %2").arg(QLatin1String(f.key), error);
            return false;
        }
        member = std::move(decoded);
        return true;
    }
}
// Reads one member's value into `out`; null counts as absent, as in decodeField().
template <class T, class M>
bool readField(Reader &r, const Field<T, M> &f, T &out)
{
    M &member = out.*(f.member);
    if (r.null()) {
        if constexpr (OptionalInner<M>::isOptional) {
            member.reset();
            return true;
        } else {
            return f.presence == Presence::Defaulted;
        }
    }
    if constexpr (OptionalInner<M>::isOptional) {
        typename OptionalInner<M>::type inner{};
        if (!json::read(r, inner))
            return false;
        member = std::move(inner);
        return true;
    } else {
        return json::read(r, member);
    }
}

template <class T, class M>
constexpr bool isRequired(const Field<T, M> &f)
{
    return !OptionalInner<M>::isOptional && f.presence != Presence::Defaulted;
}

// The keys of T's fields with their lengths, in field order; measured once per type, as every
// member of every element is matched against them.
template <class T>
const auto &fieldKeys()
{
    static const auto keys = [] {
        const auto fields = T::jsonFields();
        constexpr size_t n = std::tuple_size_v<std::decay_t<decltype(fields)>>;
        std::array<QByteArrayView, n> views{};
        std::apply([&](const auto &...f) {
            size_t i = 0;
            ((views[i++] = QByteArrayView(f.key, qsizetype(std::char_traits<char>::length(f.key)))), ...);
        }, fields);
        return views;
    }();
    return keys;
}

template <class T, class M>
bool isWritten(const T &value, const Field<T, M> &f)
{
    if constexpr (OptionalInner<M>::isOptional)
        return (value.*(f.member)).has_value();
    else
        return true;
}

template <class T, class M>
void writeField(const T &value, const Field<T, M> &f, Writer &w, int depth)
{
    const M &member = value.*(f.member);
    if constexpr (OptionalInner<M>::isOptional)
        json::write(*member, w, depth);
    else
        json::write(member, w, depth);
}

// The field indices of T in key order, as the document sorts them; computed once per type.
template <class T>
const auto &sortedFieldOrder()
{
    static const auto order = [] {
        const auto fields = T::jsonFields();
        constexpr size_t n = std::tuple_size_v<std::decay_t<decltype(fields)>>;
        std::array<const char *, n> keys{};
        std::apply([&](const auto &...f) {
            size_t i = 0;
            ((keys[i++] = f.key), ...);
        }, fields);
        std::array<size_t, n> indices{};
        for (size_t i = 0; i < n; ++i)
            indices[i] = i;
        std::sort(indices.begin(), indices.end(),
                  [&](size_t a, size_t b) { return std::strcmp(keys[a], keys[b]) < 0; });
        return indices;
    }();
    return order;
}

template <class Tuple, class F, size_t... I>
void visitField(const Tuple &fields, size_t index, F &&f, std::index_sequence<I...>)
{
    ((I == index ? (f(std::get<I>(fields)), 0) : 0), ...);
}

} // namespace detail

template <HasJsonFields T>
struct Codec<T>
{
    static QJsonValue encode(const T &value)
    {
        QJsonObject o;
        std::apply([&](const auto &...f) { (detail::encodeField(value, f, o), ...); }, T::jsonFields());
        return o;
    }
    static bool decode(const QJsonValue &j, T &out, QString &error)
    {
        if (!j.isObject()) {
            error = QStringLiteral("expected an object");
            return false;
        }
        const QJsonObject o = j.toObject();
        T result{};
        const bool ok = std::apply(
            [&](const auto &...f) { return (detail::decodeField(o, f, result, error) && ...); },
            T::jsonFields());
        if (!ok)
            return false;
        out = std::move(result);
        return true;
    }
    static bool read(Reader &r, T &out)
    {
        if (!r.beginObject())
            return false;
        const auto fields = T::jsonFields();
        constexpr size_t n = std::tuple_size_v<std::decay_t<decltype(fields)>>;
        const auto &keys = detail::fieldKeys<T>();
        T result{};
        std::array<bool, n> seen{};
        bool first = true;
        QByteArrayView key;
        for (;;) {
            const int next = r.nextKey(key, first);
            if (next < 0)
                return false;
            if (next == 0)
                break;
            int outcome = 0; // 0: no field has the key, 1: read, -1: failed or repeated
            [&]<size_t... I>(std::index_sequence<I...>) {
                ((outcome == 0 && key == keys[I]
                      ? (outcome = !seen[I] && detail::readField(r, std::get<I>(fields), result) ? 1 : -1,
                         seen[I] = true)
                      : false),
                 ...);
            }(std::make_index_sequence<n>{});
            if (outcome < 0 || (outcome == 0 && !r.skip()))
                return false;
        }
        const bool complete = [&]<size_t... I>(std::index_sequence<I...>) {
            return ((seen[I] || !detail::isRequired(std::get<I>(fields))) && ...);
        }(std::make_index_sequence<n>{});
        if (!complete)
            return false;
        out = std::move(result);
        return true;
    }
    static void write(const T &value, Writer &w, int depth)
    {
        const auto fields = T::jsonFields();
        constexpr size_t n = std::tuple_size_v<std::decay_t<decltype(fields)>>;
        w.out.append("{\n");
        bool first = true;
        for (size_t index : detail::sortedFieldOrder<T>()) {
            detail::visitField(fields, index, [&](const auto &f) {
                if (!detail::isWritten(value, f))
                    return;
                if (!first)
                    w.out.append(",\n");
                first = false;
                w.indent(depth + 1);
                w.ascii(f.key, qsizetype(std::char_traits<char>::length(f.key)));
                w.out.append(": ");
                detail::writeField(value, f, w, depth + 1);
            }, std::make_index_sequence<n>{});
        }
        if (!first)
            w.out.append('\n');
        w.indent(depth);
        w.out.append('}');
    }
};

} // namespace pondry::json
