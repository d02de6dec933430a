/*
 * Carries out an action on a list of shelf items: perform() maps the action to code that uses the
 * clipboard, the desktop, dialogs, the library or the view model's share flow. Direct edits to a
 * shelf go through changeLibrary(), which changes a copy of the library and sets it on the app
 * model. Copying, moving and compressing finish in continuations bound to the model, so their
 * results reach the library even when the shelf's view model has gone. Code that resumes after a
 * wait therefore checks a weak pointer before it shows a notice.
 */
#include "Actions/ShelfActions.h"

#include "Actions/ActionDialogs.h"
#include "Shelves/ShelfWindowActions.h"

#include "Common/AlertPresenter.h"
#include "Common/AppModel.h"
#include "Common/DeviceSyncInterface.h"
#include "Common/DiagnosticLog.h"
#include "Common/MenuText.h"
#include "Common/PasteboardImportInterface.h"
#include "Common/ShelfCoordinatorInterface.h"
#include "Sharing/ServiceRegistryInterface.h"
#include "Common/ShellServices.h"
#include "Shelves/ShelfViewModel.h"
#include "Shelves/ShelfWindowHost.h"
#include "actions/ActionCatalog.h"
#include "actions/ActionWorkers.h"
#include "actions/FileOperations.h"
#include "model/FileBookmark.h"
#include "model/ShelfLibrary.h"
#include "platform/Desktop.h"
#include "storage/AppFolders.h"

#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QSet>

