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
#include <QThreadPool>

#include <fcntl.h>
#include <unistd.h>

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

// Why xdg-email ended without doing its job. Its exit statuses say it; its messages are not
// used, as they repeat the files.
QString exitReason(const QString &name, QProcess::ExitStatus status, int code)
{
    if (status != QProcess::NormalExit)
        return name + QStringLiteral(" stopped unexpectedly");
    switch (code) {
    case 2:
        return QStringLiteral("the file could not be found");
    case 3:
        return QStringLiteral("no mail program is set up");
    case 4:
        return QStringLiteral("the mail program could not do it");
    default:
        return name + QStringLiteral(" ended with status %1").arg(code);
    }
}

// Starts a tool and watches it until it ends, however long that is: only its exit says whether
// it handed the files over (xdg-email may wait for a mail program that is slow to start, and
// fail after that). Finding the tool reads the disk, so it happens on a pool thread; the process
// is watched on the GUI thread's event loop, which never waits for it.
void startWatched(const QString &name, const QStringList &arguments, Desktop::Done done)
{
    QThreadPool::globalInstance()->start([name, arguments, done] {
        const QString program = QStandardPaths::findExecutable(name);
        if (program.isEmpty()) {
            report(done, name + QStringLiteral(" is not installed"));
            return;
        }
        const QProcessEnvironment environment = Desktop::userEnvironment();
        QCoreApplication *app = QCoreApplication::instance();
        if (!app)
            return;
        QMetaObject::invokeMethod(app, [program, name, arguments, environment, done] {
            // Not parented: a tool still running when Pondry quits (a mail program that xdg-email
            // runs in place) must not be killed with it.
            auto *process = new QProcess;
            process->setProgram(program);
            process->setArguments(arguments);
            process->setProcessEnvironment(environment);
            process->setStandardInputFile(QProcess::nullDevice());
            process->setStandardOutputFile(QProcess::nullDevice());
            process->setStandardErrorFile(QProcess::nullDevice());
            QObject::connect(process, &QProcess::errorOccurred, process, [process, name, done](QProcess::ProcessError e) {
                if (e != QProcess::FailedToStart)
                    return;
                if (done)
                    done(name + QStringLiteral(" could not be started"));
                process->deleteLater();
            });
            QObject::connect(process, &QProcess::finished, process,
                             [process, name, done](int code, QProcess::ExitStatus status) {
                                 if (done)
                                     done(status == QProcess::NormalExit && code == 0 ? QString()
                                                                                      : exitReason(name, status, code));
                                 process->deleteLater();
                             });
            process->start();
        }, Qt::QueuedConnection);
    });
}

// A launch context that gives the application the environment Pondry was started with.
GAppLaunchContext *userLaunchContext()
{
    GAppLaunchContext *context = g_app_launch_context_new();
    for (const QString &name : Desktop::ownVariables())
        g_app_launch_context_unsetenv(context, name.toUtf8().constData());
    return context;
}

// Launches the application with the URIs through GIO, which builds the command from the entry's
// Exec line with the URIs as arguments (no shell) and leaves the application to run on its own.
// Empty on success, else why it could not be started. Blocks for the spawn only; any thread.
QString launch(GAppInfo *info, const QList<QUrl> &urls)
{
    QList<QByteArray> encoded;
    for (const QUrl &url : urls)
        encoded.append(url.toEncoded(QUrl::FullyEncoded));
    GList *uris = nullptr;
    for (const QByteArray &uri : std::as_const(encoded))
        uris = g_list_append(uris, const_cast<char *>(uri.constData()));
    GAppLaunchContext *context = userLaunchContext();
    GError *error = nullptr;
    bool launched = false;
    if (G_IS_DESKTOP_APP_INFO(info)) {
        // Its output goes nowhere rather than into Pondry's own streams, which a caller of
        // Pondry may be reading to their end.
        const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        launched = g_desktop_app_info_launch_uris_as_manager_with_fds(
            G_DESKTOP_APP_INFO(info), uris, context, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, nullptr, null, null,
            null, &error);
        if (null >= 0)
            ::close(null);
    } else {
        launched = g_app_info_launch_uris(info, uris, context, &error);
    }
    QString reason;
    if (!launched) {
        reason = QString::fromUtf8(g_app_info_get_name(info)) + QStringLiteral(" could not be started: ")
            + (error ? QString::fromUtf8(error->message) : QStringLiteral("unknown error"));
    }
    if (error)
        g_error_free(error);
    g_object_unref(context);
    g_list_free(uris);
    return reason;
}

