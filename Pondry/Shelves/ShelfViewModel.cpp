#include "Shelves/ShelfViewModel.h"

#include "Shelves/ShelfActionsInterface.h"
#include "Shelves/ShelfDialogs.h"
#include "Shelves/ShelfFileWatch.h"
#include "Shelves/ShelfWindowHost.h"

#include "Common/AppModel.h"
#include "Common/DeviceSyncInterface.h"
#include "Common/DiagnosticLog.h"
#include "Common/PasteboardImportInterface.h"
#include "Sharing/ServiceRegistryInterface.h"
#include "Common/ShellServices.h"
#include "PondryServices/ShareJob.h"
#include "PondryServices/ShareService.h"
#include "PondryServices/WhenReady.h"
#include "Sharing/SecretStore.h"
#include "actions/ActionCatalog.h"
#include "model/FileBookmark.h"
#include "model/FileKind.h"
#include "model/SizeCache.h"
#include "model/ShelfGrouping.h"
#include "model/ShelfLibrary.h"
#include "storage/TimerScheduler.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDateTime>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QKeyEvent>
#include <QMimeData>
#include <QWidget>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>
#include <memory>
#include <utility>

namespace pondry {

using namespace std::chrono_literals;

// One upload the shelf started. Only the newest one moves the share state; an older one that
// was cancelled or replaced still records a link its service made.
struct ShelfViewModel::Upload
{
    QString serviceID; // as given, possibly "link"
    QString serviceName;
    ShareCapabilities capabilities;
    ShareOptions options;
    qsizetype itemCount = 0;
    QPointer<ShareJob> job;
    // A transfer can report thousands of times a second; the banner takes at most one report
    // per interval, the newest, and the rest wait here.
    std::optional<UploadProgress> pendingProgress;
    QDateTime progressShownAt;
    bool progressFlushScheduled = false;
};

namespace {

QSet<QUuid> idsOf(const QList<ShelfItem> &items)
{
    QSet<QUuid> ids;
    for (const ShelfItem &item : items)
        ids.insert(item.id);
    return ids;
}

QList<QUuid> idListOf(const QList<ShelfItem> &items)
{
    QList<QUuid> ids;
    ids.reserve(items.size());
    for (const ShelfItem &item : items)
        ids.append(item.id);
    return ids;
}

// Only blanks and tabs count as empty around a group name; what the user typed is kept.
QString trimmedOfBlanks(const QString &text)
{
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && (text.at(from) == u' ' || text.at(from) == u'\t'))
        ++from;
    while (to > from && (text.at(to - 1) == u' ' || text.at(to - 1) == u'\t'))
        --to;
    return text.mid(from, to - from);
}

// Dropped content has no size limit: the import writes its files off the GUI thread and `done`
// runs afterwards on it with what arrived, unless the view model is gone by then. A drag that
// only promises its files keeps the drop open until they arrived. A drop that brought nothing,
// or lost some of its promised files, says so on the shelf, as a drop onto the shelf does.
void importDrop(const QMimeData *data, ShelfViewModel &vm, std::function<void(QList<ShelfItem>)> done)
{
    QPointer<ShelfViewModel> self(&vm);
    auto finish = [self, done = std::move(done)](PasteboardImportInterface::DropResult result) {
        if (!self)
            return;
        if (result.items.isEmpty()) {
            self->notify(result.textTooLarge ? ShelfViewModel::textTooLargeMessage()
                                             : ShelfViewModel::nothingDroppedMessage());
            return;
        }
        done(result.items);
        if (self && result.promiseFailures > 0)
            self->notify(ShelfViewModel::promiseFailuresMessage(result.promiseFailures));
    };
    if (PasteboardImportInterface *importer = ShellServices::shared().pasteboardImport) {
        importer->itemsIncludingPromises(data, vm.model(), vm.scheduler(), &vm, std::move(finish));
        return;
    }
    QMetaObject::invokeMethod(&vm, [finish = std::move(finish)] { finish({}); }, Qt::QueuedConnection);
}

std::shared_ptr<ShareService> resolveService(const QString &serviceID, const AppSettings &settings)
{
    const QString identifier = serviceID == QLatin1String("link") ? settings.linkService : serviceID;
    ServiceRegistryInterface *registry = ShellServices::shared().serviceRegistry;
    return registry ? registry->service(identifier) : nullptr;
}

ShareOptions fitted(ShareOptions options, const ShareCapabilities &capabilities)
{
    if (!capabilities.linkTypes.contains(options.linkType))
        options.linkType = capabilities.linkTypes.isEmpty() ? LinkType::page : capabilities.linkTypes.constFirst();
    if (!capabilities.expiration)
        options.expiration = ExpirationOption::never;
    if (!capabilities.password)
        options.passwordEnabled = false;
    if (!capabilities.longLink)
        options.longLink = false;
    if (!capabilities.email)
        options.emailEnabled = false;
    if (!capabilities.zip)
        options.createZip = false;
    if (!capabilities.folder)
        options.destinationFolder.clear();
    return options;
}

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
        app->installEventFilter(this);
        m_watchingKeys = true;
    }
    scheduleMissingCheck();
    connect(&m_model, &AppModel::libraryChanged, this, &ShelfViewModel::pruneSelection);
    m_fileWatch = new ShelfFileWatch(this);
    connect(m_fileWatch, &ShelfFileWatch::changed, this, [this] {
        // An attended shelf's own check comes soon enough; a burst of changes (a copy of many
        // files) brings one check.
        if (m_folderChangeCheck || m_attended || m_tornDown)
            return;
        m_folderChangeCheck = later(folderChangeDelay, [](ShelfViewModel &vm) {
            vm.m_folderChangeCheck.reset();
            if (vm.m_tornDown || vm.m_attended)
                return;
            vm.checkMissingFiles();
            vm.refreshChangedTrees();
        });
    });
    // The shelf's files change: so do the folders and trees to watch.
    connect(&m_model, &AppModel::libraryChanged, this, [this] {
        const Shelf *shelf = openShelf();
        if (m_tornDown || !shelf)
            return;
        QList<QUrl> urls;
        urls.reserve(shelf->items.size());
        for (const ShelfItem &item : shelf->items)
            urls.append(item.url);
        if (urls == m_watchedUrls)
            return;
        if (!m_attended)
            watchFolders();
        runMissingScan(shelf->items, false);
    });
    // Views draw missing files from this set only; a reopened shelf must not show its gone files
    // as present until the first timed check.
    if (const Shelf *shelf = openShelf())
        runMissingScan(shelf->items, false);
}

