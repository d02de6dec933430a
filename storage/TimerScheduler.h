#pragma once

#include "storage/Scheduler.h"

#include <QHash>
#include <QPointer>

#include <atomic>
#include <memory>

class QObject;
class QTimer;

namespace pondry {

// The real scheduler: one single-shot QTimer per task, living on the thread of `context`, which
// must run an event loop. Tasks run on that thread. Safe to call from any thread.
class TimerScheduler final : public Scheduler
{
public:
    explicit TimerScheduler(QObject *context);
    ~TimerScheduler() override;

    TaskId schedule(std::chrono::milliseconds delay, std::function<void()> task) override;
    void cancel(TaskId id) override;
    QDateTime now() const override;

private:
    using Timers = QHash<TaskId, QTimer *>;

    QPointer<QObject> m_context;
    std::atomic<TaskId> m_nextId{1};
    // Touched only on the context's thread; shared so queued calls never outlive it.
    std::shared_ptr<Timers> m_timers;
};

} // namespace pondry
