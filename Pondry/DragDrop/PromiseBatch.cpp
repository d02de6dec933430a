/*
 * Collects the files one receiver delivers and hands them on once, together with a count of
 * failures. Reports come in through record(), and either the last expected one or the time limit
 * leads to finish(), whichever is first. A lock guards the state these paths share.
 */
#include "DragDrop/PromiseBatch.h"

#include <algorithm>

namespace pondry {

std::shared_ptr<PromiseBatch> PromiseBatch::make(int promised)
{
    // A count of zero or less becomes 1, so the batch waits for a report or the time limit.
    return std::shared_ptr<PromiseBatch>(new PromiseBatch(promised > 0 ? promised : 1));
}

PromiseBatch::PromiseBatch(int expected)
    : m_expected(expected)
{}

void PromiseBatch::start(Continuation continuation, PromiseReceiver &receiver, const QString &folder,
                         std::chrono::milliseconds limit, Scheduler &scheduler)
{
    {
        std::lock_guard guard(m_lock);
        m_continuation = std::move(continuation);
    }
    // The reader and the time limit each keep the batch alive until they have run.
    std::shared_ptr<PromiseBatch> self = shared_from_this();
    scheduler.schedule(limit, [self] { self->finish(); });
    receiver.receive(folder, [self](const QString &path, const std::optional<QString> &error) {
        self->record(path, error);
    });
}

void PromiseBatch::record(const QString &path, const std::optional<QString> &error)
{
    bool complete = false;
    {
        std::lock_guard guard(m_lock);
        if (error || path.isEmpty())
            ++m_failed;
        else
            m_urls.append(QUrl::fromLocalFile(path));
        complete = m_urls.size() + m_failed >= m_expected;
    }
    // finish() takes the same lock, so it is called only after the block above has released it.
    if (complete)
        finish();
}

void PromiseBatch::finish()
{
    Continuation continuation;
    Result result;
    {
        std::lock_guard guard(m_lock);
        // The time limit still fires after a complete delivery; this makes the second call do
        // nothing.
        if (m_finished)
            return;
        m_finished = true;
        // Files that never came count as failed.
        m_failed = std::max(m_expected - int(m_urls.size()), m_failed);
        // Taking it out of the batch frees what it captured even while the timer still holds the
        // batch. With 3 expected and 1 received, the result carries 2 failures.
        continuation = std::move(m_continuation);
        m_continuation = nullptr;
        result = Result{m_urls, m_failed};
    }
    // Called without the lock, so the continuation may itself use urls() or isFinished().
    if (continuation)
        continuation(result);
}

bool PromiseBatch::isFinished() const
{
    std::lock_guard guard(m_lock);
    return m_finished;
}

QList<QUrl> PromiseBatch::urls() const
{
    std::lock_guard guard(m_lock);
    return m_urls;
}

} // namespace pondry
