#pragma once

#include "Shelves/ShelfMissingScan.h"
#include "Shelves/ShelfShareState.h"

#include "actions/ActionID.h"
#include "api/UploadProgress.h"
#include "model/ItemGroup.h"
#include "model/QuickActionGrid.h"
#include "model/ShareOptions.h"
#include "model/ShelfEntry.h"
#include "model/ShelfItem.h"
#include "model/ShelfSort.h"
#include "storage/Scheduler.h"
#include "storage/StorageError.h"

#include <QGuiApplication>
#include <QStringList>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSizeF>
#include <QString>
#include <QStringView>
#include <QUrl>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QMimeData;


namespace pondry {

class AppModel;
class ShareJob;
class ShelfWindowHost;
class ShelfFileWatch;
struct Shelf;
struct ShelfLibrary;

// The state of one open shelf's window that is not the shelf itself: presentation mode,
// selection, hover preview, open group and folder, undo records, drag-over state, the message
// line and the share upload. The shelf's own data is never copied here: every query reads the
// shelf from the application model's library, and every change writes one library operation
// back through it.
//
// Each observed field has a getter and a change signal; the views read the field and repaint
// on the signal. Writing `mode`, `dragActions` and `share` runs their rules (panel size,
// outside-click watch, the end of a share). Delayed work goes through the scheduler and holds
// the model weakly. GUI thread only.
class ShelfViewModel final : public QObject
{
    Q_OBJECT

public:
    enum class Mode { stack, detail };
    // Stored as "grid" and "list".
    enum class Layout { grid, list };
    static QString rawValue(Layout layout);
    static std::optional<Layout> layoutFromRawValue(QStringView raw);

    // What a drop that brought nothing, or lost some of its promised files, says on the shelf.
    static QString nothingDroppedMessage();
    // Tells the user that content dropped on this shelf could not be written (a full disk);
    // `restAdded`: what could be written is on the shelf.
    void tellNotSaved(const StorageError &lost, bool restAdded);
    // A paste or drop whose text was beyond the import's limit.
    static QString textTooLargeMessage();
    static QString promiseFailuresMessage(int count);

    // Where the shelf's share-link upload stands.
    using ShareState = ShelfShareState;

    // The group taken apart last, kept a while so that it can be put back.
    struct SpreadRecord
    {
        QUuid groupID;
        QString name;
        QList<QUuid> itemIDs;
        bool operator==(const SpreadRecord &) const = default;
    };

    // A drag that started on a shelf: which shelf, and which of its items it carries.
    struct ShelfDrag
    {
        QUuid shelfID;
        QList<QUuid> itemIDs;
    };

    static constexpr std::chrono::milliseconds missingFileInterval{2000};
    // From a change in a watched folder to the check of an unattended shelf.
    static constexpr std::chrono::milliseconds folderChangeDelay{300};
    static constexpr std::chrono::milliseconds notificationLifetime{3500};
    static constexpr std::chrono::milliseconds undoWindow{6000};
    static constexpr std::chrono::milliseconds putBackWindow{10000};
    static constexpr std::chrono::milliseconds peekDelay{500};
    // How long a missing file's peek outlasts the pointer leaving its cell.
    static constexpr std::chrono::milliseconds peekLinger{600};
    static constexpr std::chrono::milliseconds doneToIdle{6000};
    // Upload progress reaches the share state at most once per interval: 30 times a second.
    static constexpr std::chrono::milliseconds progressInterval{34};

    // The first missing-file check runs one interval after creation. Without a scheduler the
    // model makes a timer-driven one of its own.
    ShelfViewModel(const QUuid &shelfID, AppModel &model, std::shared_ptr<Scheduler> scheduler = nullptr,
                   QObject *parent = nullptr);
    ~ShelfViewModel() override;

    const QUuid &shelfID() const { return m_shelfID; }
    AppModel &model() const { return m_model; }
    // What the shelf's delayed work runs on; the views' timed gestures use it too.
    const std::shared_ptr<Scheduler> &scheduler() const { return m_scheduler; }

    // The owning window; see ShelfWindowHost for the lifetime rule.
    ShelfWindowHost *host() const { return m_host; }
    void setHost(ShelfWindowHost *host) { m_host = host; }

    // Stops the missing-file check and the Option-key watch; delayed work and a running upload
    // carry on. A second call does nothing.
    void tearDown();

