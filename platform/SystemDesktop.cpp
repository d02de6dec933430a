#include "platform/SystemDesktop.h"

// GIO's headers use "signals" as a member name, which Qt's keywords would turn into a macro.
#pragma push_macro("signals")
#undef signals
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#pragma pop_macro("signals")

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QMetaObject>
#include <QProcess>
#include <QStandardPaths>
#include <QSocketNotifier>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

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

// Why a tool ended without doing its job. The xdg tools' exit statuses say it; their messages
// are not used, as they repeat the file or link (a share link is logged by host only).
QString exitReason(const QString &name, QProcess::ExitStatus status, int code)
{
    if (status != QProcess::NormalExit)
        return name + QStringLiteral(" stopped unexpectedly");
    switch (code) {
    case 2:
        return QStringLiteral("the file could not be found");
    case 3:
        return name == QLatin1String("xdg-email") ? QStringLiteral("no mail program is set up")
                                                  : QStringLiteral("no application is set up to open it");
    case 4:
        return QStringLiteral("the application could not do it");
    default:
        return name + QStringLiteral(" ended with status %1").arg(code);
    }
}

// The outcome of one batch of launches: `done` gets the first failure once every launch has
// either failed, ended or run long enough to count as started.
struct LaunchBatch
{
    Desktop::Done done;
    int pending = 0;
    QString error;

    void settle(const QString &failure)
    {
        if (error.isEmpty())
            error = failure;
        if (--pending == 0 && done)
            done(error);
    }
};

// Starts each command (program name, arguments) and watches it: a tool that fails or ends
// with a non-zero status is reported with the reason; one still running after
// `SystemDesktop::startedAfter` has handed the file over (or is the application itself) and
// counts as started. Finding the tools reads the disk, so it happens on a pool thread; the
// processes are watched on the GUI thread's event loop, which never waits for them.
void startAll(const QList<QPair<QString, QStringList>> &commands, Desktop::Done done)
{
    QThreadPool::globalInstance()->start([commands, done] {
        const QProcessEnvironment environment = Desktop::userEnvironment();
        QList<QPair<QString, QStringList>> found;
        QString missing;
        for (const auto &[name, arguments] : commands) {
            const QString program = QStandardPaths::findExecutable(name);
            if (program.isEmpty()) {
                if (missing.isEmpty())
                    missing = name + QStringLiteral(" is not installed");
                continue;
            }
            found.append({program, arguments});
        }
        QCoreApplication *app = QCoreApplication::instance();
        if (!app)
            return;
        QMetaObject::invokeMethod(app, [found, missing, environment, done] {
            auto batch = std::make_shared<LaunchBatch>();
            batch->done = done;
            batch->error = missing;
            batch->pending = int(found.size()) + 1;
            for (const auto &[program, arguments] : found) {
                const QString name = QFileInfo(program).fileName();
                // Not parented: a tool still running when Pondry quits (an application that
                // xdg-open runs in place) must not be killed with it.
                auto *process = new QProcess;
                auto settled = std::make_shared<bool>(false);
                const auto settle = [batch, settled](const QString &failure) {
                    if (*settled)
                        return;
                    *settled = true;
                    batch->settle(failure);
                };
                process->setProgram(program);
                process->setArguments(arguments);
                process->setProcessEnvironment(environment);
                process->setStandardInputFile(QProcess::nullDevice());
                process->setStandardOutputFile(QProcess::nullDevice());
                process->setStandardErrorFile(QProcess::nullDevice());
                QObject::connect(process, &QProcess::errorOccurred, process, [process, name, settle](QProcess::ProcessError e) {
                    if (e != QProcess::FailedToStart)
                        return;
                    settle(name + QStringLiteral(" could not be started"));
                    process->deleteLater();
                });
                QObject::connect(process, &QProcess::finished, process,
                                 [process, name, settle](int code, QProcess::ExitStatus status) {
                                     settle(status == QProcess::NormalExit && code == 0 ? QString()
                                                                                        : exitReason(name, status, code));
                                     process->deleteLater();
                                 });
                QTimer::singleShot(SystemDesktop::startedAfter, process, [settle] { settle(QString()); });
                process->start();
            }
            batch->settle(QString());
        }, Qt::QueuedConnection);
    });
}

