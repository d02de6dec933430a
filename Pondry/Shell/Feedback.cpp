/*
 * Sends a feedback mail with a diagnostics archive attached, without blocking the GUI. Control
 * runs from send(), which fills the report and creates a self-deleting Feedback, through start(),
 * which builds the archive on a worker thread, to compose(), which hands the message to the
 * desktop. When composing fails, fallBack() opens a mailto: link and shows the archive. Both
 * endings emit finished, the signal on which send() lets the object go.
 */
#include "Shell/Feedback.h"

#include "Common/AlertPresenter.h"
#include "Common/AppModel.h"
#include "Common/DiagnosticLog.h"
#include "platform/Desktop.h"

#include <QCoreApplication>
#include <QFutureWatcher>
#include <QPointer>
#include <QUrlQuery>
#include <QtConcurrent/QtConcurrentRun>

namespace pondry {

namespace {

void showInFileManager(const QString &path)
{
    Desktop::shared().reveal({path});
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
    , openUrl([](const QUrl &url) {
        // The last way to the mail program: when it fails too, the user writes by hand.
        Desktop::shared().open({url}, AlertPresenter::warnOnFailure(tr("No mail message could be started"), [](const QString &error) {
                                   // Both places are filled by one arg() call, so a "%2" inside
                                   // the error text is not mistaken for the place of the address.
                                   return tr("%1. Please write to %2.").arg(error, address);
                               }));
    })
    , reveal(showInFileManager)
{
}

void Feedback::start(const QString &version, const AppFolders &folders, const DiagnosticReport &report)
{
    const QString text = body(version);
    auto *watcher = new QFutureWatcher<Expected<QString, ArchiveError>>(this);
    // Connected before setFuture(), so that even an archive that is ready at once is noticed. As a
    // child of this object the watcher goes with it, and a result that comes later is dropped.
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
    Desktop::Message message;
    message.to = address;
    message.subject = subject;
    message.body = text;
    if (archive)
        message.attachments.append(*archive);
    // The answer may come after this object is gone; the guarded pointer then reads null and
    // nothing is emitted.
    QPointer<Feedback> self(this);
    Desktop::shared().compose(message, [self, text, archive](const QString &error) {
        if (!self)
            return;
        if (error.isEmpty())
            emit self->finished(true);
        else
            self->fallBack(text, archive);
    });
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
    // The report is filled here, before the worker starts, so the worker thread gets copies and
    // does not read the model.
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
