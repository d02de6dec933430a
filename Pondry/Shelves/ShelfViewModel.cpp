/*
 * Keeps what one shelf's window shows and does: its mode, selection, open group and folder, drag
 * state and share upload. The items themselves stay in the app model's library and are looked up
 * by shelf ID on each use, so code here must cope with a shelf that is gone. Setters store a value
 * and signal it; those for the mode, the drag actions and the share state then have the host fit
 * the panel to preferredSize(). An application-wide event filter follows the Alt key alongside.
 * tearDown() ends the filter, the file watch and the pending checks.
 */
#include "Shelves/ShelfViewModel.h"

#include "Shelves/ShelfFileWatch.h"
#include "Shelves/ShelfWindowHost.h"

#include "Common/AppModel.h"
#include "Common/PasteboardImportInterface.h"
#include "Common/ShellServices.h"
#include "model/ShelfLibrary.h"
#include "storage/TimerScheduler.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <utility>

namespace pondry {

namespace {

// Alt is missing from the effect of this list: eventFilter() handles Key_Alt first, and uses these
// keys as a chance to read the Alt flag again.
bool isModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
        return true;
    default:
        return false;
    }
}

} // namespace

QString ShelfViewModel::rawValue(Layout layout)
{
    return layout == Layout::list ? QStringLiteral("list") : QStringLiteral("grid");
}

QString ShelfViewModel::nothingDroppedMessage()
{
    return tr("The source app didn't provide the files. Try the drop again.");
}

QString ShelfViewModel::textTooLargeMessage()
{
    // Shifting by 20 bits divides by 1,048,576 and rounds down: 5,242,880 bytes would read as 5
    // MB.
    return tr("The text is larger than %1 MB and was not added.").arg(PasteboardImportInterface::maxTextBytes >> 20);
}

QString ShelfViewModel::promiseFailuresMessage(int count)
{
    return tr("%1 item(s) could not be received from the source app.").arg(count);
}

std::optional<ShelfViewModel::Layout> ShelfViewModel::layoutFromRawValue(QStringView raw)
{
    if (raw == u"grid")
        return Layout::grid;
    if (raw == u"list")
        return Layout::list;
    // The match is exact and case-sensitive, so "List" or an empty string ends here and the caller
    // picks the fallback.
    return std::nullopt;
}

ShelfViewModel::ShelfViewModel(const QUuid &shelfID, AppModel &model, std::shared_ptr<Scheduler> scheduler,
                               QObject *parent)
    : QObject(parent)
    , m_shelfID(shelfID)
    , m_model(model)
    , m_scheduler(scheduler ? std::move(scheduler) : std::make_shared<TimerScheduler>(this))
{
    // The Option key is watched through every key event the application receives: there is no
    // event for a change of modifiers alone.
    if (QCoreApplication *app = QCoreApplication::instance()) {
        // A filter on the application object sees events before their receivers do, whichever
        // window they go to. The flag records the installation, so that tearDown() removes it
        // once.
        app->installEventFilter(this);
        m_watchingKeys = true;
    }
    connect(&m_model, &AppModel::libraryChanged, this, &ShelfViewModel::pruneSelection);
    startCheckingFiles();
}

ShelfViewModel::~ShelfViewModel()
{
    tearDown();
}

// May run more than once, and the destructor runs it again: each step clears its own marker, so a
// second pass finds nothing left to cancel, delete or remove.
void ShelfViewModel::tearDown()
{
    if (m_missingCheck) {
        m_scheduler->cancel(*m_missingCheck);
        m_missingCheck.reset();
    }
    if (m_folderChangeCheck)
        m_scheduler->cancel(*std::exchange(m_folderChangeCheck, std::nullopt));
    delete std::exchange(m_fileWatch, nullptr);
    if (m_watchingKeys) {
        if (QCoreApplication *app = QCoreApplication::instance())
            app->removeEventFilter(this);
        m_watchingKeys = false;
    }
    m_tornDown = true;
}

