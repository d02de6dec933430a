/*
 * Uses ownership of a session bus name to decide which process is the running instance. A process
 * can claim the name, ask who holds it, or start a program and wait until the name is taken.
 * Owners are identified by process id, which is turned into an executable path through /proc, so
 * this relies on Linux.
 */
#include "Shell/SingleInstance.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QSocketNotifier>
#include <QTimer>

#include <memory>

#include <sys/syscall.h>
#include <unistd.h>

namespace pondry::SingleInstance {

std::optional<Owner> currentOwner(const QDBusConnection &bus)
{
    QDBusConnectionInterface *iface = bus.interface();
    if (!iface)
        return std::nullopt;
    const QDBusReply<bool> registered = iface->isServiceRegistered(serviceName);
    if (!registered.isValid() || !registered.value())
        return std::nullopt;
    Owner owner;
    const QDBusReply<uint> pid = iface->servicePid(serviceName);
    // The owner may leave the bus between the two calls. The result then still holds an Owner,
    // with pid 0 and no executable, so callers must not take a value to mean a known process.
    if (pid.isValid()) {
        owner.pid = pid.value();
        owner.executable = executableOf(owner.pid);
    }
    return owner;
}

QString executableOf(uint pid)
{
    if (pid == 0)
        return {};
    const QFileInfo exe(QStringLiteral("/proc/%1/exe").arg(pid));
    // A program replaced on disk while it runs reads as "<path> (deleted)": not the same file.
    const QString target = exe.symLinkTarget();
    if (target.isEmpty() || !QFileInfo::exists(target))
        return {};
    return QFileInfo(target).canonicalFilePath();
}

QString ownExecutable()
{
    const QString path = executableOf(uint(QCoreApplication::applicationPid()));
    // Falls back to the path Qt reports when /proc gives none, for example after the binary was
    // replaced during the run.
    return path.isEmpty() ? QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath() : path;
}

bool claim(const QDBusConnection &bus)
{
    QDBusConnectionInterface *iface = bus.interface();
    if (!iface)
        return false;
    // Without queueing, a name already held by another process is refused at once, instead of
    // being passed on later when its owner quits.
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
        iface->registerService(serviceName, QDBusConnectionInterface::DontQueueService,
                               QDBusConnectionInterface::DontAllowReplacement);
    return reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered;
}

QString startDetached(const QDBusConnection &bus, const QString &executable, int timeoutMs)
{
    QProcess process;
    process.setProgram(executable);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.setWorkingDirectory(QDir::homePath());
    qint64 pid = 0;
    if (!process.startDetached(&pid))
        return QStringLiteral("Pondry could not be started: %1").arg(process.errorString());

    enum class Outcome { waiting, owned, ended, timedOut };
    Outcome outcome = Outcome::waiting;
    QEventLoop loop;
    const auto finish = [&](Outcome how) {
        // Only the first event decides: a timeout firing after the name was taken must not
        // overwrite the outcome.
        if (outcome == Outcome::waiting) {
            outcome = how;
            loop.quit();
        }
    };
    QDBusServiceWatcher watcher(serviceName, bus, QDBusServiceWatcher::WatchForRegistration);
    QObject::connect(&watcher, &QDBusServiceWatcher::serviceRegistered, &loop, [&] { finish(Outcome::owned); });
    // Told when the program ends before anyone owns the name, rather than waiting it out.
    std::unique_ptr<QSocketNotifier> ended;
    // The descriptor becomes readable when the process ends. If the call fails, as on kernels
    // without it, only the watcher and the timeout end the wait.
    const int pidfd = int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
    if (pidfd >= 0) {
        ended = std::make_unique<QSocketNotifier>(pidfd, QSocketNotifier::Read);
        QObject::connect(ended.get(), &QSocketNotifier::activated, &loop, [&] { finish(Outcome::ended); });
    }
    QTimer::singleShot(timeoutMs, &loop, [&] { finish(Outcome::timedOut); });
    // Checked after the watcher is set up, so a name taken before that point is seen here and one
    // taken later is signalled.
    if (currentOwner(bus))
        outcome = Outcome::owned;
    else
        loop.exec();
    // The notifier goes before its descriptor is closed, so it never watches a closed or reused
    // number.
    ended.reset();
    if (pidfd >= 0)
        ::close(pidfd);

    // It may have handed over to an instance that started meanwhile, and ended.
    if (outcome == Outcome::owned || currentOwner(bus))
        return {};
    if (outcome == Outcome::ended)
        return QStringLiteral("Pondry was started but ended before it could take the request.");
    // Whole seconds only: 60000 reads as 60, and 1500 as 1.
    return QStringLiteral("Pondry was started but did not come up within %1 seconds.").arg(timeoutMs / 1000);
}

} // namespace pondry::SingleInstance