QList<QPair<QString, QStringList>> openCommands(const QList<QUrl> &urls)
{
    QList<QPair<QString, QStringList>> commands;
    for (const QUrl &url : urls)
        commands.append({QStringLiteral("xdg-open"), {url.isLocalFile() ? url.toLocalFile() : url.toString(QUrl::FullyEncoded)}});
    return commands;
}

Desktop::Application applicationOf(GAppInfo *info)
{
    Desktop::Application application;
    application.id = QString::fromUtf8(g_app_info_get_id(info));
    application.name = QString::fromUtf8(g_app_info_get_name(info));
    if (GIcon *icon = g_app_info_get_icon(info)) {
        gchar *text = g_icon_to_string(icon);
        application.icon = QString::fromUtf8(text);
        g_free(text);
    }
    return application;
}

QString mimeTypeOf(const QUrl &url)
{
    static const QMimeDatabase database; // reads are thread-safe
    if (!url.isLocalFile())
        return QStringLiteral("x-scheme-handler/") + url.scheme();
    return database.mimeTypeForFile(url.toLocalFile()).name();
}

} // namespace

Desktop::TypeApplications SystemDesktop::applicationsForType(const QString &mimeType)
{
    {
        const std::lock_guard guard(m_cacheLock);
        if (const auto cached = m_cache.constFind(mimeType); cached != m_cache.cend())
            return *cached;
    }
    TypeApplications offer;
    const QByteArray type = mimeType.toUtf8();
    if (GAppInfo *preferred = g_app_info_get_default_for_type(type.constData(), FALSE)) {
        offer.preferred = applicationOf(preferred);
        g_object_unref(preferred);
    }
    GList *all = g_app_info_get_all_for_type(type.constData());
    for (GList *entry = all; entry; entry = entry->next)
        offer.all.append(applicationOf(G_APP_INFO(entry->data)));
    g_list_free_full(all, g_object_unref);
    const std::lock_guard guard(m_cacheLock);
    m_cache.insert(mimeType, offer);
    return offer;
}

void SystemDesktop::applicationsFor(const QList<QUrl> &urls, ApplicationsDone done)
{
    // MIME sniffing reads the files and GIO reads the desktop entries: both off the GUI thread.
    QThreadPool::globalInstance()->start([this, urls, done] {
        QList<TypeApplications> offers;
        for (const QUrl &url : urls)
            offers.append(applicationsForType(mimeTypeOf(url)));
        const QList<Application> choices = openWithChoices(offers);
        if (QCoreApplication *app = QCoreApplication::instance(); app && done)
            QMetaObject::invokeMethod(app, [done, choices] { done(choices); }, Qt::QueuedConnection);
    });
}

namespace {

void keepPid(GDesktopAppInfo *, GPid pid, gpointer data)
{
    static_cast<QList<qint64> *>(data)->append(qint64(pid));
}

// Watches a child GIO spawned (not reaped by GLib) through a pidfd on the GUI thread: an exit
// with a non-zero status before `startedAfter` is reported; the child is reaped whenever it ends.
void watchChild(qint64 pid, const QString &name, const Desktop::Done &done)
{
    const int fd = int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
    if (fd < 0) {
        // No pidfd (an old kernel): count it as started and reap it off the GUI thread.
        std::thread([pid] { ::waitpid(pid_t(pid), nullptr, 0); }).detach();
        report(done, QString());
        return;
    }
    auto *notifier = new QSocketNotifier(fd, QSocketNotifier::Read);
    auto settled = std::make_shared<bool>(false);
    const auto settle = [done, settled](const QString &error) {
        if (*settled)
            return;
        *settled = true;
        if (done)
            done(error);
    };
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier, fd, pid, name, settle] {
        int status = 0;
        if (::waitpid(pid_t(pid), &status, WNOHANG) == 0)
            return;
        notifier->setEnabled(false);
        ::close(fd);
        notifier->deleteLater();
        if (!WIFEXITED(status))
            settle(exitReason(name, QProcess::CrashExit, 0));
        else
            settle(WEXITSTATUS(status) == 0 ? QString() : exitReason(name, QProcess::NormalExit, WEXITSTATUS(status)));
    });
    QTimer::singleShot(SystemDesktop::startedAfter, notifier, [settle] { settle(QString()); });
}

} // namespace

