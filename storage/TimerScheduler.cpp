#include "storage/TimerScheduler.h"

#include <QMetaObject>
#include <QObject>
#include <QTimer>

namespace pondry {

TimerScheduler::TimerScheduler(QObject *context)
    : m_context(context)
    , m_timers(std::make_shared<Timers>())
{}

TimerScheduler::~TimerScheduler()
{
    // Timers are children of the context and go with it; the ones still armed here belong to
    // a context that outlives us, so stop them on their own thread.
    if (QObject *context = m_context.data()) {
        QMetaObject::invokeMethod(
            context,
            [timers = m_timers] {
                qDeleteAll(*timers);
                timers->clear();
            },
            Qt::QueuedConnection);
    }
}

Scheduler::TaskId TimerScheduler::schedule(std::chrono::milliseconds delay, std::function<void()> task)
{
    const TaskId id = m_nextId.fetch_add(1);
    QObject *context = m_context.data();
    if (!context)
        return id;
    // Always queued, even from the context's own thread, so a schedule and a later cancel
    // reach the context in the order they were made.
    QMetaObject::invokeMethod(
        context,
        [context, timers = m_timers, id, delay, task = std::move(task)] {
            auto *timer = new QTimer(context);
            timer->setSingleShot(true);
            timer->setTimerType(Qt::PreciseTimer);
            QObject::connect(timer, &QTimer::timeout, context, [timers, id, timer, task] {
                timers->remove(id);
                timer->deleteLater();
                task();
            });
            timers->insert(id, timer);
            timer->start(delay);
        },
        Qt::QueuedConnection);
    return id;
}

void TimerScheduler::cancel(TaskId id)
{
    if (QObject *context = m_context.data()) {
        QMetaObject::invokeMethod(
            context,
            [timers = m_timers, id] {
                if (QTimer *timer = timers->take(id))
                    delete timer;
            },
            Qt::QueuedConnection);
    }
}

QDateTime TimerScheduler::now() const
{
    return QDateTime::currentDateTimeUtc();
}

} // namespace pondry
