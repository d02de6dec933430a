#pragma once

#include <QByteArray>
#include <QHashFunctions>
#include <QMap>
#include <QString>

#include <cstddef>
#include <optional>
#include <type_traits>

namespace pondry {

// Feeds values into one hash in the order they are added, so that a value's hash covers its
// fields in field order. An optional adds a presence mark and then its value; a list adds its
// count and then its elements; a map adds its count and then each key and value in key order,
// which does not depend on the order the entries were inserted in.
class HashBuilder
{
public:
    explicit HashBuilder(size_t seed = 0) noexcept
        : m_seed(seed)
    {}

    template <class T>
    HashBuilder &add(const T &value) noexcept
    {
        if constexpr (IsOptional<T>::value) {
            add(value.has_value());
            if (value)
                add(*value);
        } else if constexpr (std::is_enum_v<T>) {
            add(static_cast<std::underlying_type_t<T>>(value));
        } else if constexpr (std::is_floating_point_v<T>) {
            // -0.0 == 0.0, so both must hash alike.
            const double normalised = value == 0 ? 0.0 : static_cast<double>(value);
            m_seed = qHashMulti(m_seed, normalised);
        } else if constexpr (IsMap<T>::value) {
            add(static_cast<qsizetype>(value.size()));
            for (auto it = value.cbegin(); it != value.cend(); ++it) {
                add(it.key());
                add(it.value());
            }
        } else if constexpr (IsElementList<T>::value) {
            add(static_cast<qsizetype>(value.size()));
            for (const auto &element : value)
                add(element);
        } else {
            m_seed = qHashMulti(m_seed, value);
        }
        return *this;
    }

    template <class... T>
    HashBuilder &addAll(const T &...values) noexcept
    {
        (add(values), ...);
        return *this;
    }

    size_t value() const noexcept { return m_seed; }

private:
    template <class T>
    struct IsOptional : std::false_type
    {};
    template <class T>
    struct IsOptional<std::optional<T>> : std::true_type
    {};

    // Only ordered maps: a QHash's iteration order differs between equal hashes.
    template <class T>
    struct IsMap : std::false_type
    {};
    template <class K, class V>
    struct IsMap<QMap<K, V>> : std::true_type
    {};

    // Lists of values; strings and byte arrays hash as one value instead.
    template <class T>
    struct IsElementList
        : std::bool_constant<requires(const T &t) {
              typename T::value_type;
              t.begin();
              t.size();
          } && !std::is_same_v<T, QString> && !std::is_same_v<T, QByteArray>>
    {};

    size_t m_seed;
};

} // namespace pondry
