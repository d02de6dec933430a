#include "platform/SystemDesktop.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QFileInfo>
#include <QMetaObject>
#include <QProcess>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

namespace pondry {

namespace {

void report(const Desktop::Done &done, const QString &error)
{
    if (!done)
        return;
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    QMetaObject::invokeMethod(app, [done, error] { done(error); }, Qt::QueuedConnection);
}

// Starts each command (program name, arguments) detached; the first failure is the error.
void startAll(const QList<QPair<QString, QStringList>> &commands, Desktop::Done done)
{
    // Finding the tool and forking read the disk; none of it belongs on the GUI thread.
    QThreadPool::globalInstance()->start([commands, done] {
        const QProcessEnvironment environment = Desktop::userEnvironment();
        QString error;
        for (const auto &[name, arguments] : commands) {
            const QString program = QStandardPaths::findExecutable(name);
            if (program.isEmpty()) {
                if (error.isEmpty())
                    error = name + QStringLiteral(" is not installed");
                continue;
            }
            QProcess process;
            process.setProgram(program);
            process.setArguments(arguments);
            process.setProcessEnvironment(environment);
            process.setStandardInputFile(QProcess::nullDevice());
            process.setStandardOutputFile(QProcess::nullDevice());
            process.setStandardErrorFile(QProcess::nullDevice());
            if (!process.startDetached() && error.isEmpty())
                error = name + QStringLiteral(" could not be started");
        }
        report(done, error);
    });
}

QList<QPair<QString, QStringList>> openCommands(const QList<QUrl> &urls)
{
    QList<QPair<QString, QStringList>> commands;
    for (const QUrl &url : urls)
        commands.append({QStringLiteral("xdg-open"), {url.isLocalFile() ? url.toLocalFile() : url.toString()}});
    return commands;
}

} // namespace

void SystemDesktop::open(const QList<QUrl> &urls, Done done)
{
    startAll(openCommands(urls), std::move(done));
}

void SystemDesktop::reveal(const QStringList &paths, Done done)
{
    QList<QUrl> folders;
    QStringList uris;
    for (const QString &path : paths) {
        uris.append(QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded));
        const QUrl folder = QUrl::fromLocalFile(QFileInfo(path).absolutePath());
        if (!folders.contains(folder))
            folders.append(folder);
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        startAll(openCommands(folders), std::move(done));
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call.setArguments({uris, QString()});
    // Asynchronous: a file manager that is slow to start must not hold up the shelf.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, folders, done] {
        watcher->deleteLater();
        if (watcher->isError())
            startAll(openCommands(folders), done);
        else
            report(done, QString());
    });
}

void SystemDesktop::mail(const QStringList &paths, Done done)
{
    QStringList arguments{QStringLiteral("--utf8")};
    for (const QString &path : paths)
        arguments << QStringLiteral("--attach") << path;
    startAll({{QStringLiteral("xdg-email"), arguments}}, std::move(done));
}

} // namespace pondry
