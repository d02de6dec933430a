#pragma once

#include "platform/Keyring.h"

#include <QHash>

#include <mutex>
#include <vector>

namespace pondry::test {

// An in-memory keyring that can also misbehave the ways real ones do: refuse writes, be
// missing altogether, or leave calls hanging (as when it waits on a prompt nobody answers).
// Answers come at once, on the calling thread; hanging calls wait for release().
class MemoryKeyring final : public Keyring
{
public:
    enum class Mode { working, refusesWrites, unavailable, hangs };

    explicit MemoryKeyring(Mode mode = Mode::working) : m_mode(mode) {}

    void read(const QString &key, Done done) override
    {
        answer(std::move(done), [&] {
            if (m_mode == Mode::unavailable)
                return Reply{Status::failed, {}, QStringLiteral("no keyring")};
            const auto it = m_items.constFind(key);
            if (it == m_items.constEnd())
                return Reply{Status::notFound, {}, {}};
            return Reply{Status::ok, *it, {}};
        });
    }
    void write(const QString &key, const QByteArray &secret, Done done) override
    {
        answer(std::move(done), [&] {
            if (m_mode != Mode::working)
                return Reply{Status::failed, {}, QStringLiteral("refused")};
            m_items.insert(key, secret);
            return Reply{Status::ok, {}, {}};
        });
    }
    void remove(const QString &key, Done done) override
    {
        answer(std::move(done), [&] {
            if (m_mode == Mode::unavailable || m_mode == Mode::refusesWrites)
                return Reply{Status::failed, {}, QStringLiteral("refused")};
            return m_items.remove(key) ? Reply{Status::ok, {}, {}} : Reply{Status::notFound, {}, {}};
        });
    }

    // Sets an item directly, as another program would.
    void plant(const QString &key, const QByteArray &secret)
    {
        std::lock_guard lock(m_mutex);
        m_items.insert(key, secret);
    }
    std::optional<QByteArray> item(const QString &key) const
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_items.constFind(key);
        return it == m_items.constEnd() ? std::nullopt : std::optional<QByteArray>(*it);
    }
    int calls() const
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    // Answers every hanging call with a failure and stops hanging.
    void release()
    {
        std::vector<Done> pending;
        {
            std::lock_guard lock(m_mutex);
            m_mode = Mode::working;
            pending.swap(m_hanging);
        }
        for (Done &done : pending)
            done(Reply{Status::failed, {}, QStringLiteral("dismissed")});
    }

private:
    template <class Make>
    void answer(Done done, Make make)
    {
        Reply reply;
        {
            std::lock_guard lock(m_mutex);
            ++m_calls;
            if (m_mode == Mode::hangs) {
                m_hanging.push_back(std::move(done));
                return;
            }
            reply = make();
        }
        done(std::move(reply));
    }

    mutable std::mutex m_mutex;
    Mode m_mode;
    QHash<QString, QByteArray> m_items;
    std::vector<Done> m_hanging;
    int m_calls = 0;
};

} // namespace pondry::test
