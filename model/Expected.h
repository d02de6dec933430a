#pragma once

#include <utility>
#include <variant>

namespace pondry {

// A result or a typed error, for the operations that can fail without anything exceptional
// having happened.
template <class T, class E>
class Expected
{
public:
    Expected(T value) : m_state(std::in_place_index<0>, std::move(value)) {}
    Expected(E error) : m_state(std::in_place_index<1>, std::move(error)) {}

    bool hasValue() const { return m_state.index() == 0; }
    explicit operator bool() const { return hasValue(); }

    const T &value() const { return std::get<0>(m_state); }
    T &value() { return std::get<0>(m_state); }
    const T &operator*() const { return value(); }
    const T *operator->() const { return &value(); }
    const E &error() const { return std::get<1>(m_state); }

    bool operator==(const Expected &) const = default;

private:
    std::variant<T, E> m_state;
};

} // namespace pondry
