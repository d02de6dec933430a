#pragma once

#include "model/ShelfItem.h"
#include "storage/Scheduler.h"

#include <QList>
#include <QPoint>
#include <QRect>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QMenu;

namespace pondry {

// What an item's cell does with the pointer: clicks (with their count), hover, small clickable
// zones and the context menu. It lies over the cell's content and takes every press on it, so
// a press on an item never moves the panel.
//
// A click is reported on release with count 1; the second press of a double click reports
// count 2 at once and its release is no click. A press that moves more than `dragDistance`
// points before release is a drag, never a click. With `delaySingleClick` the count-1 click is
// held back for the desktop's double-click interval and dropped when the second press comes,
// for cells whose single click would take them off screen before the double click can land.
class ItemInteraction final : public QWidget
{
    Q_OBJECT

public:
    struct Zone
    {
        QRectF rect;
        std::function<void()> action;
    };

    static constexpr qreal dragDistance = 3.0;

    explicit ItemInteraction(QWidget *parent = nullptr);
    ~ItemInteraction() override;

    // The items a drag from here carries.
    std::function<QList<ShelfItem>()> dragItems;
    std::function<void(Qt::KeyboardModifiers modifiers, int clickCount)> onClick;
    // A new menu for the cell, which the interaction pops up and deletes once closed.
    std::function<QMenu *(QWidget *parent)> menu;
    std::function<void(bool inside)> onHover;
    std::function<QList<Zone>(const QRect &bounds)> zones;
    // Starts the drag-out of the items from the press point (in this widget's coordinates).
    std::function<void(const QList<ShelfItem> &items, const QPoint &pressPoint)> beginDragOut;

    // Single clicks wait for the double-click interval; `scheduler` times the wait (the
    // application's timers when none is given).
    void setDelaySingleClick(bool delay, std::shared_ptr<Scheduler> scheduler = nullptr);
    bool delaysSingleClick() const { return m_delaySingleClick; }
    static std::chrono::milliseconds doubleClickInterval();
    // A single click is being held back.
    bool clickPending() const { return m_pendingClick.has_value(); }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void press(QMouseEvent *event, int clickCount);
    void click(Qt::KeyboardModifiers modifiers, int clickCount);
    void cancelPendingClick();

    std::optional<QPoint> m_down;
    bool m_dragged = false;
    bool m_delaySingleClick = false;
    std::shared_ptr<Scheduler> m_scheduler;
    std::optional<Scheduler::TaskId> m_pendingClick;
    // Lets a held-back click that fires after this view went do nothing.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace pondry
