/*
 * Carries one job from its deferred start to a single queued finish. succeed, fail and cancel each
 * store their outcome and call end, which stops the job from counting as running at once.
 * Whichever comes first wins, and later ones return early.
 */
#include "PondryServices/ShareJob.h"

#include "PondryServices/HTTPCall.h"

#include <QMetaObject>
#include <QTimer>

namespace pondry {

ShareJob::ShareJob(QObject *parent) : QObject(parent) {}

ShareJob *ShareJob::start(std::shared_ptr<const void> owner, std::function<void(ShareJob *)> work)
{
    auto *job = new ShareJob;
    job->keepAlive(std::move(owner));
    // The job is the timer's context object, so the work is dropped if the job is destroyed first.
    QTimer::singleShot(0, job, [job, work = std::move(work)] {
        if (job->isRunning())
            work(job);
    });
    return job;
}

void ShareJob::cancel()
{
    if (!isRunning())
        return;
    m_error = ShareError::cancelled();
    end();
    // Late answers of the aborted requests find the job ending and are dropped.
    for (HTTPCall *call : findChildren<HTTPCall *>(Qt::FindDirectChildrenOnly))
        call->abort();
}

void ShareJob::reportProgress(const UploadProgress &p)
{
    if (!isRunning())
        return;
    m_lastProgress = p;
    emit progress(p);
}

void ShareJob::followUpload(HTTPCall *call, qint64 fileSize)
{
    if (!call)
        return;
    connect(call, &HTTPCall::uploadProgress, this, [this, fileSize](qint64 sent, qint64 total) {
        if (total <= 0 || sent < 0)
            return;
        // Scaled in double, as sent times fileSize could overflow 64 bits: 550 of 1100 body bytes
        // for a 1000-byte file reports 500.
        const qint64 part = qint64(double(std::min(sent, total)) / double(total) * double(fileSize));
        reportProgress({UploadProgress::Phase::uploading, part, fileSize});
    });
}

void ShareJob::succeed(std::optional<ShareRecord> record)
{
    if (!isRunning())
        return;
    m_record = std::move(record);
    end();
}

void ShareJob::fail(const ShareError &error)
{
    if (!isRunning())
        return;
    m_error = error;
    end();
}

void ShareJob::end()
{
    m_ending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_finished = true;
            emit finished();
            // Released only after finished() has been emitted, so directly connected slots still
            // find the service alive.
            m_owner.reset();
            deleteLater();
        },
        Qt::QueuedConnection);
}

} // namespace pondry
