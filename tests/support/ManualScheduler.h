/*
 * Holds tasks in a map keyed by due time and id, and runs them against a virtual time that
 * advance() moves. One mutex guards the time, the id counter and the map, so other threads may
 * schedule, cancel or read the time while a test advances.
 */
#pragma once

#include "storage/Scheduler.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <chrono>
#include <map>
#include <mutex>
#include <utility>

namespace pondry::test {

// A scheduler whose clock moves only when the test says so: advance() runs, on the calling
// thread and in time order, every task that falls due.
class ManualScheduler final : public Scheduler
{
public:
    ManualScheduler()
        : m_now(QDate(2026, 12, 16), QTime(9, 30), Qt::UTC)
    {}

    TaskId schedule(std::chrono::milliseconds delay, std::function<void()> task) override
    {
        std::lock_guard lock(m_mutex);
        const TaskId id = m_nextId++;
        m_tasks.emplace(Key{m_elapsed + delay, id}, std::move(task));
        return id;
    }

    void cancel(TaskId id) override
    {
        std::lock_guard lock(m_mutex);
        // The map is sorted by due time first, so an id can only be found by walking it. An id
        // that has already run, or is running, is no longer there and is ignored.
        for (auto it = m_tasks.begin(); it != m_tasks.end(); ++it) {
            if (it->first.second == id) {
                m_tasks.erase(it);
                return;
            }
        }
    }

    QDateTime now() const override
    {
        std::lock_guard lock(m_mutex);
        return m_now.addMSecs(m_elapsed.count());
    }

    void advance(std::chrono::milliseconds by)
    {
        std::unique_lock lock(m_mutex);
        const auto until = m_elapsed + by;
        while (!m_tasks.empty() && m_tasks.begin()->first.first <= until) {
            auto node = m_tasks.extract(m_tasks.begin());
            m_elapsed = node.key().first;
            // The mutex is not recursive: a task that calls schedule(), cancel() or now() would
            // deadlock if it were still held.
            lock.unlock();
            node.mapped()();
            lock.lock();
        }
        m_elapsed = until;
    }

    std::size_t pendingTasks() const
    {
        std::lock_guard lock(m_mutex);
        return m_tasks.size();
    }

private:
    using Key = std::pair<std::chrono::milliseconds, TaskId>;

    mutable std::mutex m_mutex;
    QDateTime m_now;
    std::chrono::milliseconds m_elapsed{0};
    TaskId m_nextId = 1;
    std::map<Key, std::function<void()>> m_tasks;
};

} // namespace pondry::test
