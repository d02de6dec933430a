/*
 * Serves secrets from a hash, wrapping each request in a closure that answer() either runs at once
 * or queues. The closure reads the failure flags and the hash when it runs, so what a test changes
 * while requests are held affects their answers. Held requests keep their order.
 */
#pragma once

#include "Pondry/DeviceLink/LinkSecrets.h"

#include <QHash>
#include <QList>

#include <utility>

namespace pondry::test {

// The link's secrets in memory. Answers come at once unless held, when they wait for
// release() the way a slow keyring's do; writes can be made to fail.
class MemoryLinkSecrets final : public LinkSecrets
{
public:
    QHash<QString, QString> items;
    bool refuseWrites = false;
    bool failReads = false;
    bool hold = false;

    void read(const QString &key, std::function<void(Read)> done) override
    {
        answer([this, key, done = std::move(done)] {
            if (failReads)
                return done(Read{Status::failed, {}});
            const auto it = items.constFind(key);
            done(it == items.constEnd() ? Read{Status::missing, {}} : Read{Status::found, *it});
        });
    }
    void write(const QString &key, const QString &value, std::function<void(bool)> done) override
    {
        answer([this, key, value, done = std::move(done)] {
            if (!refuseWrites)
                items.insert(key, value);
            done(!refuseWrites);
        });
    }
    void remove(const QString &key, std::function<void(bool)> done) override
    {
        answer([this, key, done = std::move(done)] {
            // A key that was not there also counts as removed.
            items.remove(key);
            done(true);
        });
    }

    void release()
    {
        // Emptied before the calls run, so a callback that makes a new request while `hold` is
        // still set queues it for the next release() instead of changing the list being walked.
        const auto waiting = std::exchange(m_waiting, {});
        for (const auto &fn : waiting)
            fn();
    }

private:
    void answer(std::function<void()> fn)
    {
        if (hold)
            m_waiting.append(std::move(fn));
        else
            fn();
    }
    QList<std::function<void()>> m_waiting;
};

} // namespace pondry::test
