/*
 * Keeps delayed tasks in a map sorted by due time and then by order of arrival, and runs them
 * against a virtual time counted in milliseconds from a fixed start. now() reads that same count,
 * so a task run by advance() sees its own due time. Nothing is locked, so all calls must come from
 * one thread.
 */
#pragma once

#include "Pondry/DeviceLink/LinkClock.h"

#include <QDate>
#include <QPointer>
#include <QTime>

#include <map>
#include <utility>

namespace pondry::test {

// A link clock that moves only when the test says so: advance() runs, in time order, every
// task that falls due whose context still exists.
class ManualLinkClock final : public LinkClock
{
public:
    ManualLinkClock()
        : m_start(QDate(2026, 12, 16), QTime(9, 30), Qt::UTC)
    {}

    QDateTime now() const override { return m_start.addMSecs(m_elapsed.count()); }

    void after(std::chrono::milliseconds delay, QObject *context, std::function<void()> fn) override
    {
        m_tasks.emplace(Key{m_elapsed + delay, m_next++}, Task{QPointer<QObject>(context), std::move(fn)});
    }

    void advance(std::chrono::milliseconds by)
    {
        const auto until = m_elapsed + by;
        while (!m_tasks.empty() && m_tasks.begin()->first.first <= until) {
            // Taken out before it runs, so the task may call after(); a follow-up due by `until`
            // still runs in this loop.
            auto node = m_tasks.extract(m_tasks.begin());
            m_elapsed = node.key().first;
            if (node.mapped().context)
                node.mapped().fn();
        }
        m_elapsed = until;
    }

    std::size_t pendingTasks() const { return m_tasks.size(); }

private:
    using Key = std::pair<std::chrono::milliseconds, quint64>;
    struct Task
    {
        QPointer<QObject> context;
        std::function<void()> fn;
    };
    QDateTime m_start;
    std::chrono::milliseconds m_elapsed{0};
    quint64 m_next = 1;
    std::map<Key, Task> m_tasks;
};

} // namespace pondry::test