// Null once the library has no shelf with this ID. Use the result at once and don't keep it across
// changeLibrary(), which replaces the library.
const Shelf *ShelfViewModel::openShelf() const
{
    return m_model.library().shelf(m_shelfID);
}

QList<ShelfItem> ShelfViewModel::sortedItems() const
{
    const Shelf *shelf = openShelf();
    return shelf ? shelf->sortedItems() : QList<ShelfItem>();
}

// The change works on a copy that is handed to the model in one piece, however many edits it
// makes. Inside `change`, look the shelf up in the library passed in: openShelf() still gives the
// old state there.
void ShelfViewModel::changeLibrary(const std::function<void(ShelfLibrary &)> &change)
{
    ShelfLibrary library = m_model.library();
    change(library);
    m_model.setLibrary(library);
}

void ShelfViewModel::beep() const
{
    if (ShellServices::shared().beep)
        ShellServices::shared().beep();
    else
        QApplication::beep();
}

Scheduler::TaskId ShelfViewModel::later(std::chrono::milliseconds delay, std::function<void(ShelfViewModel &)> work)
{
    // The scheduler can be shared and outlive this object, so the task holds a guarded pointer and
    // does nothing after deletion. The guard covers deletion only: after tearDown() alone the work
    // still runs.
    QPointer<ShelfViewModel> self(this);
    return m_scheduler->schedule(delay, [self, work = std::move(work)] {
        if (self)
            work(*self);
    });
}

QSet<QUuid> ShelfViewModel::idsOf(const QList<ShelfItem> &items)
{
    QSet<QUuid> ids;
    for (const ShelfItem &item : items)
        ids.insert(item.id);
    return ids;
}

bool ShelfViewModel::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        const auto *key = static_cast<QKeyEvent *>(event);
        // For Alt itself the event's type decides, since the flags of a modifier's own key event
        // are not dependable on every platform. For another modifier the flags tell: releasing
        // Shift with Alt still held keeps the state true.
        if (key->key() == Qt::Key_Alt)
            setOptionKeyDown(event->type() == QEvent::KeyPress);
        else if (isModifierKey(key->key()))
            setOptionKeyDown(key->modifiers().testFlag(Qt::AltModifier));
        break;
    }
    // A key grab (another program's global shortcut, or ours) takes the Alt release away from
    // the window: the pointer's events carry the modifiers as they are now, and the keyboard is
    // asked when a window gets the focus.
    case QEvent::Enter:
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress:
        // In Qt 6 an enter event is an input event too, so the cast holds for all three types.
        // Objects that aren't widgets are passed over.
        if (watched->isWidgetType())
            setOptionKeyDown(static_cast<QInputEvent *>(event)->modifiers().testFlag(Qt::AltModifier));
        break;
    case QEvent::FocusIn:
    case QEvent::WindowActivate:
        // Activation also reaches the widgets inside a window; asking only for the window itself
        // avoids repeated queries. queryKeyboardModifiers() asks the window system, where
        // keyboardModifiers() would repeat what the last event said.
        if (watched->isWidgetType() && static_cast<QWidget *>(watched)->isWindow())
            setOptionKeyDown(QGuiApplication::queryKeyboardModifiers().testFlag(Qt::AltModifier));
        break;
    default:
        break;
    }
    // The base class returns false, so the filter only watches and every event goes on to its
    // receiver.
    return QObject::eventFilter(watched, event);
}

// modeChanged() goes out before the stack mode clears group, peek and folder path, so its
// listeners can still see the old values. The resize comes last because preferredSize() depends on
// the mode.
void ShelfViewModel::setMode(Mode mode)
{
    if (mode == m_mode)
        return;
    m_mode = mode;
    Q_EMIT modeChanged();
    if (mode == Mode::stack) {
        setOpenGroup(std::nullopt);
        setPeekID(std::nullopt);
        setFolderPath({});
    }
    if (m_host)
        m_host->updateOutsideClickMonitors();
    resizePanel();
}

void ShelfViewModel::setPeekID(const std::optional<QUuid> &id)
{
    if (id == m_peekID)
        return;
    m_peekID = id;
    Q_EMIT peekIDChanged();
}

