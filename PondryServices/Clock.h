#pragma once

#include <QDateTime>

#include <functional>

namespace pondry {

// The time as the cloud layer reads it; tests hand in their own.
using Clock = std::function<QDateTime()>;

inline Clock systemClock()
{
    return [] { return QDateTime::currentDateTimeUtc(); };
}

} // namespace pondry