ShelfViewModel::~ShelfViewModel()
{
    tearDown();
}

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

// Helpers

const Shelf *ShelfViewModel::openShelf() const
{
    return m_model.library().shelf(m_shelfID);
}

QList<ShelfItem> ShelfViewModel::sortedItems() const
{
    const Shelf *shelf = openShelf();
    return shelf ? shelf->sortedItems() : QList<ShelfItem>();
}

template <class Change>
void ShelfViewModel::changeLibrary(Change change)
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
    QPointer<ShelfViewModel> self(this);
    return m_scheduler->schedule(delay, [self, work = std::move(work)] {
        if (self)
            work(*self);
    });
}

void ShelfViewModel::setAttended(bool attended)
{
    if (attended == m_attended || m_tornDown)
        return;
    m_attended = attended;
    if (attended) {
        if (m_fileWatch)
            m_fileWatch->setFolders({});
        if (m_folderChangeCheck)
            m_scheduler->cancel(*std::exchange(m_folderChangeCheck, std::nullopt));
        // What changed while nobody looked shows at once.
        checkMissingFiles();
        refreshChangedTrees();
        if (!m_missingCheck)
            scheduleMissingCheck();
        return;
    }
    if (m_missingCheck)
        m_scheduler->cancel(*std::exchange(m_missingCheck, std::nullopt));
    watchFolders();
}

QStringList ShelfViewModel::watchedFolders() const
{
    return m_fileWatch ? m_fileWatch->folders() : QStringList();
}

QHash<QUuid, QString> ShelfViewModel::watchedTrees() const
{
    return m_fileWatch ? m_fileWatch->trees() : QHash<QUuid, QString>();
}

bool ShelfViewModel::treesWatched() const
{
    return !m_fileWatch || m_fileWatch->treesWatched();
}

void ShelfViewModel::refreshChangedTrees()
{
    if (!m_fileWatch)
        return;
    const QSet<QUuid> changed = m_fileWatch->takeChangedTrees();
    const QHash<QUuid, QString> &trees = m_fileWatch->trees();
    bool any = false;
    for (const QUuid &id : changed) {
        if (const auto tree = trees.constFind(id); tree != trees.cend()) {
            SizeCache::shared().markStale(*tree);
            any = true;
        }
    }
    m_fileWatch->resume();
    if (any)
        emit filesChanged();
}

// The folders of the shelf's files (and, for a file already gone, of where it was), watched
// while the shelf is not attended.
void ShelfViewModel::watchFolders()
{
    // One watch per folder on the system's limited supply: a shelf of files from very many
    // folders keeps to the first few hundred.
    constexpr qsizetype mostFolders = 256;
    QStringList folders;
    if (const Shelf *shelf = openShelf()) {
        QSet<QString> seen;
        for (const ShelfItem &item : shelf->items) {
            if (!item.url.isLocalFile())
                continue;
            const QString folder = QFileInfo(item.url.toLocalFile()).absolutePath();
            if (!seen.contains(folder) && seen.size() < mostFolders) {
                seen.insert(folder);
                folders.append(folder);
            }
        }
    }
    if (!m_fileWatch)
        return;
    QStringList existing;
    for (const QString &folder : std::as_const(folders)) {
        if (m_fileWatch->folders().contains(folder) || QFileInfo(folder).isDir())
            existing.append(folder);
    }
    m_fileWatch->setFolders(existing);
}