namespace pondry {

namespace {

// Gives one path per item in the same order, which copyOrMove() depends on when it matches results
// to items by index. A URL that is not a local file gives an empty string and still takes its
// place.
QStringList pathsOf(const QList<ShelfItem> &items)
{
    QStringList paths;
    for (const ShelfItem &item : items)
        paths.append(item.url.toLocalFile());
    return paths;
}

// Edits a copy and sets it in one step, so the model gets a single new library however many edits
// `change` makes. `change` must work on the library it is given: anything it set on the model
// itself would be overwritten by the copy.
template <class Change>
void changeLibrary(AppModel &model, Change change)
{
    ShelfLibrary library = model.library();
    change(library);
    model.setLibrary(library);
}

// Points the shelf's item at the file's new place, with a bookmark of the file now there: an
// old bookmark would resolve by its old path to whatever file takes that name next.
void repoint(ShelfLibrary &library, const QUuid &shelfID, const QUuid &itemID, const QString &path)
{
    const QUrl url = QUrl::fromLocalFile(path);
    // Stays unset when no identity can be had for the file; the item gets its new URL either way.
    std::optional<QByteArray> bookmark;
    if (const auto identity = FileBookmark::ofUrl(url))
        bookmark = identity->toData();
    library.relinkItem(itemID, shelfID, url, bookmark);
}

// New files for a shelf: through its window, which reports duplicates and failures, else
// straight into the library when the window has gone in the meantime.
void addToShelf(AppModel &model, const QUuid &shelfID, const QPointer<ShelfViewModel> &vm, const QList<ShelfItem> &items)
{
    if (vm && vm->host()) {
        vm->host()->addItems(items);
        return;
    }
    // There is no window left to report duplicates to, so the result of add() is dropped on
    // purpose.
    changeLibrary(model, [&](ShelfLibrary &library) { (void)library.add(items, shelfID); });
}

QString quoted(const QString &name)
{
    return QStringLiteral("“") + name + QStringLiteral("”");
}

void copyToClipboard(const QList<ShelfItem> &items, ShelfViewModel &vm)
{
    QList<QUrl> urls;
    // The format is the word “copy” and then one encoded URL per line, with no line break at the
    // end, so two files make three lines. The encoding matters because a raw line break in a file
    // name would look like another entry.
    QByteArray gnome = "copy";
    for (const ShelfItem &item : items) {
        urls.append(item.url);
        gnome += '\n' + item.url.toEncoded();
    }
    auto *data = new QMimeData;
    data->setUrls(urls);
    // File managers paste files only from their own format.
    data->setData(QStringLiteral("x-special/gnome-copied-files"), gnome);
    // The clipboard takes ownership of `data`, so it must be complete by now and must not be
    // deleted here.
    QGuiApplication::clipboard()->setMimeData(data);
    if (items.size() == 1)
        vm.notify(QObject::tr("Copied ") + items.constFirst().fileName());
    else
        vm.notify(QObject::tr("Copied %1 items").arg(items.size()));
}

void copyPathsToClipboard(const QList<ShelfItem> &items, ShelfViewModel &vm)
{
    // One path per line in item order, with no line break after the last.
    QGuiApplication::clipboard()->setText(pathsOf(items).join(QLatin1Char('\n')));
    vm.notify(QObject::tr("Paths copied"));
}

void addFromClipboard(ShelfViewModel &vm)
{
    PasteboardImportInterface *importer = ShellServices::shared().pasteboardImport;
    if (!importer) {
        vm.notify(QObject::tr("The clipboard has no files or text."));
        return;
    }
    // A copy, so the clipboard may change while the files are written off the GUI thread.
    const std::shared_ptr<QMimeData> content =
        PasteboardImportInterface::copyOf(QGuiApplication::clipboard()->mimeData());
    // Runs only while the view model lives.
    const bool tooLarge = PasteboardImportInterface::offersTextBeyondLimit(*content);
    // Capturing `vm` by reference is allowed only because it is also passed as the context that
    // ties the callback to its lifetime. Without that, the callback would need a weak pointer like
    // those used elsewhere here.
    importer->importLater(content, vm.model(), &vm, [&vm, tooLarge](const PasteboardImportInterface::Imported &imported) {
        // A reference into `imported`, which tellLost captures in turn. tellLost can therefore be
        // used only inside this callback, and only when `lost` holds a value, since it
        // dereferences it.
        const std::optional<StorageError> &lost = imported.notWritten;
        // What the disk had no room for is told as such, not as an empty clipboard.
        const auto tellLost = [&vm, &lost](AppModel::NotSaved outcome) {
            vm.model().tellNotSaved(PasteboardImportInterface::describe(*lost, QStringLiteral("copied")), lost->message,
                                    outcome);
        };
        // File URLs that name no file, and a picture that was offered but could not be read, are
        // said for what they are, not as an empty clipboard.
        const QString leftOut = imported.namingNoFile.isEmpty()
                                    ? QString()
                                    : PasteboardImportInterface::namingNoFileMessage(imported.namingNoFile);
        // With nothing to add, one message is chosen in this order: a failed write, URLs that name
        // no file, an unreadable picture, text over the limit, and last an empty clipboard. A
        // later case is told only if the earlier ones don't apply.
        if (imported.items.isEmpty()) {
            if (lost)
                return tellLost(AppModel::NotSaved::nothingAdded);
            if (!leftOut.isEmpty())
                vm.notify(leftOut);
            else if (imported.unreadable)
                vm.notify(QObject::tr("The picture on the clipboard can't be added: %1.").arg(*imported.unreadable));
            else
                vm.notify(tooLarge ? ShelfViewModel::textTooLargeMessage()
                                   : QObject::tr("The clipboard has no files or text."));
            return;
        }
        // Added first, so that the notice about what was left out comes after whatever the adding
        // itself reports.
        addToShelf(vm.model(), vm.shelfID(), &vm, imported.items);
        if (lost)
            tellLost(AppModel::NotSaved::restAdded);
        else if (!leftOut.isEmpty())
            vm.notify(leftOut);
    });
}

void mail(const QList<ShelfItem> &items, ShelfViewModel &vm)
{
    const QStringList paths = pathsOf(items);
    // Tested up front, so that files that can't be mailed get their own message instead of a
    // failed start of the mail program.
    if (!Desktop::canMail(paths)) {
        vm.notify(ShelfActions::cantShareMessage());
        return;
    }
    Desktop::shared().mail(paths, ShelfActions::reportFailure(vm, QStringLiteral("mail"),
                                                              QObject::tr("Couldn't start a mail message")));
}

void open(const QList<ShelfItem> &items, ShelfViewModel &vm)
{
    const int n = int(items.size());
    // A count equal to the limit already asks. Below it, && skips confirm(), so no question is
    // shown.
    if (n >= ShelfActions::openConfirmationCount
        && !ShelfActions::confirm(QObject::tr("Open all %1 files?").arg(n),
                                  QObject::tr("Each file opens in its own app, so several apps may start."),
                                  QObject::tr("Open All")))
        return;
    QList<QUrl> urls;
    for (const ShelfItem &item : items)
        urls.append(item.url);
    Desktop::shared().open(urls, ShelfActions::reportFailure(vm, QStringLiteral("open"),
                                                             n == 1 ? QObject::tr("Couldn't open the file")
                                                                    : QObject::tr("Couldn't open the files")));
}

void reveal(const QList<ShelfItem> &items, ShelfViewModel &vm)
{
    const int n = int(items.size());
    // Follows the same rule as open(), with a limit of its own; a refusal returns before the
    // desktop is asked for anything.
    if (n >= ShelfActions::revealConfirmationCount
        && !ShelfActions::confirm(QObject::tr("Show all %1 files in the file manager?").arg(n),
                                  QObject::tr("Files from different folders each get their own file manager window."),
                                  QObject::tr("Show All")))
        return;
    Desktop::shared().reveal(pathsOf(items), ShelfActions::reportFailure(vm, QStringLiteral("reveal"),
                                                                         QObject::tr("Couldn't show it in the file manager")));
}

// Mail, Send to Device and the cloud links, the ways of sharing this desktop has, popped up
// near the shelf's top right corner.
void showShareMore(const QList<ShelfItem> &items, ShelfViewModel &vm)
{
    // Without a window there is nowhere to pop the menu up, so the action does nothing.
    ShelfWindowActions *window = ShelfWindowActions::of(vm);
    if (!window)
        return;
    auto *menu = new QMenu;
    // The menu has no parent to delete it, so closing it must, or each use would leave one behind.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<ShelfViewModel> target(&vm);
    // The lambda copies the items, because `items` is a reference and the menu may still be open
    // after this function returns. A choice goes back through the view model's perform(), so it
    // takes the same path as an entry of the item menu.
    const auto add = [&](ActionID action, const QString &title) {
        QAction *entry = menu->addAction(title);
        QObject::connect(entry, &QAction::triggered, &vm, [target, action, items] {
            if (target)
                target->perform(action, items);
        });
    };
    add(ActionID::mail, QObject::tr("Mail"));
    // Offered only when device sync is present and has a target, the same condition under which
    // the item menu shows its device submenu.
    if (DeviceSyncInterface *devices = ShellServices::shared().deviceSync; devices && !devices->sendTargets().isEmpty())
        add(ActionID::sendToDevice, MenuText::literal(devices->sendTitle())); // may name the device
    const QList<ActionID> links = ShelfActions::offeredCloudLinkActions(vm.model().settings());
    if (!links.isEmpty())
        menu->addSeparator();
    for (ActionID action : links)
        add(action, ActionCatalog::descriptor(action).title);
    const QRectF frame = vm.host()->panelFrame();
    // The point lies 30 in from the panel's width and height and does not depend on where the
    // panel is on the screen: a panel of 300 by 400 gives (270, 370).
    window->popUpMenu(menu, QPointF(frame.width() - 30, frame.height() - 30));
}

void spinOff(const QList<ShelfItem> &items, bool moving, ShelfViewModel &vm)
{
    QSet<QUuid> ids;
    for (const ShelfItem &item : items)
        ids.insert(item.id);
    std::optional<QUuid> made;
    // `made` receives the new shelf's id from inside the change and stays empty if the library
    // makes none. The new library is set on the model before the coordinator is asked to show the
    // shelf, since the id must be known there by then.
    changeLibrary(vm.model(), [&](ShelfLibrary &library) { made = library.spinOff(ids, vm.shelfID(), moving); });
    ShelfCoordinatorInterface *coordinator = ShellServices::shared().coordinator;
    if (!made || !coordinator)
        return;
    // Beside the source shelf, so the new one does not cover it.
    std::optional<QPointF> at;
    // With no window, `at` stays empty and the place is left to the coordinator. For a frame from
    // x = 100 with a width of 300, the new shelf is placed at 400 plus newShelfOffset, level with
    // the middle of the frame.
    if (vm.host()) {
        const QRectF frame = vm.host()->panelFrame();
        at = QPointF(frame.right() + ShelfActions::newShelfOffset, frame.center().y());
    }
    coordinator->show(*made, at);
}

void toggleDock(ShelfViewModel &vm)
{
    ShelfWindowActions *window = ShelfWindowActions::of(vm);
    if (!window)
        return;
    // The host's docked edge is the only state consulted, so the toggle stays right when the shelf
    // was docked or undocked by other means.
    if (vm.host()->dockedEdge())
        window->undock();
    else
        window->dock();
}

} // namespace

QString ShelfActions::cantShareMessage()
{
    return QObject::tr("This kind of file can't be shared that way.");
}

QString ShelfActions::notAvailableMessage(ActionID action)
{
    return QObject::tr("%1 is not available on this computer.").arg(ActionCatalog::descriptor(action).title);
}

// Makes the callback for desktop requests, which report success as an empty error. The callback
// may run after the shelf has closed, so it copies its strings and holds the view model weakly. A
// failure is logged in either case, but the notice is shown only if the view model is still there.
Desktop::Done ShelfActions::reportFailure(ShelfViewModel &vm, const QString &what, const QString &notice)
{
    QPointer<ShelfViewModel> alive(&vm);
    return [alive, what, notice](const QString &error) {
        if (error.isEmpty())
            return;
        DiagnosticLog::log(what + QStringLiteral(" failed: ") + error, QStringLiteral("actions"));
        if (alive)
            alive->notify(QObject::tr("%1: %2").arg(notice, error));
    };
}

QStringList ShelfActions::serviceOrder()
{
    // The user's order from Settings › Services.
    if (ServiceRegistryInterface *registry = ShellServices::shared().serviceRegistry)
        return registry->serviceOrder();
    // Without a registry the default order stands in, so the cloud link entries can still be
    // built.
    return ServiceRegistryInterface::defaultServiceOrder();
}

// Starts with copyLink and then follows `order`, leaving out the service set as linkService and
// those that are disabled, unavailable or unknown. With the order a, b, c, all enabled, a as
// linkService and “service.c” unavailable, only “service.b” is looked up as an action. Note that
// `order` and enabledServices hold bare ids, while `unavailable` holds ids with the prefix.
QList<ActionID> ShelfActions::cloudLinkActions(const AppSettings &settings, const QStringList &order,
                                               const QStringList &unavailable)
{
    QList<ActionID> actions{ActionID::copyLink};
    for (const QString &id : order) {
        if (id == settings.linkService || !settings.enabledServices.contains(id))
            continue;
        const QString raw = QStringLiteral("service.") + id;
        if (unavailable.contains(raw))
            continue;
        if (const std::optional<ActionID> action = actionID(raw))
            actions.append(*action);
    }
    return actions;
}

QList<ActionID> ShelfActions::offeredCloudLinkActions(const AppSettings &settings)
{
    // A link through a service this computer cannot offer (an iCloud Drive link with no drive
    // folder) could only answer that it needs setting up, so it is not offered at all.
    QStringList unavailable;
    if (ServiceRegistryInterface *registry = ShellServices::shared().serviceRegistry)
        unavailable = registry->unavailableServiceActions();
    return cloudLinkActions(settings, serviceOrder(), unavailable);
}

bool ShelfActions::confirm(const QString &message, const QString &detail, const QString &button)
{
    Alert alert;
    alert.message = message;
    alert.informativeText = detail;
    // The order matters: run() returns the index of the button chosen, and only 0, the one that
    // goes ahead, counts as a yes.
    alert.buttons = {button, QObject::tr("Cancel")};
    return AlertPresenter::shared().run(alert) == 0;
}

void ShelfActions::perform(ActionID action, const QList<ShelfItem> &items, ShelfViewModel &vm)
{
    // There is no default case, so a compiler that checks enum switches can point out an action
    // that was added but not handled here.
    switch (action) {
    case ActionID::copyLink:
        // The items are not passed on. The share flow takes them from the view model, which is why
        // ActionMenu::run() may set an override before it gets here.
        vm.share(QStringLiteral("link"));
        return;
    case ActionID::dropbox:
    case ActionID::googleDrive:
    case ActionID::oneDrive:
    case ActionID::icloud:
    case ActionID::s3:
        // The raw value is “service.” followed by the service's id, so dropping those 8 characters
        // leaves the id. cloudLinkActions() does the reverse, and the two must agree on the
        // prefix.
        vm.share(rawValue(action).mid(QStringLiteral("service.").size()));
        return;
    case ActionID::airdrop:
    case ActionID::messages:
    case ActionID::notes:
        vm.notify(notAvailableMessage(action));
        return;
    case ActionID::mail:
        mail(items, vm);
        return;
    case ActionID::shareMore:
        showShareMore(items, vm);
        return;
    case ActionID::sendToDevice:
        // Does nothing when device sync is absent; showShareMore() does not offer the entry then.
        if (DeviceSyncInterface *devices = ShellServices::shared().deviceSync)
            devices->showSendMenu(items, vm, {});
        return;
    case ActionID::open:
        open(items, vm);
        return;
    case ActionID::openWith:
    case ActionID::sort:
        // Their submenus in the item menu do the work.
        return;
    case ActionID::quickLook:
        if (ShelfWindowActions *window = ShelfWindowActions::of(vm)) {
            QList<QUrl> urls;
            for (const ShelfItem &item : items)
                urls.append(item.url);
            window->quickLook(urls, 0);
        }
        return;
    case ActionID::reveal:
        reveal(items, vm);
        return;
    case ActionID::copy:
        copyToClipboard(items, vm);
        return;
    case ActionID::copyPaths:
        copyPathsToClipboard(items, vm);
        return;
    case ActionID::addFromClipboard:
    case ActionID::paste:
        addFromClipboard(vm);
        return;
    case ActionID::compress:
        compress(items, vm);
        return;
    case ActionID::rename:
        // Only one file can be renamed at a time, so the first of several is taken. The check
        // keeps constFirst() off an empty list.
        if (!items.isEmpty())
            rename(items.constFirst(), vm);
        return;
    case ActionID::copyToFolder:
    case ActionID::moveToFolder:
        copyOrMove(items, action == ActionID::moveToFolder, vm);
        return;
    case ActionID::showInNewShelf:
    case ActionID::moveToNewShelf:
        spinOff(items, action == ActionID::moveToNewShelf, vm);
        return;
    case ActionID::remove:
        vm.remove(items);
        return;
    case ActionID::clear:
        // Empties the whole shelf whatever `items` holds. The selection is reset afterwards,
        // because it could still name items that are no longer there.
        changeLibrary(vm.model(), [&](ShelfLibrary &library) { library.clearItems(vm.shelfID()); });
        vm.setSelection({});
        return;
    case ActionID::dock:
        toggleDock(vm);
        return;
    case ActionID::customize:
        vm.setShowCustomize(true);
        return;
    }
}

void ShelfActions::rename(const ShelfItem &item, ShelfViewModel &vm)
{
    const QString path = item.url.toLocalFile();
    // Must be made before the dialog opens: its nested event loop can close the shelf and destroy
    // the view model, after which `vm` must not be touched.
    QPointer<ShelfViewModel> alive(&vm);
    const std::optional<QString> name =
        ActionDialogs::shared().renameFile(QFileInfo(path).fileName(), vm.host() ? vm.host()->dialogParent() : nullptr);
    if (!name || !alive)
        return;
    // Holds either the file's new path or an error. The disk comes first and the shelf's item is
    // repointed only on success, so a failed rename leaves the shelf as it was.
    const Expected<QString, FileOperationError> renamed = FileOperations::rename(path, *name);
    if (!renamed) {
        Alert alert;
        alert.message = QObject::tr("Could not rename file");
        alert.informativeText = renamed.error().errorDescription();
        alert.buttons = {QObject::tr("OK")};
        alert.style = Alert::Style::warning;
        AlertPresenter::shared().run(alert);
        return;
    }
    if (!alive)
        return;
    // Uses the path that came back from the rename and not the typed name, which is no full path.
    changeLibrary(vm.model(), [&](ShelfLibrary &library) { repoint(library, vm.shelfID(), item.id, *renamed); });
}

void ShelfActions::copyOrMove(const QList<ShelfItem> &items, bool move, ShelfViewModel &vm)
{
    const QString message = items.size() == 1
        ? QObject::tr("Choose where %1 goes.").arg(quoted(items.constFirst().fileName()))
        : QObject::tr("Choose where the %1 items go.").arg(items.size());
    QPointer<ShelfViewModel> alive(&vm);
    const std::optional<QString> folder = ActionDialogs::shared().chooseFolder(
        message, move ? QObject::tr("Move Here") : QObject::tr("Copy Here"),
        vm.host() ? vm.host()->dialogParent() : nullptr);
    // A cancelled dialog, an empty path and a shelf that closed while the dialog was open all end
    // here, before any file is touched.
    if (!folder || folder->isEmpty() || !alive)
        return;

    // Read from the view model now, because it may be gone when the continuation runs. As the
    // context, the model makes the continuation run in its own thread, where the library may be
    // changed.
    AppModel *model = &vm.model();
    const QUuid shelfID = vm.shelfID();
    FileOperations::copyOrMove(pathsOf(items), *folder, move)
        .then(model, [model, shelfID, alive, items, move, folder = *folder](const FileOperations::Placement &placement) {
            if (move) {
                // Also after a failure part-way: the items that did move must not keep pointing
                // at files that are gone. Items not on this shelf (a drop on the action grid)
                // are not found there and stay as they are.
                changeLibrary(*model, [&](ShelfLibrary &library) {
                    // The placed paths are read as following the order of the items, and a failure
                    // leaves fewer of them. If the third of five files fails, `moved` is 2 and the
                    // last three items keep their old places.
                    const qsizetype moved = std::min(placement.placed.size(), items.size());
                    for (qsizetype i = 0; i < moved; ++i) {
                        // An unchanged path means that the file did not move, so its item needs no
                        // new link.
                        if (placement.placed[i] != items[i].url.toLocalFile())
                            repoint(library, shelfID, items[i].id, placement.placed[i]);
                    }
                });
            }
            // Comes after the library change on purpose: only the notices need the view model, and
            // returning earlier would leave moved items pointing at their old paths.
            if (!alive)
                return;
            // An error takes the place of the success notice, even when some of the files were
            // placed.
            if (placement.error) {
                alive->notify(placement.error->errorDescription());
                return;
            }
            // The notice names just the last part of the path: “/home/user/Docs” is shown as
            // “Docs”.
            const QString name = QFileInfo(folder).fileName();
            const qsizetype n = placement.placed.size();
            if (move)
                alive->notify(n == 1 ? QObject::tr("Moved to %1").arg(name)
                                     : QObject::tr("Moved %1 items to %2").arg(n).arg(name));
            else
                alive->notify(n == 1 ? QObject::tr("Copied to %1").arg(name)
                                     : QObject::tr("Copied %1 items to %2").arg(n).arg(name));
        });
}

void ShelfActions::compress(const QList<ShelfItem> &items, ShelfViewModel &vm)
{
    // Kept in a variable so that the continuation can tell by its text whether this notice is
    // still the one showing.
    const QString compressing = QObject::tr("Compressing…");
    vm.notify(compressing);
    AppModel *model = &vm.model();
    const QUuid shelfID = vm.shelfID();
    QPointer<ShelfViewModel> alive(&vm);
    // The worker gets its own copies of the folders and paths. It must not reach for the model or
    // the view model, which belong to the GUI thread.
    const AppFolders folders = model->folders();
    const QStringList paths = pathsOf(items);
    ActionWorkers::run([folders, paths] {
        return FileOperations::compressNow(paths, folders.uniqueFolder(AppFolders::Kind::archives), folders);
    }).then(model, [model, shelfID, alive, compressing](const Expected<QString, FileOperationError> &archive) {
        // The error replaces the progress notice, and nothing is added to the shelf.
        if (!archive) {
            if (alive)
                alive->notify(archive.error().errorDescription());
            return;
        }
        // The archive is on the shelf now; a notice the shelf showed since stays.
        if (alive && alive->notification() == compressing)
            alive->dismissNotification();
        // `alive` may be null by now; addToShelf() then puts the archive straight into the library
        // under the shelf's id, so finished work is not lost with the window.
        addToShelf(*model, shelfID, alive, {ShelfItem::make(QUrl::fromLocalFile(*archive))});
    });
}

} // namespace pondry