void SystemDesktop::openWith(const QString &applicationID, const QList<QUrl> &urls, Done done)
{
    QThreadPool::globalInstance()->start([applicationID, urls, done] {
        GDesktopAppInfo *info = g_desktop_app_info_new(applicationID.toUtf8().constData());
        if (!info) {
            report(done, applicationID + QStringLiteral(" is not installed"));
            return;
        }
        QList<QByteArray> encoded;
        GList *uris = nullptr;
        for (const QUrl &url : urls)
            encoded.append(url.toEncoded());
        for (const QByteArray &uri : std::as_const(encoded))
            uris = g_list_append(uris, const_cast<char *>(uri.constData()));
        GAppLaunchContext *context = g_app_launch_context_new();
        for (const QString &name : Desktop::ownVariables())
            g_app_launch_context_unsetenv(context, name.toUtf8().constData());
        GError *error = nullptr;
        QList<qint64> pids;
        // GIO builds the command from the entry's Exec line and the URIs as arguments; no shell.
        // The children are left to us to reap, so that their exit status can be seen.
        const bool launched = g_desktop_app_info_launch_uris_as_manager(
            info, uris, context, GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr, nullptr,
            keepPid, &pids, &error);
        QString message;
        if (!launched) {
            message = applicationID + QStringLiteral(" could not be started: ")
                + (error ? QString::fromUtf8(error->message) : QStringLiteral("unknown error"));
        }
        const QString name = QString::fromUtf8(g_app_info_get_name(G_APP_INFO(info)));
        if (error)
            g_error_free(error);
        g_object_unref(context);
        g_list_free(uris);
        g_object_unref(info);
        QCoreApplication *app = QCoreApplication::instance();
        if (!launched || pids.isEmpty() || !app) {
            // Started through D-Bus activation there is no child to watch.
            report(done, message);
            return;
        }
        QMetaObject::invokeMethod(app, [pids, name, done] {
            // One child per launch; an entry that takes one file at a time gets one per file.
            auto batch = std::make_shared<LaunchBatch>();
            batch->done = done;
            batch->pending = int(pids.size());
            for (const qint64 pid : pids)
                watchChild(pid, name, [batch](const QString &error) { batch->settle(error); });
        }, Qt::QueuedConnection);
    });
}

void SystemDesktop::compose(const Message &message, Done done)
{
    QThreadPool::globalInstance()->start([message, done] {
        const QString mailer = QStandardPaths::findExecutable(QStringLiteral("xdg-email"));
        if (mailer.isEmpty()) {
            report(done, QStringLiteral("xdg-email is not installed"));
            return;
        }
        QStringList arguments{QStringLiteral("--utf8"), QStringLiteral("--subject"), message.subject,
                              QStringLiteral("--body"), message.body};
        for (const QString &path : message.attachments)
            arguments << QStringLiteral("--attach") << path;
        arguments << message.to;
        QProcess process;
        process.setProgram(mailer);
        process.setArguments(arguments);
        process.setProcessEnvironment(Desktop::userEnvironment());
        process.setStandardInputFile(QProcess::nullDevice());
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        process.start();
        if (!process.waitForStarted(-1)) {
            report(done, QStringLiteral("xdg-email could not be started"));
            return;
        }
        // It returns once the mail program has the message: 3 or 4 say there was none to take it.
        process.waitForFinished(-1);
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            report(done, QStringLiteral("xdg-email found no mail program (exit %1)").arg(process.exitCode()));
        else
            report(done, QString());
    });
}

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