void ShelfViewModel::scheduleMissingCheck()
{
    m_missingCheck = later(missingFileInterval, [](ShelfViewModel &vm) {
        vm.m_missingCheck.reset();
        if (vm.m_tornDown || !vm.m_attended)
            return;
        vm.scheduleMissingCheck();
        vm.checkMissingFiles();
        vm.refreshChangedTrees();
    });
}

void ShelfViewModel::pruneSelection()
{
    if (m_selection.isEmpty())
        return;
    const Shelf *shelf = openShelf();
    const QSet<QUuid> present = shelf ? idsOf(shelf->items) : QSet<QUuid>();
    setSelection(m_selection & present);
}

bool ShelfViewModel::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        const auto *key = static_cast<QKeyEvent *>(event);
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
        if (watched->isWidgetType())
            setOptionKeyDown(static_cast<QInputEvent *>(event)->modifiers().testFlag(Qt::AltModifier));
        break;
    case QEvent::FocusIn:
    case QEvent::WindowActivate:
        if (watched->isWidgetType() && static_cast<QWidget *>(watched)->isWindow())
            setOptionKeyDown(QGuiApplication::queryKeyboardModifiers().testFlag(Qt::AltModifier));
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

// Observed fields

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

void ShelfViewModel::setShare(const ShareState &state)
{
    const bool changed = !(state == m_share);
    m_share = state;
    if (changed)
        Q_EMIT shareChanged();
    resizePanel();
    if (m_share.isIdle()) {
        setActionOverride(std::nullopt);
        if (m_closeWhenIdle) {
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

void ShelfViewModel::setOptionKeyDown(bool down)
{
    if (down == m_optionKeyDown)
        return;
    m_optionKeyDown = down;
    Q_EMIT optionKeyDownChanged();
}

// Queries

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

// Modes, sizes and Esc

void ShelfViewModel::toggleMode()
{
    if (sortedItems().isEmpty() && m_mode != Mode::detail)
        return;
    setMode(m_mode == Mode::stack ? Mode::detail : Mode::stack);
}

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

QSizeF ShelfViewModel::preferredSize() const
{
    if (m_dragActions)
        return {400, 310};
    if (m_mode == Mode::detail && !isBusySharing()) {
        const Shelf *shelf = openShelf();
        if (shelf && shelf->openSize) {
            const std::optional<QRectF> screen = m_host ? m_host->screenVisibleFrame() : std::nullopt;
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
    if (m_host->dockedEdge())
        return;
    // y grows upwards: keeping the top edge means moving the bottom by the change in height.
    const QRectF current = m_host->panelFrame();
    const QRectF target(current.x(), current.y() + current.height() - size.height(), size.width(), size.height());
    m_host->movePanel(m_host->clampToScreen(target), true);
}

// Selection, clicks and peek

void ShelfViewModel::itemClicked(const ShelfItem &item, Qt::KeyboardModifiers modifiers, int clickCount)
{
    const QList<ShelfItem> items = sortedItems();
    const bool shelfItem = std::any_of(items.cbegin(), items.cend(),
                                       [&](const ShelfItem &i) { return i.id == item.id; });
    if (!m_folderPath.isEmpty() && !shelfItem) {
        folderItemClicked(item, modifiers, clickCount);
        return;
    }

    if (clickCount >= 2) {
        setSelection({item.id});
        runDoubleClick(item, false);
        return;
    }
    if (modifiers.testFlag(Qt::ControlModifier)) {
        QSet<QUuid> selection = m_selection;
        if (!selection.remove(item.id))
            selection.insert(item.id);
        setSelection(selection);
        return;
    }
    if (modifiers.testFlag(Qt::ShiftModifier)) {
        const auto anchor = std::find_if(items.cbegin(), items.cend(),
                                         [&](const ShelfItem &i) { return m_selection.contains(i.id); });
        const qsizetype clicked = items.indexOf(item);
        if (anchor != items.cend() && clicked >= 0) {
            const qsizetype from = std::min<qsizetype>(anchor - items.cbegin(), clicked);
            const qsizetype to = std::max<qsizetype>(anchor - items.cbegin(), clicked);
            QSet<QUuid> range;
            for (qsizetype i = from; i <= to; ++i)
                range.insert(items.at(i).id);
            setSelection(range);
            return;
        }
    }
    setSelection({item.id});
}

void ShelfViewModel::folderItemClicked(const ShelfItem &item, Qt::KeyboardModifiers modifiers, int clickCount)
{
    if (clickCount >= 2) {
        setFolderSelection({item});
        runDoubleClick(item, true);
        return;
    }
    if (modifiers.testFlag(Qt::ControlModifier)) {
        QList<ShelfItem> selection = m_folderSelection;
        const auto before = selection.size();
        selection.removeIf([&](const ShelfItem &i) { return i.id == item.id; });
        if (selection.size() == before)
            selection.append(item);
        setFolderSelection(selection);
        return;
    }
    if (modifiers.testFlag(Qt::ShiftModifier)) {
        const QList<ShelfItem> &entries = m_folderEntries;
        const auto selected = [&](const ShelfItem &entry) {
            return std::any_of(m_folderSelection.cbegin(), m_folderSelection.cend(),
                               [&](const ShelfItem &s) { return s.id == entry.id; });
        };
        const auto anchor = std::find_if(entries.cbegin(), entries.cend(), selected);
        const auto clicked = std::find_if(entries.cbegin(), entries.cend(),
                                          [&](const ShelfItem &e) { return e.id == item.id; });
        if (anchor != entries.cend() && clicked != entries.cend()) {
            const auto from = std::min(anchor, clicked);
            const auto to = std::max(anchor, clicked);
            setFolderSelection(QList<ShelfItem>(from, to + 1));
            return;
        }
    }
    setFolderSelection({item});
}

void ShelfViewModel::runDoubleClick(const ShelfItem &item, bool inFolderBrowser)
{
    ActionID action = ActionID::open;
    switch (m_model.settings().doubleClickFiles) {
    case AppSettings::DoubleClickFiles::open:
        if (fileKindOf(item.url) == FileKind::folder && m_mode == Mode::detail) {
            setFolderPath(m_folderPath + QList<QUrl>{item.url});
            return;
        }
        action = ActionID::open;
        break;
    case AppSettings::DoubleClickFiles::quickLook:
        action = ActionID::quickLook;
        break;
    case AppSettings::DoubleClickFiles::reveal:
        action = ActionID::reveal;
        break;
    case AppSettings::DoubleClickFiles::nothing:
        return;
    }
    QList<ShelfItem> targets{item};
    if (!inFolderBrowser) {
        const QList<ShelfItem> current = actionTargets();
        if (std::any_of(current.cbegin(), current.cend(), [&](const ShelfItem &i) { return i.id == item.id; }))
            targets = current;
    }
    perform(action, targets);
}

void ShelfViewModel::selectAll()
{
    setSelection(idsOf(sortedItems()));
}

void ShelfViewModel::moveSelection(int by)
{
    QList<ShelfItem> visible;
    for (const ShelfEntry &entry : entries())
        visible += entry.items();
    if (visible.isEmpty())
        return;
    const auto selected = std::find_if(visible.cbegin(), visible.cend(),
                                       [&](const ShelfItem &i) { return m_selection.contains(i.id); });
    const qsizetype length = visible.size();
    const qsizetype current = selected != visible.cend() ? selected - visible.cbegin() : (by > 0 ? -1 : length);
    const qsizetype next = std::min(std::max<qsizetype>(current + by, 0), length - 1);
    setSelection({visible.at(next).id});
    if (m_mode == Mode::stack)
        setMode(Mode::detail);
}

void ShelfViewModel::peek(const QUuid &id, bool show)
{
    if (m_peekWork) {
        m_scheduler->cancel(*m_peekWork);
        m_peekWork.reset();
    }
    if (show) {
        m_peekWork = later(peekDelay, [id](ShelfViewModel &vm) {
            vm.m_peekWork.reset();
            vm.setPeekID(id);
        });
    } else if (m_peekID == id) {
        // A missing file's bar offers "Locate…": it stays while the pointer travels down to
        // it, and the bar itself keeps it (keepPeek) once the pointer is there.
        if (m_missingItems.contains(id)) {
            cancelPeekClear();
            m_peekClearWork = later(peekLinger, [id](ShelfViewModel &vm) {
                vm.m_peekClearWork.reset();
                if (vm.m_peekID == id)
                    vm.setPeekID(std::nullopt);
            });
            return;
        }
        setPeekID(std::nullopt);
    }
}

void ShelfViewModel::keepPeek()
{
    cancelPeekClear();
}

void ShelfViewModel::cancelPeekClear()
{
    if (m_peekClearWork) {
        m_scheduler->cancel(*m_peekClearWork);
        m_peekClearWork.reset();
    }
}

std::optional<ShelfItem> ShelfViewModel::peekedItem() const
{
    if (!m_peekID)
        return std::nullopt;
    for (const ShelfItem &item : sortedItems()) {
        if (item.id == *m_peekID)
            return item;
    }
    return std::nullopt;
}

// Groups, removal and undo

QList<ShelfEntry> ShelfViewModel::entries() const
{
    const QList<ShelfItem> items = sortedItems();
    if (!m_openGroup)
        return ShelfGrouping::entries(items);
    QList<ShelfEntry> members;
    for (const ShelfItem &item : items) {
        if (item.groupID == m_openGroup)
            members.append(ShelfEntry(item));
    }
    return members;
}

void ShelfViewModel::spread(const ItemGroup &group)
{
    QList<QUuid> ids;
    changeLibrary([&](ShelfLibrary &library) { ids = library.ungroup(group.id, m_shelfID); });
    setPeekID(std::nullopt);
    if (m_openGroup == group.id)
        setOpenGroup(std::nullopt);
    setLastSpread(SpreadRecord{group.id, group.name, ids});
    later(putBackWindow, [groupID = group.id](ShelfViewModel &vm) {
        if (vm.m_lastSpread && vm.m_lastSpread->groupID == groupID)
            vm.setLastSpread(std::nullopt);
    });
}

void ShelfViewModel::undoSpread()
{
    if (!m_lastSpread)
        return;
    const SpreadRecord record = *m_lastSpread;
    changeLibrary([&](ShelfLibrary &library) {
        library.groupItems(QSet<QUuid>(record.itemIDs.cbegin(), record.itemIDs.cend()), m_shelfID, record.groupID,
                           record.name);
    });
    setLastSpread(std::nullopt);
}

void ShelfViewModel::groupSelection()
{
    QList<ShelfItem> selected;
    for (const ShelfItem &item : sortedItems()) {
        if (m_selection.contains(item.id))
            selected.append(item);
    }
    if (selected.size() < 2) {
        beep();
        return;
    }
    QList<QUrl> urls;
    for (const ShelfItem &item : selected)
        urls.append(item.url);
    const QString name = ShelfGrouping::groupName(urls, std::nullopt, m_model.folders().root());
    changeLibrary([&](ShelfLibrary &library) {
        library.groupItems(idsOf(selected), m_shelfID, QUuid::createUuid(), name);
    });
    setSelection({});
}

bool ShelfViewModel::dropOnGroup(const ItemGroup &group, const QMimeData *data, const std::optional<ShelfDrag> &fromShelf)
{
    if (fromShelf) {
        if (fromShelf->shelfID != m_shelfID)
            return false;
        const QSet<QUuid> dragged(fromShelf->itemIDs.cbegin(), fromShelf->itemIDs.cend());
        changeLibrary([&](ShelfLibrary &library) {
            library.update(m_shelfID, [&](Shelf &shelf) {
                for (ShelfItem &item : shelf.items) {
                    if (dragged.contains(item.id)) {
                        item.groupID = group.id;
                        item.groupName = group.name;
                    }
                }
            });
        });
        return true;
    }
    importDrop(data, *this, [this, group](QList<ShelfItem> items) {
        for (ShelfItem &item : items) {
            item.groupID = group.id;
            item.groupName = group.name;
        }
        if (m_host)
            m_host->addItems(items);
    });
    return true;
}

void ShelfViewModel::renameGroup(const ItemGroup &group)
{
    const std::optional<QString> name =
        ShelfDialogs::shared().renameGroup(group.name, m_host ? m_host->dialogParent() : nullptr);
    if (!name || trimmedOfBlanks(*name).isEmpty())
        return;
    changeLibrary([&](ShelfLibrary &library) { library.renameGroup(group.id, m_shelfID, *name); });
}

void ShelfViewModel::remove(const QList<ShelfItem> &items)
{
    if (items.isEmpty())
        return;
    const QSet<QUuid> ids = idsOf(items);
    changeLibrary([&](ShelfLibrary &library) { library.removeItems(ids, m_shelfID); });
    setSelection(m_selection - ids);
    if (m_peekID && ids.contains(*m_peekID))
        setPeekID(std::nullopt);
    setUndoRemoved(items);
    later(undoWindow, [removed = idListOf(items)](ShelfViewModel &vm) {
        if (idListOf(vm.m_undoRemoved) == removed)
            vm.setUndoRemoved({});
    });
}

void ShelfViewModel::undo()
{
    if (!m_undoRemoved.isEmpty()) {
        const QList<ShelfItem> items = m_undoRemoved;
        // A shelf that has closed meanwhile takes nothing back; the failure is of no use to anyone.
        changeLibrary([&](ShelfLibrary &library) { (void)library.add(items, m_shelfID); });
        setUndoRemoved({});
    } else if (m_lastSpread) {
        undoSpread();
    } else {
        beep();
    }
}

// Missing files

void ShelfViewModel::checkMissingFiles()
{
    if (const Shelf *shelf = openShelf())
        runMissingScan(shelf->items, true);
}

void ShelfViewModel::runMissingScan(const QList<ShelfItem> &items, bool follow)
{
    if (items.size() <= missingScanInlineLimit) {
        applyMissingScan(ShelfMissingScan::of(items, m_searchedFolders, follow), follow);
        return;
    }
    // One pass at a time: a check asked for meanwhile runs on the shelf as it is once the pass
    // ends.
    if (m_missingScanRunning) {
        m_missingScanQueued = m_missingScanQueued || follow;
        return;
    }
    m_missingScanRunning = true;
    QPointer<ShelfViewModel> self(this);
    QThreadPool::globalInstance()->start([self, items, searched = m_searchedFolders, follow] {
        auto scan = std::make_shared<ShelfMissingScan>(ShelfMissingScan::of(items, searched, follow));
        QMetaObject::invokeMethod(qApp, [self, scan, follow] {
            if (!self)
                return;
            self->m_missingScanRunning = false;
            if (self->m_tornDown)
                return;
            self->applyMissingScan(*scan, follow);
            if (std::exchange(self->m_missingScanQueued, false))
                self->checkMissingFiles();
        }, Qt::QueuedConnection);
    });
}

void ShelfViewModel::applyMissingScan(const ShelfMissingScan &scan, bool follow)
{
    const Shelf *shelf = openShelf();
    if (!shelf)
        return;
    // The shelf may have changed while a long pass ran: what it says of items that left, or of
    // items that were relinked meanwhile, no longer holds.
    QHash<QUuid, QUrl> current;
    for (const ShelfItem &item : std::as_const(shelf->items))
        current.insert(item.id, item.url);
    m_searchedFolders = scan.searchedFolders;
    for (const ShelfMissingScan::Relink &relink : scan.relinks) {
        if (current.value(relink.id) != relink.before)
            continue;
        changeLibrary([&](ShelfLibrary &library) {
            library.relinkItem(relink.id, m_shelfID, relink.found, relink.renewed);
        });
    }
    QSet<QUuid> missing;
    QList<QUuid> newlyMissing;
    for (const QUuid &id : scan.missing) {
        if (!current.contains(id))
            continue;
        missing.insert(id);
        if (follow && !m_notifiedMissing.contains(id)) {
            m_notifiedMissing.insert(id);
            newlyMissing.append(id);
        }
    }
    setMissingItems(missing);
    QHash<QUuid, FileStamp> stamps;
    for (auto it = scan.stamps.cbegin(); it != scan.stamps.cend(); ++it) {
        if (current.contains(it.key()))
            stamps.insert(it.key(), it.value());
    }
    // Items that came or went change the totals through the library; only files that changed
    // under items both checks saw are news here.
    bool changed = false;
    for (auto it = stamps.cbegin(); it != stamps.cend() && !changed; ++it) {
        const auto before = m_fileStamps.constFind(it.key());
        changed = before != m_fileStamps.cend() && *before != it.value();
    }
    // Folder items have their insides watched: a file growing in one leaves the folder's own
    // stamp as it was.
    // (The shelf as it is now: a relink above replaced the library.)
    if (const Shelf *now = openShelf(); now && m_fileWatch) {
        QHash<QUuid, QString> trees;
        m_watchedUrls.clear();
        for (const ShelfItem &item : std::as_const(now->items)) {
            m_watchedUrls.append(item.url);
            if (stamps.value(item.id).folder && item.url.isLocalFile() && item.url == current.value(item.id))
                trees.insert(item.id, item.url.toLocalFile());
        }
        m_fileWatch->setTrees(trees);
    }
    m_fileStamps = std::move(stamps);
    if (changed)
        emit filesChanged();
    if (newlyMissing.size() == 1) {
        const Shelf *now = openShelf();
        const auto item = now ? std::find_if(now->items.cbegin(), now->items.cend(),
                                             [&](const ShelfItem &i) { return i.id == newlyMissing.constFirst(); })
                              : QList<ShelfItem>::const_iterator();
        if (now && item != now->items.cend())
            notify(tr("“%1” can't be found. Rest on it to locate it.").arg(item->fileName()));
    } else if (newlyMissing.size() > 1) {
        notify(tr("%1 items can't be found.").arg(newlyMissing.size()));
    }
}

void ShelfViewModel::locate(const ShelfItem &item)
{
    const bool foldersAllowed = fileKindOf(item.url) == FileKind::folder || item.url.path().endsWith(u'/');
    const QUrl folder = QUrl::fromLocalFile(QFileInfo(item.url.toLocalFile()).absolutePath());
    const std::optional<QUrl> chosen = ShelfDialogs::shared().locate(tr("Locate “%1”").arg(item.fileName()), folder,
                                                                     foldersAllowed,
                                                                     m_host ? m_host->dialogParent() : nullptr);
    if (!chosen || !chosen->isLocalFile())
        return;
    std::optional<QByteArray> bookmark;
    if (const auto identity = FileBookmark::ofUrl(*chosen))
        bookmark = identity->toData();
    changeLibrary([&](ShelfLibrary &library) { library.relinkItem(item.id, m_shelfID, *chosen, bookmark); });
    m_notifiedMissing.remove(item.id);
    m_searchedFolders.remove(item.id);
    QSet<QUuid> missing = m_missingItems;
    missing.remove(item.id);
    setMissingItems(missing);
}

bool ShelfViewModel::locateFromKeys()
{
    if (!m_folderPath.isEmpty() || m_selection.size() > 1)
        return false;
    std::optional<ShelfItem> target;
    if (m_selection.isEmpty()) {
        target = peekedItem();
    } else {
        for (const ShelfItem &item : sortedItems()) {
            if (m_selection.contains(item.id))
                target = item;
        }
    }
    if (!target || !m_missingItems.contains(target->id))
        return false;
    locate(*target);
    return true;
}

void ShelfViewModel::setMissingItems(const QSet<QUuid> &ids)
{
    if (ids == m_missingItems)
        return;
    m_missingItems = ids;
    emit missingItemsChanged();
}

// Actions, titles, messages, closing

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
    if (action == ActionID::quickLook && m_selection.isEmpty()) {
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
    if (m_actionOverride)
        return *m_actionOverride;
    const QList<ShelfItem> items = sortedItems();
    QList<ShelfItem> selected;
    for (const ShelfItem &item : items) {
        if (m_selection.contains(item.id))
            selected.append(item);
    }
    return selected.isEmpty() ? items : selected;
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

// Sharing

void ShelfViewModel::share(const QString &serviceID)
{
    if (actionTargets().isEmpty())
        return;
    const AppSettings &settings = m_model.settings();
    const std::shared_ptr<ShareService> service = resolveService(serviceID, settings);
    if (!service) {
        notify(tr("Set this up first in Settings › Services."));
        return;
    }
    // Whether the service is signed in may take the keyring a while to say.
    whenReady(service->isConfigured(), this, [this, service, serviceID](bool configured) {
        if (!configured) {
            notify(tr("Set this up first in Settings › Services."));
            return;
        }
        const AppSettings &now = m_model.settings();
        const ShareOptions options = fitted(now.uploadDefaults, service->capabilities());
        if (now.askForEachUpload)
            setShare(ShareState::options(serviceID, options));
        else
            startShare(serviceID, options);
    });
}

void ShelfViewModel::startShare(const QString &serviceID, const ShareOptions &options)
{
    const std::shared_ptr<ShareService> service = resolveService(serviceID, m_model.settings());
    if (!service)
        return;
    QStringList files;
    for (const ShelfItem &item : actionTargets())
        files.append(item.url.toLocalFile());

    // One upload per shelf: the one it replaces stops, and only records a link it still made.
    if (m_upload && m_upload->job)
        m_upload->job->cancel();

    auto upload = std::make_shared<Upload>();
    upload->serviceID = serviceID;
    upload->serviceName = service->name();
    upload->capabilities = service->capabilities();
    upload->options = options;
    upload->itemCount = files.size();
    m_upload = upload;
    setShare(ShareState::running(serviceID));

    ShareJob *job = service->upload(files, options);
    upload->job = job;
    connect(job, &ShareJob::progress, this,
            [this, upload](const UploadProgress &progress) { progressArrived(upload, progress); });
    // The application model is the context, not the shelf: a link made after the shelf closed
    // still goes into the history, where the user can find and revoke it.
    QPointer<ShelfViewModel> self(this);
    AppModel *model = &m_model;
    connect(job, &ShareJob::finished, model, [self, model, upload, job] {
        const std::optional<ShareRecord> record = job->error() ? std::nullopt : job->record();
        if (record) {
            model->addShare(*record);
            DiagnosticLog::log(QStringLiteral("shared %1 item(s) via %2: %3")
                                   .arg(upload->itemCount)
                                   .arg(upload->serviceID, record->url.host()),
                               QStringLiteral("share"));
            if (upload->options.passwordEnabled && !upload->options.password.isEmpty())
                storeLinkPassword(self, upload->options.password, record->id);
        }
        if (self)
            self->uploadFinished(upload, job);
    });
}

void ShelfViewModel::progressArrived(const std::shared_ptr<Upload> &upload, const UploadProgress &progress)
{
    if (m_upload != upload || !m_share.as<ShareState::Running>())
        return;
    upload->pendingProgress = progress;
    if (upload->progressFlushScheduled)
        return;
    const qint64 since = upload->progressShownAt.isValid() ? upload->progressShownAt.msecsTo(m_scheduler->now())
                                                           : progressInterval.count();
    // A clock set back counts as a full interval gone.
    if (since < 0 || since >= progressInterval.count()) {
        showPendingProgress(upload);
        return;
    }
    upload->progressFlushScheduled = true;
    const std::weak_ptr<Upload> weak = upload;
    later(progressInterval - std::chrono::milliseconds(since), [weak](ShelfViewModel &vm) {
        if (const std::shared_ptr<Upload> waiting = weak.lock()) {
            waiting->progressFlushScheduled = false;
            vm.showPendingProgress(waiting);
        }
    });
}

void ShelfViewModel::showPendingProgress(const std::shared_ptr<Upload> &upload)
{
    if (!upload->pendingProgress || m_upload != upload || !m_share.as<ShareState::Running>())
        return;
    upload->progressShownAt = m_scheduler->now();
    setShare(ShareState::running(upload->serviceID, *std::exchange(upload->pendingProgress, std::nullopt)));
}

void ShelfViewModel::storeLinkPassword(QPointer<ShelfViewModel> self, const QString &password, const QUuid &recordID)
{
    const QString key = ShareHistory::passwordKey(recordID);
    // The keyring may take seconds to answer: the GUI thread does not wait for it.
    QThreadPool::globalInstance()->start([self, password, key] {
        if (SecretStore::setNow(password, key))
            return;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self] {
                DiagnosticLog::log(QStringLiteral("the keyring refused a link password"), QStringLiteral("share"));
                if (self)
                    self->notify(tr("The link's password couldn't be saved in your keyring. Set a new one "
                                    "with the service if you need it."));
            },
            Qt::QueuedConnection);
    });
}

void ShelfViewModel::uploadFinished(const std::shared_ptr<Upload> &upload, ShareJob *job)
{
    // A replaced or cancelled upload no longer speaks for the shelf.
    if (m_upload != upload)
        return;
    m_upload.reset();
    if (!job->error()) {
        const std::optional<ShareRecord> &record = job->record();
        const QUrl link = record ? record->url : QUrl();
        // Encoded, so that a name with spaces or "#" stays one working link wherever it is pasted.
        QGuiApplication::clipboard()->setText(link.toString(QUrl::FullyEncoded));
        setShare(ShareState::done(link));
        if (upload->options.expiration != ExpirationOption::never && record && !record->expiresAt
            && upload->capabilities.expiration)
            notify(tr("Link copied. It won't expire: this %1 account can't set expiry dates.").arg(upload->serviceName));
        later(doneToIdle, [](ShelfViewModel &vm) {
            if (vm.m_share.as<ShareState::Done>())
                vm.setShare(ShareState::idle());
        });
        return;
    }
    const ShareError &error = *job->error();
    if (error.isCancelled()) {
        setShare(ShareState::idle());
        return;
    }
    QString details = error.errorDescription();
    if (details.isEmpty())
        details = tr("The service gave no reason.");
    setShare(ShareState::failed(tr("Upload failed"), details));
    DiagnosticLog::log(QStringLiteral("share via %1 failed: %2").arg(upload->serviceID, details), QStringLiteral("share"));
}

void ShelfViewModel::cancelShare()
{
    if (m_upload) {
        const std::shared_ptr<Upload> upload = std::exchange(m_upload, nullptr);
        if (upload->job)
            upload->job->cancel();
    }
    setShare(ShareState::idle());
}

// Drag-out end and quick-action drops

void ShelfViewModel::dragOutEnded(const QList<ShelfItem> &items, Qt::DropActions operation,
                                  Qt::KeyboardModifiers modifiers)
{
    if (!operation)
        return;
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
    const bool emptyBefore = !shelf || shelf->items.isEmpty();
    const bool keepOpen = m_model.settings().quickActionsKeepShelfOpen;
    importDrop(data, *this,
        [this, action, emptyBefore, keepOpen](QList<ShelfItem> items) {
            DiagnosticLog::log(QStringLiteral("quick action %1 on %2 item(s)").arg(pondry::rawValue(action)).arg(items.size()),
                               QStringLiteral("shelf"));
            recordRecentAction(action);
            const bool mayClose = emptyBefore && !keepOpen;

            if (action == ActionID::sendToDevice) {
                QPointer<ShelfViewModel> self(this);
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

            setActionOverride(items);
            runAction(action, items);
            if (!m_share.isIdle()) {
                m_closeWhenIdle = mayClose;
                return;
            }
            setActionOverride(std::nullopt);
            if (mayClose && action != ActionID::quickLook && action != ActionID::compress)
                closeIfEmpty(0.4);
        });
}

} // namespace pondry
