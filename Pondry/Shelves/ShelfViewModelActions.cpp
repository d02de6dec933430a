/*
 * Carries out actions on a shelf's items and decides when the shelf closes afterwards. Key presses
 * and direct calls pick their target items, note the action among the recent ones and hand it to
 * the shared actions interface. Dropped content arrives later through an import callback, serves
 * as a temporary action override while its action runs, and never joins the shelf. Drag-outs and
 * quick actions both end in a close decision, and pinned shelves are spared by both. Shelf
 * pointers are looked up again after library changes and delays, because the shelf may have
 * changed or gone in between.
 */
#include "Shelves/ShelfViewModel.h"

#include "Shelves/ShelfActionsInterface.h"
#include "Shelves/ShelfWindowHost.h"

#include "Common/AppModel.h"
#include "Common/DeviceSyncInterface.h"
#include "Common/DiagnosticLog.h"
#include "Common/PasteboardImportInterface.h"
#include "Common/ShellServices.h"
#include "actions/ActionCatalog.h"
#include "model/ShelfLibrary.h"

#include <QPointer>

#include <algorithm>

namespace pondry {

// Dropped content has no size limit: the import writes its files off the GUI thread and `done`
// runs afterwards on it with what arrived, unless the view model is gone by then. A drag that
// only promises its files keeps the drop open until they arrived. A drop that brought nothing,
// or lost some of its promised files, says so on the shelf, as a drop onto the shelf does.
void ShelfViewModel::importDrop(const QMimeData *data, std::function<void(QList<ShelfItem>)> done)
{
    QPointer<ShelfViewModel> self(this);
    auto finish = [self, done = std::move(done)](PasteboardImportInterface::DropResult result) {
        // The check comes before `done` runs, so a callback passed to importDrop may capture
        // `this` directly, as runQuickActionOnDrop does.
        if (!self)
            return;
        if (result.items.isEmpty()) {
            if (result.notWritten)
                return self->tellNotSaved(*result.notWritten, false);
            self->notify(result.textTooLarge ? ShelfViewModel::textTooLargeMessage()
                                             : ShelfViewModel::nothingDroppedMessage());
            return;
        }
        done(result.items);
        // `done` runs arbitrary work that may end the view model, so `self` is tested again before
        // each message. Both messages can apply to one drop: some content not written and some
        // promised files lost.
        if (self && result.notWritten)
            self->tellNotSaved(*result.notWritten, true);
        if (self && result.promiseFailures > 0)
            self->notify(ShelfViewModel::promiseFailuresMessage(result.promiseFailures));
    };
    if (PasteboardImportInterface *importer = ShellServices::shared().pasteboardImport) {
        importer->itemsIncludingPromises(data, m_model, m_scheduler, this, std::move(finish));
        return;
    }
    // Without an importer the drop ends as an empty result. It is queued so that the callback
    // never runs inside the call itself, just as with a real import, and it is discarded if this
    // object goes first.
    QMetaObject::invokeMethod(this, [finish = std::move(finish)] { finish({}); }, Qt::QueuedConnection);
}

void ShelfViewModel::tellNotSaved(const StorageError &lost, bool restAdded)
{
    // Named by its kind: the file's name may be the start of a dropped text.
    m_model.tellNotSaved(PasteboardImportInterface::describe(lost, QStringLiteral("dropped")), lost.message,
                         restAdded ? AppModel::NotSaved::restAdded : AppModel::NotSaved::nothingAdded);
}

// A list passed in is used as it is, even when empty; only an absent one falls back to the action
// targets. Targets are settled before the settings are written, so whatever reacts to that write
// cannot alter them.
void ShelfViewModel::perform(ActionID action, const std::optional<QList<ShelfItem>> &items)
{
    const QList<ShelfItem> targets = items ? *items : actionTargets();
    recordRecentAction(action);
    runAction(action, targets);
}

void ShelfViewModel::performFromKeys(ActionID action)
{
    if (!m_folderPath.isEmpty()) {
        // Entries of a browsed folder are not the shelf's items: there is nothing to take off.
        if (action == ActionID::remove || m_folderSelection.isEmpty())
            return;
        perform(action, m_folderSelection);
        return;
    }
    // With nothing selected, the item the pointer rests on is the one drawn picked out: the
    // preview and the removal both take it alone.
    if ((action == ActionID::quickLook || action == ActionID::remove) && m_selection.isEmpty()) {
        if (const std::optional<ShelfItem> peeked = peekedItem()) {
            perform(action, QList<ShelfItem>{*peeked});
            return;
        }
    }
    perform(action);
}

void ShelfViewModel::recordRecentAction(ActionID action)
{
    AppSettings settings = m_model.settings();
    settings.recentActions = ActionCatalog::recording(action, settings.recentActions);
    m_model.setSettings(settings);
}

void ShelfViewModel::runAction(ActionID action, const QList<ShelfItem> &items)
{
    if (ShelfActionsInterface *actions = ShelfActionsInterface::shared())
        actions->perform(action, items, *this);
}

QList<ShelfItem> ShelfViewModel::actionTargets() const
{
    // An override counts even when its list is empty, so it must be reset to nullopt, not emptied,
    // to bring the selection back.
    if (m_actionOverride)
        return *m_actionOverride;
    const QList<ShelfItem> items = sortedItems();
    QList<ShelfItem> selected;
    for (const ShelfItem &item : items) {
        if (m_selection.contains(item.id))
            selected.append(item);
    }
    // A selection wins over the open group. With items A, B and C, and B and C in the open group,
    // nothing selected gives B and C, while selecting A gives just A. With neither a selection nor
    // an open group, all three are returned.
    if (!selected.isEmpty() || !m_openGroup)
        return selected.isEmpty() ? items : selected;
    // An open group is all the shelf shows: the items outside it are not acted on unseen.
    QList<ShelfItem> members;
    for (const ShelfItem &item : items) {
        if (item.groupID == m_openGroup)
            members.append(item);
    }
    return members;
}

void ShelfViewModel::setSort(ShelfSort sort)
{
    changeLibrary([&](ShelfLibrary &library) { library.update(m_shelfID, [&](Shelf &shelf) { shelf.sort = sort; }); });
}

QString ShelfViewModel::title() const
{
    const Shelf *shelf = openShelf();
    return shelf ? shelf->displayName(m_model.settings().intelligentNames) : tr("Shelf");
}

void ShelfViewModel::notify(const QString &message)
{
    DiagnosticLog::log(message, QStringLiteral("shelf"));
    setNotification(message);
    // The text is compared so that an older timer leaves a different, newer message alone: with
    // one message at 0 s and another at 2 s, the timer at 3.5 s does nothing and the one at 5.5 s
    // clears the second.
    later(notificationLifetime, [message](ShelfViewModel &vm) {
        if (vm.m_notification == message)
            vm.setNotification(std::nullopt);
    });
}

void ShelfViewModel::togglePinned()
{
    const Shelf *shelf = openShelf();
    const bool pinned = shelf ? !shelf->isPinned : true;
    changeLibrary([&](ShelfLibrary &library) { library.setPinned(pinned, m_shelfID); });
}

void ShelfViewModel::closeIfEmpty(double seconds)
{
    const auto delay = std::chrono::milliseconds(qRound64(seconds * 1000));
    later(delay, [](ShelfViewModel &vm) {
        // Emptiness and pinning are judged when the delay ends, not when the close was requested,
        // so an item added or a pin set meanwhile keeps the shelf open.
        const Shelf *shelf = vm.openShelf();
        if (!shelf || !shelf->items.isEmpty() || shelf->isPinned)
            return;
        vm.closeShelf();
    });
}

void ShelfViewModel::closeShelf()
{
    if (m_host)
        m_host->closeShelf(false);
}

void ShelfViewModel::dragOutEnded(const QList<ShelfItem> &items, Qt::DropActions operation,
                                  Qt::KeyboardModifiers modifiers)
{
    if (!operation)
        return;
    // A file that no longer exists counts as moved even if the destination reported another
    // operation. One such file is enough for the whole dragged list to leave the shelf.
    const bool moved = operation.testFlag(Qt::MoveAction)
        || std::any_of(items.cbegin(), items.cend(), [](const ShelfItem &item) { return !item.fileExists(); });
    if (moved)
        changeLibrary([&](ShelfLibrary &library) { library.removeItems(idsOf(items), m_shelfID); });

    const AppSettings &settings = m_model.settings();
    bool close = false;
    if (settings.alwaysCloseAfterDragOut) {
        close = true;
    } else {
        switch (settings.outboundClose) {
        case AppSettings::OutboundClose::automatic: {
            // Looked up after the removal above, so it shows what is left. Dragging out the last
            // item as a move closes the shelf; a plain copy does not.
            const Shelf *shelf = openShelf();
            close = moved && (!shelf || shelf->items.isEmpty());
            break;
        }
        case AppSettings::OutboundClose::always:
            close = true;
            break;
        case AppSettings::OutboundClose::never:
            close = false;
            break;
        }
    }
    if (!close || modifiers.testFlag(Qt::ShiftModifier))
        return;
    // A pin outranks every close setting, including the one that always closes after a drag-out.
    const Shelf *shelf = openShelf();
    if (shelf && shelf->isPinned)
        return;
    closeShelf();
}

bool ShelfViewModel::offersQuickActions() const
{
    const AppSettings &settings = m_model.settings();
    return settings.quickActionsEnabled && m_share.isIdle()
        && !ActionCatalog::descriptors(settings.quickActions).isEmpty();
}

void ShelfViewModel::runQuickActionOnDrop(ActionID action, const QMimeData *data)
{
    const Shelf *shelf = openShelf();
    // Read before the import starts, since the callback may run much later. A shelf that already
    // held items is never closed by a quick action.
    const bool emptyBefore = !shelf || shelf->items.isEmpty();
    const bool keepOpen = m_model.settings().quickActionsKeepShelfOpen;
    importDrop(data,
        [this, action, emptyBefore, keepOpen](QList<ShelfItem> items) {
            DiagnosticLog::log(QStringLiteral("quick action %1 on %2 item(s)").arg(pondry::rawValue(action)).arg(items.size()),
                               QStringLiteral("shelf"));
            recordRecentAction(action);
            const bool mayClose = emptyBefore && !keepOpen;

            if (action == ActionID::sendToDevice) {
                QPointer<ShelfViewModel> self(this);
                // The menu may answer after the view model is gone, hence the guarded pointer. The
                // shelf stays 1.5 s after a successful send and 4 s otherwise.
                auto done = [self, mayClose](bool sent) {
                    if (mayClose && self)
                        self->closeIfEmpty(sent ? 1.5 : 4.0);
                };
                if (DeviceSyncInterface *devices = ShellServices::shared().deviceSync)
                    devices->showSendMenu(items, *this, done);
                else
                    done(false);
                return;
            }

            // A share started by the action uploads the action targets, and the override makes
            // those the dropped items instead of the shelf's own.
            setActionOverride(items);
            runAction(action, items);
            // A share that is no longer idle still needs the override, so it stays set and the
            // close decision is left in `m_closeWhenIdle` for the share's end.
            if (!m_share.isIdle()) {
                m_closeWhenIdle = mayClose;
                return;
            }
            setActionOverride(std::nullopt);
            // Quick Look and compress leave the shelf open. For other actions closeIfEmpty checks
            // again after 400 ms, so a shelf that gained items or a pin stays.
            if (mayClose && action != ActionID::quickLook && action != ActionID::compress)
                closeIfEmpty(0.4);
        });
}

} // namespace pondry