    // Observed fields.
    Mode mode() const { return m_mode; }
    void setMode(Mode mode);
    const std::optional<QUuid> &peekID() const { return m_peekID; }
    void setPeekID(const std::optional<QUuid> &id);
    const std::optional<QUuid> &openGroup() const { return m_openGroup; }
    void setOpenGroup(const std::optional<QUuid> &groupID);
    const std::optional<SpreadRecord> &lastSpread() const { return m_lastSpread; }
    const QList<ShelfItem> &undoRemoved() const { return m_undoRemoved; }
    bool dragActions() const { return m_dragActions; }
    void setDragActions(bool shown);
    const QuickActionGrid::Hit &dragActionHover() const { return m_dragActionHover; }
    void setDragActionHover(const QuickActionGrid::Hit &hit);
    bool dragOverTrigger() const { return m_dragOverTrigger; }
    void setDragOverTrigger(bool inside);
    // Items that actions and shares apply to instead of the selection.
    const std::optional<QList<ShelfItem>> &actionOverride() const { return m_actionOverride; }
    void setActionOverride(const std::optional<QList<ShelfItem>> &items);
    const std::optional<QUuid> &groupTarget() const { return m_groupTarget; }
    void setGroupTarget(const std::optional<QUuid> &groupID);
    Layout layout() const { return m_layout; }
    void setLayout(Layout layout);
    // Ids of selected shelf items. Ids that stop being items of the shelf leave it at the next
    // library change.
    const QSet<QUuid> &selection() const { return m_selection; }
    void setSelection(const QSet<QUuid> &ids);
    // Folders opened inside the shelf, outermost first; the last is the one browsed.
    const QList<QUrl> &folderPath() const { return m_folderPath; }
    void setFolderPath(const QList<QUrl> &path);
    // The selected entries of the folder being browsed. They are not items of the shelf, so they
    // never join `selection`; the list empties whenever the folder changes.
    const QList<ShelfItem> &folderSelection() const { return m_folderSelection; }
    void setFolderSelection(const QList<ShelfItem> &entries);
    const std::optional<QString> &notification() const { return m_notification; }
    // The banner's close button: the message goes before its time.
    void dismissNotification() { setNotification(std::nullopt); }
    // Every write runs the share-change rule, also when the value is unchanged.
    const ShareState &share() const { return m_share; }
    void setShare(const ShareState &state);
    bool showCommandBar() const { return m_showCommandBar; }
    void setShowCommandBar(bool shown);
    bool showCustomize() const { return m_showCustomize; }
    void setShowCustomize(bool shown);
    bool isRetracted() const { return m_isRetracted; }
    void setRetracted(bool retracted);
    bool isDropTargeted() const { return m_isDropTargeted; }
    void setDropTargeted(bool targeted);
    // Whether Alt (the design's Option key) is held while the application has the keyboard.
    bool optionKeyDown() const { return m_optionKeyDown; }

    // Set by a quick-action drop whose share is to close an empty shelf once it ends.
    bool closeWhenIdle() const { return m_closeWhenIdle; }

    // The entries of the folder being browsed, in the browser's order, so that a Shift-click
    // there selects a range. The folder browser sets them whenever it lists a folder.
    void setFolderEntries(const QList<ShelfItem> &entries) { m_folderEntries = entries; }

    // Queries.
    // The options sheet is open or an upload runs.
    bool isBusySharing() const;
    // The name of the group among the shelf's items in sort order, if any item has the group.
    std::optional<QString> groupName(const QUuid &groupID) const;

    // Modes, sizes and Esc.
    // An empty shelf cannot enter the detail view, but can always leave it.
    void toggleMode();
    // One step back: command bar, share options, peek, folder level, open group, selection,
    // detail mode; nothing once all are gone.
    void goBack();
    QSizeF preferredSize() const;
    // Resizes an undocked panel to the preferred size, keeping its top edge.
    void resizePanel();

    // Selection, clicks and peek. Ctrl is the design's Command key.
    void itemClicked(const ShelfItem &item, Qt::KeyboardModifiers modifiers, int clickCount);
    void selectAll();
    // Moves the selection along the visible items, entering the detail view from the stack.
    void moveSelection(int by);
    // The pointer entered (`show`) or left an item or group; the preview follows after a rest.
    void peek(const QUuid &id, bool show);
    // The pointer is on the peek bar: the peek stays until the bar is left (peek(id, false)).
    void keepPeek();
    std::optional<ShelfItem> peekedItem() const;