void ShelfViewModel::setOpenGroup(const std::optional<QUuid> &groupID)
{
    if (groupID == m_openGroup)
        return;
    m_openGroup = groupID;
    Q_EMIT openGroupChanged();
}

void ShelfViewModel::setLastSpread(const std::optional<SpreadRecord> &record)
{
    if (record == m_lastSpread)
        return;
    m_lastSpread = record;
    Q_EMIT lastSpreadChanged();
}

void ShelfViewModel::setUndoRemoved(const QList<ShelfItem> &items)
{
    if (items == m_undoRemoved)
        return;
    m_undoRemoved = items;
    Q_EMIT undoRemovedChanged();
}

void ShelfViewModel::setDragActions(bool shown)
{
    if (shown == m_dragActions)
        return;
    m_dragActions = shown;
    Q_EMIT dragActionsChanged();
    // Drag actions outrank every other case in preferredSize(), so both showing and hiding them
    // can change the size.
    resizePanel();
}

void ShelfViewModel::setDragActionHover(const QuickActionGrid::Hit &hit)
{
    if (hit == m_dragActionHover)
        return;
    m_dragActionHover = hit;
    Q_EMIT dragActionHoverChanged();
}

void ShelfViewModel::setDragOverTrigger(bool inside)
{
    if (inside == m_dragOverTrigger)
        return;
    m_dragOverTrigger = inside;
    Q_EMIT dragOverTriggerChanged();
}

void ShelfViewModel::setActionOverride(const std::optional<QList<ShelfItem>> &items)
{
    if (items == m_actionOverride)
        return;
    m_actionOverride = items;
    Q_EMIT actionOverrideChanged();
}

void ShelfViewModel::setGroupTarget(const std::optional<QUuid> &groupID)
{
    if (groupID == m_groupTarget)
        return;
    m_groupTarget = groupID;
    Q_EMIT groupTargetChanged();
}

void ShelfViewModel::setLayout(Layout layout)
{
    if (layout == m_layout)
        return;
    m_layout = layout;
    Q_EMIT layoutChanged();
}

void ShelfViewModel::setSelection(const QSet<QUuid> &ids)
{
    if (ids == m_selection)
        return;
    m_selection = ids;
    Q_EMIT selectionChanged();
}

void ShelfViewModel::setFolderPath(const QList<QUrl> &path)
{
    if (path == m_folderPath)
        return;
    m_folderPath = path;
    Q_EMIT folderPathChanged();
    // Entries and selection belong to the folder just left and must not carry over to the new
    // path.
    m_folderEntries.clear();
    setFolderSelection({});
}

void ShelfViewModel::setFolderSelection(const QList<ShelfItem> &entries)
{
    if (entries == m_folderSelection)
        return;
    m_folderSelection = entries;
    Q_EMIT folderSelectionChanged();
}

void ShelfViewModel::setNotification(const std::optional<QString> &message)
{
    if (message == m_notification)
        return;
    m_notification = message;
    Q_EMIT notificationChanged();
}

// Unlike the other setters this one doesn't return early on an equal value: setting idle while
// idle still resizes, clears the override and carries out a postponed close.
void ShelfViewModel::setShare(const ShareState &state)
{
    const bool changed = !(state == m_share);
    m_share = state;
    if (changed)
        Q_EMIT shareChanged();
    resizePanel();
    // Reads the member, not `state`: a listener of shareChanged() may have set another state
    // meanwhile.
    if (m_share.isIdle()) {
        setActionOverride(std::nullopt);
        if (m_closeWhenIdle) {
            // Cleared before the call, so that one request leads to one closing attempt even if
            // the call comes back here.
            m_closeWhenIdle = false;
            closeIfEmpty(0.2);
        }
    }
}

void ShelfViewModel::setShowCommandBar(bool shown)
{
    if (shown == m_showCommandBar)
        return;
    m_showCommandBar = shown;
    Q_EMIT showCommandBarChanged();
}

void ShelfViewModel::setShowCustomize(bool shown)
{
    if (shown == m_showCustomize)
        return;
    m_showCustomize = shown;
    Q_EMIT showCustomizeChanged();
}

