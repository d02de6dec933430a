#include "Shell/Feedback.h"

#include "Common/AppModel.h"
#include "Common/DiagnosticLog.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QProcess>
#include <QStandardPaths>
#include <QUrlQuery>
#include <QtConcurrent/QtConcurrentRun>

namespace pondry {

namespace {

void showInFileManager(const QString &path)
{
    const QUrl folder = QUrl::fromLocalFile(QFileInfo(path).absolutePath());
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        QDesktopServices::openUrl(folder);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), qApp);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, qApp, [watcher, folder] {
        if (watcher->isError())
            QDesktopServices::openUrl(folder);
        watcher->deleteLater();
    });
}

} // namespace

QString Feedback::body(const QString &version)
{
    return QStringLiteral("Pondry ") + version + QStringLiteral(" feedback\n\n");
}

QUrl Feedback::mailtoUrl(const QString &body)
{
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    url.setPath(address);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("subject"), subject);
    query.addQueryItem(QStringLiteral("body"), body);
    url.setQuery(query);
    return url;
}

Feedback::Feedback(QObject *parent)
    : QObject(parent)
    , openUrl([](const QUrl &url) { QDesktopServices::openUrl(url); })
    , reveal(showInFileManager)
{
}

void Feedback::start(const QString &version, const AppFolders &folders, const DiagnosticReport &report)
{
    const QString text = body(version);
    auto *watcher = new QFutureWatcher<Expected<QString, ArchiveError>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, text] {
        const Expected<QString, ArchiveError> archive = watcher->result();
        watcher->deleteLater();
        if (!archive)
            DiagnosticLog::log(QStringLiteral("feedback sent without diagnostics: ") + archive.error().message,
                               QStringLiteral("share"));
        compose(text, archive ? std::optional<QString>(*archive) : std::nullopt);
    });
    // zip and the file work would otherwise hold up the GUI.
    watcher->setFuture(QtConcurrent::run([folders, report] { return DiagnosticLog::makeArchive(folders, report); }));
}

void Feedback::compose(const QString &text, const std::optional<QString> &archive)
{
    const QString mailer = QStandardPaths::findExecutable(QStringLiteral("xdg-email"));
    if (mailer.isEmpty()) {
        fallBack(text, archive);
        return;
    }
    QStringList arguments{QStringLiteral("--utf8"), QStringLiteral("--subject"), subject,
                          QStringLiteral("--body"), text};
    if (archive)
        arguments << QStringLiteral("--attach") << *archive;
    arguments << address;

    auto *process = new QProcess(this);
    process->setProgram(mailer);
    process->setArguments(arguments);
    process->setStandardInputFile(QProcess::nullDevice());
    connect(process, &QProcess::finished, this, [this, process, text, archive](int code, QProcess::ExitStatus status) {
        process->deleteLater();
        // xdg-email says 3 or 4 when no mail program could take the message.
        if (status == QProcess::NormalExit && code == 0)
            emit finished(true);
        else
            fallBack(text, archive);
    });
    connect(process, &QProcess::errorOccurred, this, [this, process, text, archive](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        process->deleteLater();
        fallBack(text, archive);
    });
    process->start();
}

void Feedback::fallBack(const QString &text, const std::optional<QString> &archive)
{
    if (openUrl)
        openUrl(mailtoUrl(text));
    if (archive && reveal)
        reveal(*archive);
    emit finished(false);
}

void Feedback::send(AppModel &model)
{
    const AppSettings &settings = model.settings();
    DiagnosticReport report;
    report.version = model.version();
    report.openShelves = model.library().open.size();
    report.shakeEnabled = settings.shakeEnabled;
    report.notchDrop = settings.notchDrop;
    report.linkService = settings.linkService;

    auto *feedback = new Feedback(qApp);
    connect(feedback, &Feedback::finished, feedback, &QObject::deleteLater);
    feedback->start(model.version(), model.folders(), report);
}

void Feedback::send()
{
    send(AppModel::shared());
}

} // namespace pondry
