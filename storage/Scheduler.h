#pragma once

#include <QDateTime>
#include <QtGlobal>

#include <chrono>
#include <functional>

namespace pondry {

// Delayed work and the wall clock, behind one interface so tests can drive debounces and
// dates without waiting for real time to pass.
class Scheduler
{
public:
    using TaskId = quint64;

    virtual ~Scheduler() = default;

    // Runs `task` once, `delay` from now, unless it is cancelled first. The thread it runs on
    // is the scheduler's choice; callers must not assume their own.
    virtual TaskId schedule(std::chrono::milliseconds delay, std::function<void()> task) = 0;
    // Drops a task that has not started; one that is running is not interrupted. Unknown or
    // finished ids are ignored.
    virtual void cancel(TaskId id) = 0;
    // The current time, UTC.
    virtual QDateTime now() const = 0;
};

} // namespace pondry
