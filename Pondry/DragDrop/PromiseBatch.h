#pragma once

#include "DragDrop/PromiseReceiver.h"
#include "storage/Scheduler.h"

#include <QList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace pondry {

// Collects the files one promise receiver delivers and wakes the waiting drop exactly once:
// when every promised file has arrived or failed, or when the time limit runs out, whichever
// comes first. Deliveries come from any thread, the time limit from the scheduler's.
class PromiseBatch : public std::enable_shared_from_this<PromiseBatch>
{
public:
    struct Result
    {
        QList<QUrl> urls;
        // Promised files that failed or had not arrived when the batch finished.
        int failed = 0;
        bool operator==(const Result &) const = default;
    };
    using Continuation = std::function<void(const Result &result)>;

    static constexpr std::chrono::seconds timeLimit{60};

    // `promised` files (a source that names none is taken to promise one).
    static std::shared_ptr<PromiseBatch> make(int promised);

    // Asks the receiver for its files and arms the time limit. `continuation` runs once, on the
    // thread of whichever delivery or time-out finishes the batch, outside the batch's lock.
    void start(Continuation continuation, PromiseReceiver &receiver, const QString &folder,
               std::chrono::milliseconds limit, Scheduler &scheduler);
    void record(const QString &path, const std::optional<QString> &error);
    void finish();

    int expected() const { return m_expected; }
    bool isFinished() const;
    // Everything delivered so far, also after the batch finished.
    QList<QUrl> urls() const;

private:
    explicit PromiseBatch(int expected);

    mutable std::mutex m_lock;
    QList<QUrl> m_urls;
    int m_failed = 0;
    bool m_finished = false;
    Continuation m_continuation;
    const int m_expected;
};

} // namespace pondry
