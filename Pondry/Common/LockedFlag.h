#pragma once

#include <mutex>

namespace pondry {

// A Boolean that any thread may read while the GUI thread writes it.
class LockedFlag
{
public:
    bool value() const
    {
        std::lock_guard guard(m_lock);
        return m_value;
    }

    void setValue(bool value)
    {
        std::lock_guard guard(m_lock);
        m_value = value;
    }

private:
    mutable std::mutex m_lock;
    bool m_value = false;
};

} // namespace pondry
