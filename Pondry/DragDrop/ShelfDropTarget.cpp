/*
 * Answers drags over a shelf, opens the quick-action grid after a dwell, and turns a drop into an
 * action run or an import. The Qt event handlers at the end pass their data to entered(), moved(),
 * exited() and dropped(), which hold the logic. Two scheduled tasks run beside them: the dwell,
 * and a repeating check for drags that end silently. Leaving, dropping and destruction cancel
 * both, and each task tests a shared alive flag before it touches the target. The view model is
 * held weakly, so no drag is taken once it is gone.
 */
#include "DragDrop/ShelfDropTarget.h"

#include "Common/AppModel.h"
#include "DragDrop/ShelfDragMarker.h"
#include "Shelves/ShelfViewModel.h"
#include "Shelves/ShelfWindowHost.h"
#include "actions/ActionCatalog.h"
#include "model/QuickActionGrid.h"
#include "model/ShelfGrouping.h"

#include <utility>

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>

namespace pondry {

ShelfDropTarget::ShelfDropTarget(ShelfViewModel &viewModel, Environment environment, QObject *parent)
    : QObject(parent)
    , m_viewModel(&viewModel)
    , m_env(std::move(environment))
{}

// Clearing the flag first turns away a task that runs during destruction; afterwards the weak
// pointer can no longer be locked.
ShelfDropTarget::~ShelfDropTarget()
{
    *m_alive = false;
    cancelDwell();
    stopWatchingDrag();
}

// The marker is tried first, then the offered formats, and the promise sources only when both
// fail. A shelf's own drag passes here too; dropped() is where it is turned down.
bool ShelfDropTarget::takes(const QMimeData *data, const QObject *source) const
{
    if (!data)
        return false;
    if (ShelfDragMarker::read(data, source))
        return true;
    if (PasteboardImport::accepts(data->formats()))
        return true;
    return m_env.promises && !m_env.promises(data).isEmpty();
}

Qt::DropAction ShelfDropTarget::entered(const QMimeData *data, const QObject *source)
{
    cancelDwell();
    if (!m_viewModel || !takes(data, source))
        return Qt::IgnoreAction;
    if (m_env.expand)
        m_env.expand();
    m_viewModel->setDropTargeted(true);
    // watchDrag() keeps a check that is still pending from an earlier entry, so the button state
    // it remembers has to start afresh here.
    m_buttonWasUp = false;
    watchDrag();
    return Qt::CopyAction;
}

Qt::DropAction ShelfDropTarget::moved(const QPointF &position, const QMimeData *data, const QObject *source)
{
    if (!m_viewModel || !takes(data, source))
        return Qt::IgnoreAction;
    // Drags between and within shelves never bring up the grid.
    if (!ShelfDragMarker::read(data, source))
        updateQuickActions(position);
    return Qt::CopyAction;
}

void ShelfDropTarget::exited()
{
    cancelDwell();
    stopWatchingDrag();
    if (!m_viewModel)
        return;
    hideGrid();
    m_viewModel->setDropTargeted(false);
}

// With the grid open, a move only updates the hovered cell. With it closed, a move starts, keeps
// or cancels the dwell. The caller must have checked m_viewModel.
void ShelfDropTarget::updateQuickActions(const QPointF &position)
{
    ShelfViewModel &vm = *m_viewModel;
    const QSizeF size = m_env.size ? m_env.size() : QSizeF();
    if (vm.dragActions()) {
        const auto descriptors = ActionCatalog::descriptors(vm.model().settings().quickActions);
        vm.setDragActionHover(QuickActionGrid(size, descriptors.size()).hitTest(position));
        return;
    }
    if (!vm.offersQuickActions())
        return;
    m_inZone = QuickActionGrid::dropZoneContains(position, size);
    vm.setDragOverTrigger(m_inZone);
    if (!m_inZone) {
        // Leaving the zone drops the wait: after 200 ms inside and a step out, coming back needs
        // another full 300 ms.
        cancelDwell();
        return;
    }
    // Moving inside the zone does not restart the wait.
    if (m_dwell || !m_env.scheduler)
        return;
    std::weak_ptr<bool> alive = m_alive;
    m_dwell = m_env.scheduler->schedule(dwell, [this, alive] {
        if (const auto flag = alive.lock(); flag && *flag)
            dwellEnded();
    });
}

void ShelfDropTarget::dwellEnded()
{
    // The task has already run, so its ID is dropped without cancelling it.
    m_dwell.reset();
    // Tested again because the model may have changed during the wait.
    if (!m_viewModel || !m_inZone || m_viewModel->dragActions() || !m_viewModel->offersQuickActions())
        return;
    m_inZone = false;
    m_viewModel->setDragOverTrigger(false);
    // Cleared before the grid shows, so that no cell from an earlier drag starts out highlighted.
    m_viewModel->setDragActionHover(QuickActionGrid::Hit::none());
    m_viewModel->setDragActions(true);
}

void ShelfDropTarget::cancelDwell()
{
    m_inZone = false;
    if (m_dwell && m_env.scheduler)
        m_env.scheduler->cancel(*m_dwell);
    m_dwell.reset();
}

void ShelfDropTarget::watchDrag()
{
    if (m_dragCheck || !m_env.scheduler || !m_env.buttonsHeld)
        return;
    std::weak_ptr<bool> alive = m_alive;
    m_dragCheck = m_env.scheduler->schedule(dragCheck, [this, alive] {
        if (const auto flag = alive.lock(); !flag || !*flag)
            return;
        // The ID must go before checkDrag(), or watchDrag() would take this finished task for a
        // pending one and the checks would stop.
        m_dragCheck.reset();
        checkDrag();
    });
}

void ShelfDropTarget::checkDrag()
{
    // exchange() records the button as up and returns what the last check saw. A button released
    // just before the check at 250 ms is noted there and ends the drag at 500 ms; finding it held
    // in between clears the note.
    if (m_env.buttonsHeld()) {
        m_buttonWasUp = false;
    } else if (std::exchange(m_buttonWasUp, true)) {
        exited();
        return;
    }
    watchDrag();
}

void ShelfDropTarget::stopWatchingDrag()
{
    if (m_dragCheck && m_env.scheduler)
        m_env.scheduler->cancel(*m_dragCheck);
    m_dragCheck.reset();
    m_buttonWasUp = false;
}

void ShelfDropTarget::hideGrid()
{
    ShelfViewModel &vm = *m_viewModel;
    vm.setDragOverTrigger(false);
    if (vm.dragActions()) {
        vm.setDragActions(false);
        vm.setDragActionHover(QuickActionGrid::Hit::none());
    }
}

bool ShelfDropTarget::dropped(const QMimeData *data, const QObject *source)
{
    cancelDwell();
    stopWatchingDrag();
    if (!m_viewModel || !data)
        return false;
    ShelfViewModel &vm = *m_viewModel;
    const auto fromShelf = ShelfDragMarker::read(data, source);
    // Dropping a shelf's items back on itself imports nothing, and false makes drop() ignore the
    // event.
    if (fromShelf && fromShelf->shelfID == vm.shelfID()) {
        hideGrid();
        vm.setDropTargeted(false);
        return false;
    }
    vm.setDropTargeted(false);

    // Read before hideGrid(), which resets the hover to none.
    const QuickActionGrid::Hit hover = vm.dragActionHover();
    if (vm.dragActions() && hover.kind == QuickActionGrid::Hit::Kind::action) {
        // The hover is only a position in this list, which is looked up afresh: with index 4
        // hovered and three actions left, the drop is refused.
        const auto descriptors = ActionCatalog::descriptors(vm.model().settings().quickActions);
        hideGrid();
        // The settings may have changed during the drag.
        if (hover.index < 0 || hover.index >= descriptors.size())
            return false;
        vm.runQuickActionOnDrop(descriptors.at(hover.index).id, data);
        return true;
    }
    hideGrid();
    receive(data);
    return true;
}

// Reads the open group, settings and source up front, so the drop is filed by what held when it
// landed, even if promised files arrive much later. Needs a live view model, which dropped() has
// checked.
void ShelfDropTarget::receive(const QMimeData *data)
{
    ShelfViewModel &vm = *m_viewModel;
    const std::optional<QString> source = m_env.sourceApplication ? m_env.sourceApplication() : std::nullopt;
    const std::optional<QUuid> openGroup = vm.openGroup();
    const std::optional<QString> openGroupName = openGroup ? vm.groupName(*openGroup) : std::nullopt;
    QList<std::shared_ptr<PromiseReceiver>> promises = m_env.promises ? m_env.promises(data) : QList<std::shared_ptr<PromiseReceiver>>();
    const QDateTime now = m_env.now ? m_env.now() : QDateTime::currentDateTime();
    const bool groupDrops = vm.model().settings().groupDrops;
    const QString root = vm.model().folders().root();

    QPointer<ShelfViewModel> target(&vm);
    // The drop may stay open while promised files arrive: nothing of this object is touched
    // after this call, since the shelf may have closed meanwhile.
    PasteboardImport::receiveDrop(
        data, PasteboardImport::context(vm.model(), now), std::move(promises), m_env.scheduler, &vm,
        [target, source, openGroup, openGroupName, groupDrops, root](PasteboardImport::DropResult result) {
            if (!target)
                return;
            QList<ShelfItem> &items = result.items;
            if (items.isEmpty()) {
                // A full disk is told as such, not as a source that gave nothing.
                if (result.notWritten)
                    return target->tellNotSaved(*result.notWritten, false);
                // The most specific reason wins: text that is too large, then names without a
                // file, then the general message.
                target->notify(result.textTooLarge            ? ShelfViewModel::textTooLargeMessage()
                               : !result.namingNoFile.isEmpty() ? PasteboardImportInterface::namingNoFileMessage(result.namingNoFile)
                                                              : ShelfViewModel::nothingDroppedMessage());
                return;
            }
            std::optional<QUuid> groupID = openGroup;
            std::optional<QString> groupName = openGroupName;
            // With no group open and grouping on, three items share one new ID and name, while a
            // single item stays ungrouped. An open group takes even a single item.
            if (!openGroup && items.size() >= 2 && groupDrops) {
                QList<QUrl> urls;
                for (const ShelfItem &item : items)
                    urls.append(item.url);
                groupID = QUuid::createUuid();
                groupName = ShelfGrouping::groupName(urls, source, root);
            }
            if (groupID) {
                for (ShelfItem &item : items) {
                    item.groupID = groupID;
                    item.groupName = groupName;
                }
            }
            if (ShelfWindowHost *host = target->host())
                host->addItems(items);
            // The pointer is tested again, since adding items runs code outside this class that
            // may end the view model.
            if (target && result.notWritten)
                target->tellNotSaved(*result.notWritten, true);
            // Only one of these two notices is shown, and failed promises come first.
            if (target && result.promiseFailures > 0)
                target->notify(ShelfViewModel::promiseFailuresMessage(result.promiseFailures));
            else if (target && !result.namingNoFile.isEmpty())
                target->notify(PasteboardImportInterface::namingNoFileMessage(result.namingNoFile));
        });
}

void ShelfDropTarget::dragEnter(QDragEnterEvent *event)
{
    const Qt::DropAction action = entered(event->mimeData(), event->source());
    if (action == Qt::IgnoreAction) {
        event->ignore();
        return;
    }
    // Answering with a copy tells the source to keep its originals.
    event->setDropAction(action);
    event->accept();
}

void ShelfDropTarget::dragMove(QDragMoveEvent *event)
{
    const Qt::DropAction action = moved(event->position(), event->mimeData(), event->source());
    if (action == Qt::IgnoreAction) {
        event->ignore();
        return;
    }
    event->setDropAction(action);
    event->accept();
}

void ShelfDropTarget::dragLeave()
{
    exited();
}

void ShelfDropTarget::drop(QDropEvent *event)
{
    if (!dropped(event->mimeData(), event->source())) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

} // namespace pondry
