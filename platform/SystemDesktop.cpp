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
        // GIO builds the command from the entry's Exec line and the URIs as arguments; no shell.
        const bool launched = g_app_info_launch_uris(G_APP_INFO(info), uris, context, &error);
        QString message;
        if (!launched) {
            message = applicationID + QStringLiteral(" could not be started: ")
                + (error ? QString::fromUtf8(error->message) : QStringLiteral("unknown error"));
        }
        if (error)
            g_error_free(error);
        g_object_unref(context);
        g_list_free(uris);
        g_object_unref(info);
        report(done, message);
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
