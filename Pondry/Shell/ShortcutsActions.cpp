/*
 * Turns requests from other programs into work on shelves, the clipboard and the link service.
 * Quick actions return their RequestResult at once; pasting and link creation report through a
 * callback, because they wait for an import, a sign-in check, a dialog or an upload. Preconditions
 * are tested before anything is changed, and a failure carries a sentence the caller can show. The
 * shelf coordinator may be null, so each path that needs it tests for it first.
 */
#include "Shell/ShortcutsActions.h"

#include "Common/AlertPresenter.h"
#include "Common/AppModel.h"
#include "Common/IncomingFiles.h"
#include "Common/PasteboardImportInterface.h"
#include "Sharing/ServiceRegistryInterface.h"
#include "Common/ShelfCoordinatorInterface.h"
#include "Common/ShellServices.h"
#include "PondryServices/ShareService.h"
#include "PondryServices/WhenReady.h"
#include "model/FileBookmark.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>

namespace pondry {

QString ShortcutsActions::message(IntentError error)
{
    // Without a default case, a compiler that checks enum switches can point out an enumerator
    // that has no text yet. The empty return below serves only values outside the enumeration.
    switch (error) {
    case IntentError::noLinkService:
        return QStringLiteral("Choose a link service first: Pondry Settings › Links.");
    case IntentError::noShelf:
        return QStringLiteral("There is no visible shelf.");
    case IntentError::noRecent:
        return QStringLiteral("No closed shelf to bring back.");
    case IntentError::cannotReopen:
        return QStringLiteral("This shelf can't be reopened. Its files were moved or deleted, or Pondry can no longer reach them.");
    case IntentError::noShelves:
        return ShellServices::noShelvesMessage();
    }
    return {};
}

ShortcutsActions::ShortcutsActions(AppModel &model, ShellServices &services, AlertPresenter &alerts)
    : m_model(model)
    , m_services(services)
    , m_alerts(alerts)
{
}

RequestResult ShortcutsActions::putFilesOnShelf(const QStringList &files, bool newShelf)
{
    const QList<ShelfItem> items = IncomingFiles::items(files);
    // Fails only when no path was usable: with two paths of which one is missing, the other still
    // lands and the request succeeds.
    if (items.isEmpty())
        return RequestResult::failure(IncomingFiles::refusal(files));
    if (!m_services.coordinator)
        return RequestResult::failure(message(IntentError::noShelves));
    m_services.coordinator->addIncoming(items, newShelf);
    return {};
}

// Runs in stages: check the arguments, resolve the files, wait for the sign-in answer, ask for
// consent unless trusted, then upload. Each stage that fails calls done and returns, so a later
// stage can rely on what the earlier ones established.
void ShortcutsActions::createShareLink(const QStringList &files, const QString &linkTitle, const QString &linkType,
                                       const QString &expiration, bool copyLink, bool trusted,
                                       std::function<void(const RequestResult &)> done)
{
    const QString serviceID = m_model.settings().linkService;
    const std::shared_ptr<ShareService> service =
        m_services.serviceRegistry ? m_services.serviceRegistry->service(serviceID) : nullptr;
    if (!service)
        return done(RequestResult::failure(message(IntentError::noLinkService)));

    // Both option texts must parse before any file is looked at; an unknown word is refused rather
    // than replaced by a default, which could give the link a reach or lifetime nobody asked for.
    const auto type = json::fromString<LinkType>(linkType);
    if (!type)
        return done(RequestResult::failure(QStringLiteral("“%1” is not a link type.").arg(linkType)));
    const auto expiry = json::fromString<ExpirationOption>(expiration);
    if (!expiry)
        return done(RequestResult::failure(QStringLiteral("“%1” is not a link expiration.").arg(expiration)));

    // Every file must be there to upload: sharing a part of what was asked for, or nothing at
    // all, would hand out a link that is not what the caller meant.
    if (files.isEmpty())
        return done(RequestResult::failure(QStringLiteral("Choose at least one file to share.")));
    // Links are resolved first: the dialog names what is really uploaded, never a link's name.
    QList<FileBookmark> resolved;
    QStringList names;
    for (const QString &file : files) {
        const QString path = file.startsWith(QLatin1String("file:")) ? QUrl(file).toLocalFile() : file;
        // Follows symbolic links to the end and gives an empty string when the target does not
        // exist. A link /tmp/note pointing to /home/u/plan.pdf is therefore shown in the dialog as
        // plan.pdf.
        const QString target = QFileInfo(path).canonicalFilePath();
        const auto identity = FileBookmark::ofPath(target);
        if (!IncomingFiles::isAcceptable(path) || !QFileInfo(target).isReadable() || !identity)
            return done(RequestResult::failure(
                QStringLiteral("“%1” can't be shared: it is not a file or folder Pondry can read.").arg(path)));
        // Keeps the identity along with the path, so that the upload step can tell whether the
        // path still leads to the same file.
        resolved.append(*identity);
        names.append(QFileInfo(target).fileName());
    }

    // Whether the service is signed in may take the keyring a while to say: the rest follows
    // its answer.
    whenReady(service->isConfigured(), &m_model, [=, this](bool configured) {
        if (!configured)
            return done(RequestResult::failure(message(IntentError::noLinkService)));
        ShareOptions options;
        options.linkType = *type;
        options.expiration = *expiry;
        options.title = linkTitle;
        // The upload closure holds this shared pointer, which keeps the service alive while the
        // dialog waits for an answer.
        std::shared_ptr<ShareService> uploader = service;
        // The upload may outlast the model. The pointer then reads as null and the record is not
        // stored, but the caller still gets its link.
        QPointer<AppModel> model(&m_model);
        auto upload = [uploader, resolved, options, model, copyLink, done] {
            // The consent covered these very files: one swapped for another (or for a link) while
            // the dialog showed is not uploaded.
            QStringList paths;
            for (const FileBookmark &file : resolved) {
                // A file that has vanished fails here too, because an empty result differs from
                // any stored identity. All files are compared before upload() is called, so a
                // change in the last one stops the whole upload.
                if (FileBookmark::ofPath(file.path) != file)
                    return done(RequestResult::failure(
                        QStringLiteral("“%1” changed before the upload began; nothing was uploaded.").arg(file.path)));
                paths.append(file.path);
            }
            QPointer<ShareJob> job = uploader->upload(paths, options);
            // With the job as context, the connection ends when the job is destroyed.
            QObject::connect(job, &ShareJob::finished, job, [job, model, copyLink, done] {
                if (job->error())
                    return done(RequestResult::failure(job->error()->errorDescription()));
                if (!job->record())
                    return done(RequestResult::failure(QStringLiteral("The service gave no link.")));
                const ShareRecord record = *job->record();
                if (model)
                    model->addShare(record);
                // The percent-encoded form is used for both the clipboard and the answer, so a
                // link with spaces or non-ASCII letters stays in one piece when pasted.
                const QString link = QString::fromUtf8(record.url.toEncoded());
                if (copyLink)
                    QGuiApplication::clipboard()->setText(link);
                RequestResult ok;
                ok.link = link;
                ok.notice = job->notice();
                done(ok);
            });
        };
        // Skips only the question; the file checks before it and the identity check inside the
        // closure still apply.
        if (trusted)
            return upload();

        QStringList quoted;
        for (const QString &name : names)
            quoted.append(QStringLiteral("“%1”").arg(name));
        // The two-argument form of arg() fills both places in one pass, so a file named "%2.txt"
        // is shown as it is and does not swallow the service's name. Files a.png and b.txt appear
        // as “a.png”, “b.txt”.
        m_alerts.show({QStringLiteral("Create a share link?"),
                       QStringLiteral("Another program asks Pondry to upload %1 to %2 and make a link to it that anyone "
                                      "with the link can open.")
                           .arg(quoted.join(QStringLiteral(", ")), service->name()),
                       {QStringLiteral("Upload"), QStringLiteral("Cancel")},
                       Alert::Style::warning},
                      [upload, done](int answer) {
                          // Zero is the position of "Upload" in the button list above, so
                          // reordering the buttons means changing this test. Any other answer
                          // counts as a refusal.
                          if (answer != 0)
                              return done(RequestResult::failure(QStringLiteral("The upload was cancelled.")));
                          upload();
                      });
    });
}

RequestResult ShortcutsActions::takeFilesFromShelf(bool closeShelf)
{
    // A missing coordinator and a coordinator without a front shelf give the same answer: there is
    // no shelf to take from.
    const auto id = m_services.coordinator ? m_services.coordinator->frontmostShelfID() : std::nullopt;
    if (!id)
        return RequestResult::failure(message(IntentError::noShelf));
    const auto shelf = m_model.library().shelf(*id);
    if (!shelf)
        return RequestResult::failure(message(IntentError::noShelf));
    RequestResult result;
    for (const ShelfItem &item : shelf->items)
        result.files.append(item.url.toLocalFile());
    // The paths are collected before closing, while the shelf is still in place. An id exists only
    // if there was a coordinator, so the pointer needs no second test here.
    if (closeShelf)
        m_services.coordinator->close(*id, false);
    return result;
}

RequestResult ShortcutsActions::newShelf()
{
    if (!m_services.coordinator)
        return RequestResult::failure(message(IntentError::noShelves));
    m_services.coordinator->newShelf({});
    return {};
}

void ShortcutsActions::pasteIntoNewShelf(std::function<void(const RequestResult &)> done)
{
    // Fails before the clipboard is touched; the static method tests again once the items arrive,
    // since the coordinator may have gone by then.
    if (!m_services.coordinator)
        return done(RequestResult::failure(message(IntentError::noShelves)));
    pasteIntoNewShelfLater(m_services, m_model, std::move(done));
}

void ShortcutsActions::pasteIntoNewShelfLater(ShellServices &services, AppModel &model,
                                              std::function<void(const RequestResult &)> done)
{
    // The services and the model live as long as the program: only the coordinator is looked
    // up again when the items arrive.
    const auto land = [&services, &model, done = std::move(done)](const PasteboardImportInterface::Imported &imported) {
        // Callers may leave out done, and calling an empty std::function throws, so every answer
        // below goes through this wrapper.
        const auto answer = [&done](const RequestResult &result) {
            if (done)
                done(result);
        };
        const std::optional<StorageError> &lost = imported.notWritten;
        // Named by its kind: the file's name is the start of what was copied.
        const QString what = lost ? PasteboardImportInterface::describe(*lost, QStringLiteral("copied")) : QString();
        if (imported.items.isEmpty() && lost) {
            // An empty shelf would pass for "nothing usable on the clipboard" while what was
            // copied is lost.
            model.tellNotSaved(what, lost->message, AppModel::NotSaved::nothingAdded);
            return answer(RequestResult::failure(
                QStringLiteral("Pondry could not save %1: %2. Nothing was pasted.").arg(what, lost->message)));
        }
        // Has to come before the beep: an unreadable picture also leaves the item list empty and
        // would otherwise open an empty shelf.
        if (imported.items.isEmpty() && imported.unreadable) {
            // A picture was there and was lost on the way: not an empty clipboard.
            const QString why = *imported.unreadable;
            Alert alert;
            alert.style = Alert::Style::warning;
            alert.message = QObject::tr("Pondry could not read the picture on the clipboard.");
            alert.informativeText = QObject::tr("The app that copied it offers a picture, but %1. Nothing was pasted.").arg(why);
            alert.buttons = {QObject::tr("OK")};
            // Uses the shared presenter because this method is static and has no m_alerts.
            AlertPresenter::shared().show(alert, [](int) {});
            return answer(RequestResult::failure(
                QStringLiteral("Pondry could not read the picture on the clipboard: %1. Nothing was pasted.").arg(why)));
        }
        // Reached with no items only when nothing was lost or unreadable. The beep does not end
        // the request: an empty shelf opens below and the answer is a success.
        if (imported.items.isEmpty() && services.beep)
            services.beep();
        ShelfCoordinatorInterface *coordinator = services.coordinator;
        if (!coordinator)
            return answer(RequestResult::failure(message(IntentError::noShelves)));
        const QUuid shelf = coordinator->newShelf(imported.items);
        if (!imported.namingNoFile.isEmpty())
            coordinator->notify(shelf, PasteboardImportInterface::namingNoFileMessage(imported.namingNoFile));
        // A failure here does not mean that no shelf was opened: if two of three items were
        // written, the shelf holds those two and the caller hears about the loss.
        if (lost) {
            // The shelf holds what was written; what the disk had no room for is told.
            model.tellNotSaved(what, lost->message, AppModel::NotSaved::restAdded);
            return answer(RequestResult::failure(
                QStringLiteral("Pondry could not save %1: %2. The rest was pasted.").arg(what, lost->message)));
        }
        answer({});
    };
    // Without an importer the request takes the same path as an empty clipboard: a beep and an
    // empty shelf.
    PasteboardImportInterface *import = services.pasteboardImport;
    if (!import)
        return land({});
    import->importLater(PasteboardImportInterface::copyOf(QGuiApplication::clipboard()->mimeData()), model,
                        QCoreApplication::instance(), land);
}

RequestResult ShortcutsActions::bringBackLastShelf()
{
    // Tested first, so that having nothing to bring back is told apart from a recent shelf that
    // could not be reopened.
    if (m_model.library().recent.isEmpty())
        return RequestResult::failure(message(IntentError::noRecent));
    // The coordinator tells the user why; the caller still has to learn that nothing came back.
    if (!m_services.coordinator || !m_services.coordinator->reopenLastClosed())
        return RequestResult::failure(message(IntentError::cannotReopen));
    return {};
}

} // namespace pondry
