#pragma once

#include "api/ShareError.h"
#include "api/UploadProgress.h"
#include "model/ShareRecord.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace pondry {

class HTTPCall;

// One asynchronous upload or delete of a share service, in the manner of QNetworkReply.
//
// A service returns the job already under way; its work starts from the event loop, so the
// caller connects to progress() and finished() right after the call. finished() is emitted
// exactly once, from the event loop; then error() is empty on success and record() holds the
// new link's record (uploads only). The job deletes itself once finished() has been delivered
// (deleteLater), so read it in the slot and hold it in a QPointer if kept.
//
// cancel() stops the request in flight and ends the job with the cancelled API error, which
// callers recognise with ShareError::isCancelled() and end quietly. Nothing is undone on
// cancel. Everything runs on the thread that made the job.
class ShareJob : public QObject
{
    Q_OBJECT
public:
    explicit ShareJob(QObject *parent = nullptr);
    // A job whose work starts from the event loop, once the caller has connected to it, and
    // only if it was not cancelled first; `owner` (the service) lives as long as the job.
    static ShareJob *start(std::shared_ptr<const void> owner, std::function<void(ShareJob *)> work);

    void cancel();

    bool isFinished() const { return m_finished; }
    const std::optional<ShareError> &error() const { return m_error; }
    const std::optional<ShareRecord> &record() const { return m_record; }
    const std::optional<UploadProgress> &lastProgress() const { return m_lastProgress; }
    // What the user should hear besides the link, such as a lifetime shorter than asked for;
    // empty when there is nothing to say.
    const QString &notice() const { return m_notice; }

    // For the services.
    void reportProgress(const UploadProgress &progress);
    // Reports the call's upload progress as bytes of the file of `fileSize` bytes: the request's
    // body may be larger than the file (signed chunks, a multipart envelope).
    void followUpload(HTTPCall *call, qint64 fileSize);
    void succeed(std::optional<ShareRecord> record = std::nullopt);
    void fail(const ShareError &error);
    void setNotice(const QString &notice) { m_notice = notice; }
    // Keeps the service (or anything else the work needs) alive until the job ends.
    void keepAlive(std::shared_ptr<const void> owner) { m_owner = std::move(owner); }
    // A step's continuation runs only while the job is still going.
    bool isRunning() const { return !m_finished && !m_ending; }
    template <class F>
    auto guarded(F f)
    {
        return [this, f = std::move(f)](auto &&...args) {
            if (isRunning())
                f(std::forward<decltype(args)>(args)...);
        };
    }

signals:
    void progress(const pondry::UploadProgress &progress);
    void finished();

private:
    void end();

    bool m_finished = false;
    bool m_ending = false;
    std::optional<ShareError> m_error;
    std::optional<ShareRecord> m_record;
    std::optional<UploadProgress> m_lastProgress;
    QString m_notice;
    std::shared_ptr<const void> m_owner;
};

} // namespace pondry