    // Groups, removal and undo.
    QList<ShelfEntry> entries() const;
    void spread(const ItemGroup &group);
    void undoSpread();
    // Beeps when fewer than two items are selected.
    void groupSelection();
    // Whether the drop onto the group is taken: a drag from this shelf moves its items into the
    // group, one from another shelf is refused, anything else is imported and added as members.
    // The content is copied before this returns; a drag that only promises its files keeps the
    // drop open until they arrived (events are handled meanwhile, this object may go).
    bool dropOnGroup(const ItemGroup &group, const QMimeData *data, const std::optional<ShelfDrag> &fromShelf);
    void renameGroup(const ItemGroup &group);
    // Takes the items off the shelf (their files stay) for a short undo window.
    void remove(const QList<ShelfItem> &items);
    // Puts back the last removal, else the last spread group; beeps when there is neither.
    void undo();

    // Missing files.
    // Ids of the shelf's items whose file was gone at the last check (the first check runs at
    // creation), so that views never test files while they draw. A file that comes back leaves
    // the set at the next check.
    const QSet<QUuid> &missingItems() const { return m_missingItems; }
    // A shelf longer than this is checked on a worker thread, and the set follows when it is done.
    static constexpr qsizetype missingScanInlineLimit = 64;
    bool isCheckingMissingFiles() const { return m_missingScanRunning || m_missingScanQueued; }
    void checkMissingFiles();
    // Whether someone may be looking at the shelf (its window shown, and active or under the
    // pointer). Only then are its files checked every interval; otherwise a change in one of
    // their folders brings the check, so that an idle program is not woken. A shelf starts
    // attended; its window says otherwise.
    void setAttended(bool attended);
    bool isAttended() const { return m_attended; }
    // The folders watched for changes while the shelf is not attended.
    QStringList watchedFolders() const;
    // The shelf's folder items whose insides are watched while the shelf is open, so that a file
    // growing inside one has the folder measured again; by item id.
    QHash<QUuid, QString> watchedTrees() const;
    // Whether the subfolders of every watched folder item are watched by now.
    bool treesWatched() const;
    // The same check notes each file's byte size and modification time; `filesChanged` says
    // that one of them differs from the check before (a file grew, was rewritten, went away or
    // came back), or that something inside a folder item changed, so that views showing sizes
    // measure again and cells draw their thumbnails anew.
    using FileStamp = ShelfFileStamp;
    void locate(const ShelfItem &item);
    // Return's way to the same relink panel as the cell's magnifier and the peek bar's
    // "Locate…": for the one selected item, else the peeked item when nothing is selected, when
    // its file is missing. Whether there was such an item (the key is taken only then).
    bool locateFromKeys();

    // Actions, titles, messages, closing.
    // Records the action as recently used and runs it on the items, else on the action targets.
    void perform(ActionID action, const std::optional<QList<ShelfItem>> &items = std::nullopt);
    // What the panel's Delete, Ctrl+C and Space keys run: on the folder browser's own selection
    // while a folder is browsed (where Delete removes nothing), else on the action targets
    // (Space and Delete on the peeked item when nothing is selected).
    void performFromKeys(ActionID action);
    // The action override, else the selected items in sort order, else every item shown: the
    // open group's members while a group is open, every item of the shelf otherwise.
    QList<ShelfItem> actionTargets() const;
    void setSort(ShelfSort sort);
    QString title() const;
    // Shows the message for 3.5 s (or until a newer one) and logs it under "shelf".
    void notify(const QString &message);
    void togglePinned();
    // After the delay, closes the shelf when it is open, empty and not pinned.
    void closeIfEmpty(double seconds);

    // Sharing.
    // Opens the options sheet or starts the upload; "link" stands for the link-service setting.
    void share(const QString &serviceID);
    // Starts an upload of the action targets; an upload still running is cancelled.
    void startShare(const QString &serviceID, const ShareOptions &options);
    void cancelShare();

    // Drag-out end and quick-action drops.
    // `operation` is what the destination did (none when the drag was cancelled); `modifiers`
    // are the keys held as the drag ended (Shift keeps the shelf open).
    void dragOutEnded(const QList<ShelfItem> &items, Qt::DropActions operation,
                      Qt::KeyboardModifiers modifiers = QGuiApplication::queryKeyboardModifiers());
    bool offersQuickActions() const;
    // Imports the dropped content (copied before this returns; promised files are waited for as
    // by dropOnGroup) and runs the action on it without adding it to the shelf.
    void runQuickActionOnDrop(ActionID action, const QMimeData *data);

Q_SIGNALS:
    void modeChanged();
    void peekIDChanged();
    void openGroupChanged();
    void lastSpreadChanged();
    void undoRemovedChanged();
    void dragActionsChanged();
    void dragActionHoverChanged();
    void dragOverTriggerChanged();
    void actionOverrideChanged();
    void groupTargetChanged();
    void layoutChanged();
    void selectionChanged();
    void folderPathChanged();
    void folderSelectionChanged();
    void notificationChanged();
    void shareChanged();
    void showCommandBarChanged();
    void showCustomizeChanged();
    void retractedChanged();
    void dropTargetedChanged();
    void optionKeyDownChanged();
    void missingItemsChanged();
    void filesChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Upload;