void ShelfViewModel::setRetracted(bool retracted)
{
    if (retracted == m_isRetracted)
        return;
    m_isRetracted = retracted;
    Q_EMIT retractedChanged();
}

void ShelfViewModel::setDropTargeted(bool targeted)
{
    if (targeted == m_isDropTargeted)
        return;
    m_isDropTargeted = targeted;
    Q_EMIT dropTargetedChanged();
}

// The event filter calls this on every mouse move, so the comparison keeps the signal to real
// changes.
void ShelfViewModel::setOptionKeyDown(bool down)
{
    if (down == m_optionKeyDown)
        return;
    m_optionKeyDown = down;
    Q_EMIT optionKeyDownChanged();
}

// The open options sheet counts as busy; a finished or failed upload doesn't, which lets
// preferredSize() return to the shelf's own open size.
bool ShelfViewModel::isBusySharing() const
{
    return m_share.as<ShareState::Options>() || m_share.as<ShareState::Running>();
}

std::optional<QString> ShelfViewModel::groupName(const QUuid &groupID) const
{
    for (const ShelfItem &item : sortedItems()) {
        if (item.groupID == groupID)
            return item.groupName;
    }
    return std::nullopt;
}

// An empty shelf can't enter the detail mode but can still leave it.
void ShelfViewModel::toggleMode()
{
    if (sortedItems().isEmpty() && m_mode != Mode::detail)
        return;
    setMode(m_mode == Mode::stack ? Mode::detail : Mode::stack);
}

// Undoes one layer per call, the topmost first. With a peek over a folder path of two inside an
// open group and nothing selected, five calls lead to the stack: peek, folder, folder, group,
// mode. A running upload is left alone.
void ShelfViewModel::goBack()
{
    if (m_showCommandBar)
        setShowCommandBar(false);
    else if (m_share.as<ShareState::Options>())
        setShare(ShareState::idle());
    else if (m_peekID)
        setPeekID(std::nullopt);
    else if (!m_folderPath.isEmpty())
        setFolderPath(m_folderPath.first(m_folderPath.size() - 1));
    else if (m_openGroup)
        setOpenGroup(std::nullopt);
    else if (!m_selection.isEmpty())
        setSelection({});
    else if (m_mode == Mode::detail)
        setMode(Mode::stack);
}

// The first case that fits wins, so the order matters. In detail mode the options sheet gets 320
// by 470 even if the shelf has an open size, and a running upload gets 440 by 480.
QSizeF ShelfViewModel::preferredSize() const
{
    if (m_dragActions)
        return {400, 310};
    if (m_mode == Mode::detail && !isBusySharing()) {
        const Shelf *shelf = openShelf();
        if (shelf && shelf->openSize) {
            const std::optional<QRectF> screen = m_host ? m_host->screenVisibleFrame() : std::nullopt;
            // Each side is capped separately: with the fallback, an open size of 1600 by 700
            // becomes 1440 by 700.
            const QSizeF cap = screen ? screen->size() : QSizeF(1440, 900);
            return {std::min(shelf->openSize->width, cap.width()), std::min(shelf->openSize->height, cap.height())};
        }
    }
    if (m_share.as<ShareState::Options>())
        return {320, 470};
    if (m_mode == Mode::detail)
        return {440, 480};
    if (!m_share.isIdle())
        return {260, 300};
    return {250, 290};
}

void ShelfViewModel::resizePanel()
{
    if (!m_host)
        return;
    const QSizeF size = preferredSize();
    // A docked panel keeps its frame whatever the content prefers.
    if (m_host->dockedEdge())
        return;
    // y grows upwards: keeping the top edge means moving the bottom by the change in height.
    const QRectF current = m_host->panelFrame();
    // Growing from height 290 to 480 at y 500 gives y 310, and the top stays at 790. The left edge
    // stays too, unless clamping to the screen moves the frame.
    const QRectF target(current.x(), current.y() + current.height() - size.height(), size.width(), size.height());
    m_host->movePanel(m_host->clampToScreen(target), true);
}

} // namespace pondry
