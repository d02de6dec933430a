/*
 * Shares items by placing a copy in a Pondry folder inside the drive folder and asking a publisher
 * for a link to it until one comes or the attempts run out. An upload goes through validation,
 * then an archive unless there is exactly one item, then the copy and publish(). Validation and
 * copying run on worker threads and come back to the job through watchers. The path of the copy
 * becomes the record's remoteID, by which deleteUpload() finds it again.
 */
#include "PondryServices/ICloudService.h"

#include "PondryServices/ShareValidation.h"
#include "actions/FileOperations.h"
#include "model/FileSize.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QTimer>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

namespace pondry {

ICloudService::Platform ICloudService::systemPlatform()
{
    Platform p;
    p.driveFolder = [] { return std::optional<QString>(); };
    p.wait = [](int ms, QObject *context, std::function<void()> then) { QTimer::singleShot(ms, context, std::move(then)); };
    return p;
}

ICloudService::ICloudService(QString scratch, Platform platform) : m_scratch(std::move(scratch)), m_platform(std::move(platform))
{
    // publish() calls wait without checking it, and an empty std::function would throw. The folder
    // and publisher may stay empty because they are tested before use.
    if (!m_platform.wait)
        m_platform.wait = systemPlatform().wait;
}

ShareCapabilities ICloudService::capabilities() const
{
    ShareCapabilities c;
    c.linkTypes = {LinkType::page};
    c.expiration = true;
    c.zip = true;
    return c;
}

std::optional<QString> ICloudService::driveFolder() const
{
    const auto folder = m_platform.driveFolder ? m_platform.driveFolder() : std::nullopt;
    // A folder that is named but not on disk counts as no drive at all, so isConfigured(),
    // upload() and deleteUpload() agree.
    if (!folder || !QFileInfo::exists(*folder))
        return std::nullopt;
    return folder;
}

QString ICloudService::productFolder(const QString &drive) const
{
    return QDir::cleanPath(QDir(drive).filePath(QStringLiteral("Pondry")));
}

ShareJob *ICloudService::upload(const QStringList &items, const ShareOptions &options)
{
    auto *job = new ShareJob;
    job->keepAlive(shared_from_this());
    // Starts from the event loop, so the caller holds the job and can connect to it before the
    // first outcome. shared_from_this() needs the service to be owned by a shared_ptr.
    QTimer::singleShot(0, job, job->guarded([this, job, items, options] {
        const auto drive = driveFolder();
        if (!drive)
            return job->fail(ShareError::notConfigured(name()));
        const QString product = productFolder(*drive);
        auto *check = new QFutureWatcher<std::optional<ShareError>>(job);
        QObject::connect(check, &QFutureWatcherBase::finished, job, job->guarded([=, this] {
            check->deleteLater();
            if (const auto error = check->result())
                return job->fail(*error);
            const auto copy = [=, this](const QString &source) {
                auto *copying = new QFutureWatcher<Expected<QString, ShareError>>(job);
                QObject::connect(copying, &QFutureWatcherBase::finished, job, job->guarded([=, this] {
                    copying->deleteLater();
                    const auto copied = copying->result();
                    if (!copied)
                        return job->fail(copied.error());
                    job->reportProgress({UploadProgress::Phase::uploading, 0, FileSize::bytesOfPath(copied.value())});
                    // All attempts share this one expiration, so a lifetime set by the publisher
                    // in one try is seen by the next and reaches the record.
                    publish(job, copied.value(), options, 1, std::make_shared<std::optional<QDateTime>>());
                }));
                copying->setFuture(QtConcurrent::run([source, product]() -> Expected<QString, ShareError> {
                    if (!QDir().mkpath(product))
                        return ShareError::other(QStringLiteral("Couldn't create the Pondry folder in iCloud Drive."));
                    // Always a copy of our own, even of an item already in the folder: deleting
                    // the upload removes it, and must never remove the user's file.
                    const auto copied = FileOperations::copyToFreeNameNow(source, product);
                    if (!copied)
                        return ShareError::other(copied.error().errorDescription());
                    return copied.value();
                }));
            };
            if (items.size() == 1)
                return copy(items.first());
            const QString staging = QDir(m_scratch).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
            m_compress(items, staging, job, job->guarded([copy, job](const Expected<QString, ShareError> &archive) {
                if (!archive)
                    return job->fail(archive.error());
                copy(archive.value());
            }));
        }));
        check->setFuture(QtConcurrent::run(ShareValidation::validate, items, options, capabilities(), name()));
    }));
    return job;
}

void ICloudService::publish(ShareJob *job, const QString &destination, const ShareOptions &options, int attempt,
                            std::shared_ptr<std::optional<QDateTime>> expiration)
{
    const auto link = m_platform.publisher ? m_platform.publisher->publish(destination, *expiration) : std::nullopt;
    if (link) {
        job->reportProgress({UploadProgress::Phase::done, 1, 1});
        ShareRecord r = newRecord(options.title, destination, *link, QDateTime::currentDateTimeUtc());
        r.expiresAt = *expiration;
        r.remoteID = destination;
        return job->succeed(r);
    }
    m_platform.wait(1000, job, job->guarded([=, this] {
        // The limit is tested after the wait: attempt 1 runs at once, attempt 30 after 29 waits,
        // and failure follows one more, about 30 seconds in total with the default wait.
        if (attempt >= publishAttempts) {
            return job->fail(ShareError::other(QStringLiteral(
                "iCloud did not return a public link. Make sure iCloud Drive is turned on and Pondry is allowed to use it.")));
        }
        publish(job, destination, options, attempt + 1, expiration);
    }));
}

ShareJob *ICloudService::deleteUpload(const ShareRecord &record)
{
    auto *job = new ShareJob;
    job->keepAlive(shared_from_this());
    QTimer::singleShot(0, job, job->guarded([this, job, record] {
        if (!record.remoteID)
            return job->succeed();
        const auto drive = driveFolder();
        // Without the drive the copy cannot be reached: saying it is gone would leave a
        // working link behind the user's back.
        if (!drive)
            return job->fail(ShareError::other(
                QStringLiteral("The files were not removed: iCloud Drive isn't available on this computer.")));
        const QString product = productFolder(*drive);
        // Resolves dots in the text first: /d/Pondry/../x becomes /d/x, whose parent /d is refused
        // below.
        const QFileInfo target(QDir::cleanPath(*record.remoteID));
        // Only what this service put there: a path from a tampered history must not reach
        // anything outside the product folder, also not through a linked parent folder.
        const QString parent = QFileInfo(target.absolutePath()).canonicalFilePath();
        const QString root = QFileInfo(product).canonicalFilePath();
        // The added slash keeps /d/Pondry2 from passing as /d/Pondry. Comparing the parent rather
        // than the target also rules out the product folder itself. canonicalFilePath() is empty
        // for a path that does not exist, so a missing product folder ends here too, as a success
        // with nothing removed.
        if (!target.isAbsolute() || root.isEmpty() || (parent != root && !parent.startsWith(root + u'/')))
            return job->succeed();
        // A link to a folder is removed as a file; going through it would empty the folder it
        // points to.
        if (target.isDir() && !target.isSymLink())
            QDir(target.absoluteFilePath()).removeRecursively();
        else
            QFile::remove(target.absoluteFilePath());
        // A new QFileInfo, since target may hold cached answers from before the removal. The disk
        // decides, not the return values, so a copy that was already gone counts as removed.
        // exists() is false for a dangling link, hence the second test.
        const QFileInfo after(target.absoluteFilePath());
        if (after.exists() || after.isSymLink())
            return job->fail(ShareError::other(
                QStringLiteral("The files were not removed: “%1” could not be deleted from iCloud Drive.")
                    .arg(target.fileName())));
        job->succeed();
    }));
    return job;
}

} // namespace pondry
