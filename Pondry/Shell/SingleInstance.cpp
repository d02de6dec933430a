#include "Shell/SingleInstance.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QFileInfo>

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
    return path.isEmpty() ? QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath() : path;
}

bool claim(const QDBusConnection &bus)
{
    QDBusConnectionInterface *iface = bus.interface();
    if (!iface)
        return false;
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
        iface->registerService(serviceName, QDBusConnectionInterface::DontQueueService,
                               QDBusConnectionInterface::DontAllowReplacement);
    return reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered;
}

} // namespace pondry::SingleInstance
