#pragma once

// JSON coding for Pondry's value types.
//
// Each persisted type lists its fields once, in a static `jsonFields()` that returns a tuple of
// `json::field(...)` entries; that one list drives both encoding and decoding, so no type writes
// its keys twice. Enumerations are coded as their raw strings through `json::EnumTraits`.
//
// Decoding is strict: a required member that is missing or null, a member of the wrong JSON
// type, or a string that names no enumeration case fails the whole enclosing value. Only the
// store's repair fills in missing members.

#include <QByteArray>
#include <QDateTime>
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

#include <array>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <optional>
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
};

// UUIDs are written upper-case with hyphens and no braces.
template <>
struct Codec<QUuid>
{
    static QString format(const QUuid &v) { return v.toString(QUuid::WithoutBraces).toUpper(); }
    static QJsonValue encode(const QUuid &v) { return format(v); }
    static bool decode(const QJsonValue &j, QUuid &out, QString &error)
    {
        if (!j.isString()) {
            error = QStringLiteral("expected a UUID string");
            return false;
        }
        const QString s = j.toString();
        const QUuid parsed = QUuid::fromString(s);
        if (s.size() != 36 || parsed.isNull()) {
            error = QStringLiteral("not a UUID");
            return false;
        }
        out = parsed;
        return true;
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
    static bool decode(const QJsonValue &j, QDateTime &out, QString &error)
    {
        if (!j.isString()) {
            error = QStringLiteral("expected a date string");
            return false;
        }
        QDateTime parsed = QDateTime::fromString(j.toString(), Qt::ISODate);
        if (!parsed.isValid()) {
            error = QStringLiteral("not an ISO 8601 date");
            return false;
        }
        if (parsed.timeSpec() == Qt::LocalTime)
            parsed = QDateTime(parsed.date(), parsed.time(), Qt::UTC);
        out = parsed.toUTC();
        return true;
    }
};

// Bytes are Base64 strings.
template <>
struct Codec<QByteArray>
{
    static QJsonValue encode(const QByteArray &v) { return QString::fromLatin1(v.toBase64()); }
    static bool decode(const QJsonValue &j, QByteArray &out, QString &error)
    {
        if (!j.isString()) {
            error = QStringLiteral("expected a Base64 string");
            return false;
        }
        auto result = QByteArray::fromBase64Encoding(j.toString().toLatin1(),
                                                     QByteArray::AbortOnBase64DecodingErrors);
        if (!result) {
            error = QStringLiteral("not Base64");
            return false;
        }
        out = *result;
        return true;
    }
};

// URLs are their absolute strings (file URLs as file:///…).
template <>
struct Codec<QUrl>
{
    static QJsonValue encode(const QUrl &v) { return QString::fromUtf8(v.toEncoded()); }
    static bool decode(const QJsonValue &j, QUrl &out, QString &error)
    {
        if (!j.isString()) {
            error = QStringLiteral("expected a URL string");
            return false;
        }
        const QUrl url(j.toString(), QUrl::StrictMode);
        if (!url.isValid() || j.toString().isEmpty()) {
            error = QStringLiteral("not a URL");
            return false;
        }
        out = url;
        return true;
    }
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
};

namespace detail {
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
};

// ---------------------------------------------------------------------------------------------
// Documents.

// Pretty-printed document bytes: keys sorted at every level (QJsonObject keeps them sorted),
// and "/" escaped as "\/" as the files have always been written.
QByteArray toDocument(const QJsonValue &value);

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

template <class T>
QByteArray toBytes(const T &value)
{
    return toDocument(Codec<T>::encode(value));
}

template <class T>
bool fromBytes(const QByteArray &bytes, T &out, QString *error = nullptr)
{
    const auto parsed = parseDocument(bytes);
    if (!parsed) {
        if (error)
            *error = QStringLiteral("not a JSON document");
        return false;
    }
    return decode(*parsed, out, error);
}

} // namespace pondry::json
