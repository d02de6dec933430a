#pragma once

#include <QDateTime>
#include <QObject>

#include <chrono>
#include <functional>

namespace pondry {

// The link's sense of time: the wall clock for "ts", code expiry and hello freshness, and
// delays for the retry timer, the pairing time-out and the waits while sending. Tests move it
// by hand.
class LinkClock
{
public:
    virtual ~LinkClock() = default;
    virtual QDateTime now() const = 0;
    // Runs `fn` once on `context`'s thread after `delay`, unless `context` is gone by then.
    virtual void after(std::chrono::milliseconds delay, QObject *context, std::function<void()> fn) = 0;

    // The system clock and QTimer.
    static LinkClock &system();
};

} // namespace pondry