    const Shelf *openShelf() const;
    QList<ShelfItem> sortedItems() const;
    void changeLibrary(const std::function<void(ShelfLibrary &)> &change);
    static QSet<QUuid> idsOf(const QList<ShelfItem> &items);
    void beep() const;
    Scheduler::TaskId later(std::chrono::milliseconds delay, std::function<void(ShelfViewModel &)> work);
    void startCheckingFiles();
    void scheduleMissingCheck();
    void setMissingItems(const QSet<QUuid> &ids);
    void pruneSelection();
    void setUndoRemoved(const QList<ShelfItem> &items);
    void setLastSpread(const std::optional<SpreadRecord> &record);
    void setNotification(const std::optional<QString> &message);
    void setOptionKeyDown(bool down);
    void cancelPeekClear();
    void closeShelf();
    void folderItemClicked(const ShelfItem &item, Qt::KeyboardModifiers modifiers, int clickCount);
    void runDoubleClick(const ShelfItem &item, bool inFolderBrowser);
    void runAction(ActionID action, const QList<ShelfItem> &items);
    void importDrop(const QMimeData *data, std::function<void(QList<ShelfItem>)> done);
    void recordRecentAction(ActionID action);
    void uploadFinished(const std::shared_ptr<Upload> &upload, ShareJob *job);
    void progressArrived(const std::shared_ptr<Upload> &upload, const UploadProgress &progress);
    void showPendingProgress(const std::shared_ptr<Upload> &upload);
    static void storeLinkPassword(QPointer<ShelfViewModel> self, const QString &password, const QUuid &recordID);

    const QUuid m_shelfID;
    AppModel &m_model;
    std::shared_ptr<Scheduler> m_scheduler;
    ShelfWindowHost *m_host = nullptr;

    Mode m_mode = Mode::stack;
    std::optional<QUuid> m_peekID;
    std::optional<QUuid> m_openGroup;
    std::optional<SpreadRecord> m_lastSpread;
    QList<ShelfItem> m_undoRemoved;
    bool m_dragActions = false;
    QuickActionGrid::Hit m_dragActionHover = QuickActionGrid::Hit::none();
    bool m_dragOverTrigger = false;
    std::optional<QList<ShelfItem>> m_actionOverride;
    bool m_closeWhenIdle = false;
    std::optional<QUuid> m_groupTarget;
    std::optional<Scheduler::TaskId> m_undoExpiry;
    std::optional<Scheduler::TaskId> m_peekWork;
    std::optional<Scheduler::TaskId> m_peekClearWork;
    QSet<QUuid> m_notifiedMissing;
    QSet<QUuid> m_missingItems;
    QHash<QUuid, FileStamp> m_fileStamps;
    ShelfMissingScan::SearchedFolders m_searchedFolders;
    Layout m_layout = Layout::grid;
    QSet<QUuid> m_selection;
    QList<QUrl> m_folderPath;
    QList<ShelfItem> m_folderSelection;
    QList<ShelfItem> m_folderEntries;
    std::optional<QString> m_notification;
    ShareState m_share;
    bool m_showCommandBar = false;
    bool m_showCustomize = false;
    bool m_isRetracted = false;
    bool m_isDropTargeted = false;
    bool m_optionKeyDown = false;
    // The upload whose progress and end the share state follows; older ones only record links.
    std::shared_ptr<Upload> m_upload;
    bool m_watchingKeys = false;
    std::optional<Scheduler::TaskId> m_missingCheck;
    bool m_attended = true;
    ShelfFileWatch *m_fileWatch = nullptr;
    QList<EncodedUrl> m_watchedUrls;         // the shelf's files as the watch last saw them
    std::optional<Scheduler::TaskId> m_folderChangeCheck;
    void watchFolders();
    // Sizes of folder items inside which something changed are measured again.
    void refreshChangedTrees();
    bool m_missingScanRunning = false;
    bool m_missingScanQueued = false;
    bool m_tornDown = false;

    void runMissingScan(const QList<ShelfItem> &items, bool follow);
    void applyMissingScan(const ShelfMissingScan &scan, bool follow);
};

} // namespace pondry
