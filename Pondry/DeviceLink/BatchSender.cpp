/*
 * Runs a send as a chain of steps that pass one shared Running along: wait for the device, turn
 * folders into archives, announce the batch, then send file after file. The waits are callbacks
 * from the clock, the zip process and the connection, and each holds the Running, so several sends
 * can be under way at once. The steps leave through finish(), which reports the outcome once.
 */
#include "Pondry/DeviceLink/BatchSender.h"

#include "Pondry/DeviceLink/LinkClock.h"
#include "Pondry/DeviceLink/LinkDevices.h"
#include "Pondry/DeviceLink/LinkConnection.h"
#include "Pondry/DeviceLink/LinkMessage.h"
#include "Pondry/DeviceLink/ResourceName.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>

namespace pondry {

namespace {

using namespace std::chrono_literals;

// Length of one unit of patience: a job with patience 20 waits at most 10 seconds.
constexpr auto sendWait = 500ms;

QString notNearby()
{
    return describe(LinkError::notNearby);
}

} // namespace

// State of one send, owned by whichever callback is pending; when the last one lets go, the work
// folder and its archives go too.
struct BatchSender::Running
{
    Job job;
    std::unique_ptr<QTemporaryDir> workFolder;
    // One entry per path of the job, in the same order: the path itself or the archive made from
    // it.
    QStringList prepared;
    QString batch;
    int next = 0;
    bool finished = false;
};

BatchSender::BatchSender(QObject *owner, LinkClock &clock, Route &route)
    : m_owner(owner)
    , m_clock(clock)
    , m_route(route)
{}

// The first steps run directly, so `done` may be called before send() returns. Negative patience
// counts as none.
void BatchSender::send(Job job)
{
    auto running = std::make_shared<Running>();
    running->job = std::move(job);
    running->job.patience = std::max(0, running->job.patience);
    waitForDevice(running);
}

// Only the first call has an effect. The archives are deleted before `done` runs, so it must not
// rely on them.
void BatchSender::finish(const std::shared_ptr<Running> &job, std::optional<QString> error)
{
    if (job->finished)
        return;
    job->finished = true;
    job->workFolder.reset();
    if (job->job.done)
        job->job.done(std::move(error));
}

// Trust is checked again on each pass. With patience 3 and a device that stays in sight, it
// invites at 0, 500 and 1000 ms, and the pass at 1500 ms settles for whatever connection exists. A
// device that is no longer coming ends the wait early.
void BatchSender::waitForDevice(const std::shared_ptr<Running> &job)
{
    if (!m_route.isTrusted(job->job.to))
        return finish(job, notNearby());
    if (job->job.patience > 0 && m_route.isComing(job->job.to)) {
        m_route.invite();
        --job->job.patience;
        QPointer<QObject> guard(m_owner);
        m_clock.after(sendWait, m_owner, [this, guard, job] {
            if (guard)
                waitForDevice(job);
        });
        return;
    }
    if (!m_route.connectionTo(job->job.to))
        return finish(job, notNearby());
    prepare(job, 0);
}

// Handles one path, then calls itself for the next; a folder resumes from its zip process's
// signal, so one zip runs at a time per send. When no archive can be made, the original path is
// added instead, which keeps count and order intact.
void BatchSender::prepare(const std::shared_ptr<Running> &job, int index)
{
    if (index == job->job.paths.size())
        return announce(job);
    const QString path = job->job.paths[index];
    const QFileInfo info(path);
    if (!info.isDir())
        return job->prepared.append(path), prepare(job, index + 1);
    // Made at the first folder, so a send of plain files creates nothing on disk.
    if (!job->workFolder) {
        job->workFolder = std::make_unique<QTemporaryDir>(QDir(QDir::tempPath()).filePath(QStringLiteral("pondry-send-XXXXXX")));
        if (!job->workFolder->isValid())
            return job->prepared.append(path), prepare(job, index + 1);
    }
    // One folder per entry, so two folders of one name never share an archive.
    const QString folder = job->workFolder->filePath(QString::number(index));
    // A path with a trailing slash has no file name: "/home/me/Photos/" gives "Folder.zip", and
    // zip then packs "./" from inside that folder.
    const QString folderName = info.fileName().isEmpty() ? QStringLiteral("Folder") : info.fileName();
    const QString archive = QDir(folder).filePath(folderName + QStringLiteral(".zip"));
    if (!QDir().mkpath(folder))
        return job->prepared.append(path), prepare(job, index + 1);
    auto *zip = new QProcess(m_owner);
    // Running in the parent folder makes the archive's entries start at the folder's name instead
    // of the full path.
    zip->setWorkingDirectory(info.absoluteDir().path());
    zip->setProgram(QStringLiteral("zip"));
    // "./" keeps a folder named like an option from being read as one.
    zip->setArguments({QStringLiteral("-r"), QStringLiteral("-y"), QStringLiteral("-q"), archive,
                       QStringLiteral("./") + info.fileName()});
    zip->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Shared by both signal handlers below, so one process adds one entry and moves on once.
    auto finished = std::make_shared<bool>(false);
    auto next = [this, job, index, path, archive, zip, finished](bool ok) {
        if (*finished)
            return;
        *finished = true;
        // Deferred because this runs inside a signal of the process itself.
        zip->deleteLater();
        job->prepared.append(ok && QFileInfo(archive).isFile() ? archive : path);
        prepare(job, index + 1);
    };
    QObject::connect(zip, &QProcess::finished, m_owner, [zip, next](int code, QProcess::ExitStatus status) {
        next(status == QProcess::NormalExit && code == 0);
    });
    // A process that fails to start emits no finished signal; after a crash finished still comes,
    // so other errors are left to it.
    QObject::connect(zip, &QProcess::errorOccurred, m_owner, [next](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            next(false);
    });
    zip->start();
}

// Looks the connection up again, since zipping may have taken long. An empty job announces a count
// of 0 and finishes without error.
void BatchSender::announce(const std::shared_ptr<Running> &job)
{
    const auto connection = m_route.connectionTo(job->job.to);
    if (!connection)
        return finish(job, notNearby());
    job->batch = ResourceName::newBatchId();
    LinkMessage message;
    message.t = QStringLiteral("batch");
    message.batch = job->batch;
    message.title = job->job.title;
    message.count = job->prepared.size();
    m_route.sendMessage(*connection, message);
    sendNext(job, connection);
}

// The next file starts only when the callback for this one arrives. The whole batch stays on the
// connection it was announced on.
void BatchSender::sendNext(const std::shared_ptr<Running> &job, const std::shared_ptr<LinkConnection> &connection)
{
    if (job->next == job->prepared.size())
        return finish(job, std::nullopt);
    const QString path = job->prepared[job->next];
    const QString resource = ResourceName{job->batch, job->next, QFileInfo(path).fileName()}.toString();
    const quint64 token = connection->channel->sendResource(path, resource);
    // The connection stores this callback, so a strong pointer here would keep it alive through
    // itself.
    std::weak_ptr<LinkConnection> weak = connection;
    connection->sends.insert(token, [this, job, weak](const QString &error) {
        if (!error.isEmpty())
            return finish(job, error);
        ++job->next;
        // Progress counts files, not bytes: the first of four reports 0.25.
        if (job->job.progress)
            job->job.progress(double(job->next) / double(std::max<qsizetype>(job->prepared.size(), 1)));
        const auto connection = weak.lock();
        if (!connection || !m_route.isOpen(*connection))
            return finish(job, QCoreApplication::translate("DirectLink", "The connection to the device was lost."));
        sendNext(job, connection);
    });
}

} // namespace pondry
