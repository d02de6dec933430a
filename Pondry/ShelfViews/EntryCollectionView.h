#pragma once

#include "ShelfViews/EntryLayout.h"
#include "ShelfViews/EntryZone.h"
#include "Shelves/GroupDropHandler.h"
#include "Shelves/ShelfDropHandler.h"
#include "model/ShelfEntry.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QHash>
#include <QList>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QMenu;
class QVariantAnimation;

namespace pondry {

class ShelfViewModel;

// The scrolling grid or list of a shelf's entries (items and groups) or of a browsed folder's
// entries. Cells and rows are painted, not widgets, and only those in view are drawn, so a
// shelf of thousands of items costs what is on screen. Clicks, double clicks, hover, badge
// zones and context menus go to the view model.
class EntryCollectionView : public QAbstractScrollArea
{
    Q_OBJECT

public:
    // A shelf's own entries take part in the hover preview; a folder's entries never do.
    enum class Source { shelf, folder };

    // Begins the drag-out of the items from `source`, the press at `hotSpot` in its viewport.
    // Set by the drag-and-drop code; without it a drag only cancels the click.
    static std::function<void(ShelfViewModel &vm, const QList<ShelfItem> &items, QWidget *source, QPoint hotSpot)>
        dragOutHandler;

    // Makes what takes the drags over one group of the shelf; set by the drag-and-drop code.
    // Without it the shelf around the view takes every drag.
    static std::function<std::unique_ptr<GroupDropHandler>(ShelfViewModel &vm, GroupDropHandler::Callbacks callbacks)>
        groupDropHandlerFactory;

    // The scroll bar's width: a 6-pixel handle 2 pixels clear of the panel's 8-pixel edge band,
    // which the bar spans but leaves to the panel.
    static constexpr int scrollBarWidth = 16;

    EntryCollectionView(ShelfViewModel &vm, Source source, QWidget *parent = nullptr);
    ~EntryCollectionView() override;

    // `folders` names the entries known to be folders; others are asked of the disk once each.
    void setEntries(const QList<ShelfEntry> &entries, std::optional<QSet<QUuid>> folders = std::nullopt);
    const QList<ShelfEntry> &entries() const { return m_entries; }
    EntryLayout layout() const;

    // In viewport coordinates (scrolled).
    QRect entryRect(int index) const;
    int entryAt(const QPoint &viewportPos) const;
    QList<EntryZone> zonesOf(int index) const;
    QList<ShelfItem> dragItems(int index) const;
    // The context menu of the entry (the caller owns it), or none.
    QMenu *menuFor(int index);
    bool isFolder(int index) const;
    // Where the entry is drawn now, in content coordinates: its place, or on its way there.
    QRectF shownRect(int index) const;
    bool isMoving() const;
    // How far the entry's cell is lifted (1.06 times, with its badges): 0 to 1.
    qreal liftOf(const QUuid &id) const;
    // What takes the drags that no group takes, with positions in `coordinates`; by default the
    // drop handler of the shelf panel around the view.
    void setShelfDropHandler(ShelfDropHandler *handler, QWidget *coordinates);

Q_SIGNALS:
    // A click that landed on no entry.
    void backgroundClicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void changeEvent(QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    struct Press
    {
        int index = -1;
        QPoint pos;
        bool dragged = false;
    };

    void relayout();
    // Changes of the entries or of the layout made inside `ShelfMotion::animate` move the cells
    // from where they are drawn now to their new places on the shelves' spring; cells that
    // were not there before fade in.
    void startMove(const QHash<QUuid, QRectF> &from);
    QHash<QUuid, QRectF> shownRects() const;
    qreal shownOpacity(int index) const;
    // The lift of the previewed cell (and the fall of the one before) eases in and out.
    void peekChanged();
    void updateLifted();
    // A slim bar without arrow buttons, in the palette's ink, that ends above the rounded corner
    // of the panel's plate.
    void styleScrollBar();
    void press(const QPoint &pos, Qt::KeyboardModifiers modifiers, int clickCount);
    void click(int index, Qt::KeyboardModifiers modifiers, int clickCount);
    void runZone(int index, EntryZone::Action action);
    void hover(std::optional<QUuid> id);
    // Hit-tests the resting pointer again: the cells moved under it (a scroll, a new layout).
    void hoverAgain();
    void thumbnailArrived(const QString &key);
    bool isSelected(const ShelfEntry &entry) const;
    bool isPeeked(const ShelfEntry &entry) const;
    QString toolTipFor(int index) const;
    void routeDrag(QDragMoveEvent *event);
    void enterGroup(const QUuid &groupID, QDragMoveEvent *event);
    void leaveGroup();
    // The shelf's handler and the widget whose coordinates it takes.
    std::pair<ShelfDropHandler *, QWidget *> shelfDrops() const;
    void sendToShelf(QDropEvent *event, QEvent::Type type);
    void leaveShelf();

    ShelfViewModel &m_vm;
    const Source m_source;
    QList<ShelfEntry> m_entries;
    QList<QRectF> m_rects; // content coordinates
    EntryLayout::Mode m_rectsMode = EntryLayout::Mode::grid;
    mutable QHash<QUuid, bool> m_folders;
    QHash<QUuid, int> m_indexOfID;
    QHash<QString, QSet<int>> m_keyRows;
    std::optional<Press> m_press;
    // The left button went down on the panel's edge band: the panel resizes, not this view.
    bool m_edgePress = false;
    std::optional<QUuid> m_hovered;
    QVariantAnimation *m_move = nullptr;
    QHash<QUuid, QRectF> m_moveFrom;
    QPixmap m_fadingLayout; // the view as it was drawn before a layout switch
    QVariantAnimation *m_liftEase = nullptr;
    QHash<QUuid, qreal> m_liftFrom; // the levels as the current ease began
    std::optional<QUuid> m_liftTarget; // the entry lifting, or lifted
    // Where the pointer last moved over the viewport without a button, while it is there.
    std::optional<QPoint> m_pointer;

    // A drag over a group goes to that group alone; anywhere else it goes to the shelf around
    // the view, as if the view took no drops.
    std::unique_ptr<GroupDropHandler> m_groupDrop;
    std::optional<QUuid> m_dropGroup;
    Qt::DropAction m_groupAnswer = Qt::IgnoreAction;
    bool m_shelfHasDrag = false;
    ShelfDropHandler *m_shelfDrops = nullptr;
    QPointer<QWidget> m_shelfDropCoordinates;
};

} // namespace pondry
