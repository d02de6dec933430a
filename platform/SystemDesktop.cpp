#include "platform/SystemDesktop.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QThreadPool>

namespace pondry {

namespace {
// A file manager that is started by the call may take a while to claim its name.
constexpr int fileManagerTimeoutMs = 10000;
} // namespace

SystemDesktop &SystemDesktop::shared()
{
    static SystemDesktop desktop;
    return desktop;
}

void SystemDesktop::reveal(const QStringList &paths)
{
    if (paths.isEmpty())
        return;
    QThreadPool::globalInstance()->start([paths] {
        QStringList uris;
        for (const QString &path : paths)
            uris.append(QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded));
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (bus.isConnected()) {
            QDBusMessage call = QDBusMessage::createMethodCall(
                QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
                QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
            call << uris << QString();
            const QDBusMessage reply = bus.call(call, QDBus::Block, fileManagerTimeoutMs);
            if (reply.type() == QDBusMessage::ReplyMessage)
                return;
        }
        QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(paths.first()).absolutePath()));
    });
}

void SystemDesktop::open(const QUrl &url)
{
    QThreadPool::globalInstance()->start([url] { QDesktopServices::openUrl(url); });
}

} // namespace pondry