// Opens one URL with the application the user's settings give its type (a link: its scheme),
// the way the file manager does. Empty on success, else the reason. Reads the disk; any thread.
QString openOne(const QUrl &url)
{
    GAppInfo *info = nullptr;
    GError *error = nullptr;
    if (!url.isLocalFile() && !url.scheme().isEmpty())
        info = g_app_info_get_default_for_uri_scheme(url.scheme().toUtf8().constData());
    if (!info) {
        GFile *file = g_file_new_for_uri(url.toEncoded(QUrl::FullyEncoded).constData());
        info = g_file_query_default_handler(file, nullptr, &error);
        g_object_unref(file);
    }
    if (!info) {
        // GIO's own messages repeat the path or link, which is logged by host only.
        const bool missing = error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NOT_FOUND);
        if (error)
            g_error_free(error);
        return missing ? QStringLiteral("the file could not be found")
                       : QStringLiteral("no application is set up to open it");
    }
    const QString reason = launch(info, {url});
    g_object_unref(info);
    return reason;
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

void openAll(const QList<QUrl> &urls, const Desktop::Done &done)
{
    QThreadPool::globalInstance()->start([urls, done] {
        // Each URL with its own application; the first failure is the one told.
        QString first;
        for (const QUrl &url : urls) {
            const QString reason = openOne(url);
            if (first.isEmpty())
                first = reason;
        }
        report(done, first);
    });
}

} // namespace

// Asked of GIO each time rather than kept: GIO keeps its own index of the desktop entries and
// follows changes to the applications folders and mimeapps.list, so an application installed
// while Pondry runs is offered the next time the menu opens, as Open already uses it.
Desktop::TypeApplications SystemDesktop::applicationsForType(const QString &mimeType)
{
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
    return offer;
}

void SystemDesktop::applicationsFor(const QList<QUrl> &urls, ApplicationsDone done)
{
    // MIME sniffing reads the files and GIO reads the desktop entries: both off the GUI thread.
    QThreadPool::globalInstance()->start([urls, done] {
        QList<TypeApplications> offers;
        for (const QUrl &url : urls)
            offers.append(applicationsForType(mimeTypeOf(url)));
        const QList<Application> choices = openWithChoices(offers);
        if (QCoreApplication *app = QCoreApplication::instance(); app && done)
            QMetaObject::invokeMethod(app, [done, choices] { done(choices); }, Qt::QueuedConnection);
    });
}

void SystemDesktop::openWith(const QString &applicationID, const QList<QUrl> &urls, Done done)
{
    QThreadPool::globalInstance()->start([applicationID, urls, done] {
        GDesktopAppInfo *info = g_desktop_app_info_new(applicationID.toUtf8().constData());
        if (!info) {
            report(done, applicationID + QStringLiteral(" is not installed"));
            return;
        }
        // One launch for all the files; an entry that takes one file at a time gets one per file.
        const QString reason = launch(G_APP_INFO(info), urls);
        g_object_unref(info);
        report(done, reason);
    });
}

void SystemDesktop::compose(const Message &message, Done done)
{
    QStringList arguments{QStringLiteral("--utf8"), QStringLiteral("--subject"), message.subject,
                          QStringLiteral("--body"), message.body};
    for (const QString &path : message.attachments)
        arguments << QStringLiteral("--attach") << path;
    arguments << message.to;
    startWatched(QStringLiteral("xdg-email"), arguments, std::move(done));
}

void SystemDesktop::open(const QList<QUrl> &urls, Done done)
{
    openAll(urls, done);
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
        openAll(folders, done);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(fileManagerService, QStringLiteral("/org/freedesktop/FileManager1"),
                                                       QStringLiteral("org.freedesktop.FileManager1"),
                                                       QStringLiteral("ShowItems"));
    call.setArguments({uris, QString()});
    // Asynchronous: a file manager that is slow to start must not hold up the shelf.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, folders, done] {
        watcher->deleteLater();
        if (watcher->isError())
            openAll(folders, done);
        else
            report(done, QString());
    });
}

void SystemDesktop::mail(const QStringList &paths, Done done)
{
    QStringList arguments{QStringLiteral("--utf8")};
    for (const QString &path : paths)
        arguments << QStringLiteral("--attach") << path;
    startWatched(QStringLiteral("xdg-email"), arguments, std::move(done));
}

} // namespace pondry
