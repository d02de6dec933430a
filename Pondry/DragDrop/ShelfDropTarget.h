#pragma once

#include "DragDrop/PasteboardImport.h"
#include "DragDrop/PromiseReceiver.h"
#include "Shelves/ShelfDropHandler.h"
#include "storage/Scheduler.h"

#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QSizeF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QMimeData;

namespace pondry {

class ShelfViewModel;

// How a shelf takes drags: the highlight while something is over it, the quick-action grid that
// opens after the pointer rests 0.3 s on the trigger zone near the bottom, and the drop itself,
// which runs a quick action on the content or imports it onto the shelf (into the open group,
// or as a new group of several items when drops are grouped). Drags out of shelves are taken as
// copies and never open the grid; a shelf refuses its own items.
//
// X11 sources send positions only when the pointer moves, so the dwell runs on the scheduler
// from the moment the pointer enters the zone. GUI thread only.
class ShelfDropTarget final : public QObject, public ShelfDropHandler
{
    Q_OBJECT

public:
    struct Environment
    {
        std::shared_ptr<Scheduler> scheduler;
        // The drop view's size.
        std::function<QSizeF()> size;
        // Wakes a docked shelf; nothing for an undocked one.
        std::function<void()> expand;
        // The name of the program the drop comes from, when known; it names a group of drops.
        std::function<std::optional<QString>()> sourceApplication;
        // The sources of a drop that write their files only after it.
        std::function<QList<std::shared_ptr<PromiseReceiver>>(const QMimeData *data)> promises;
        // When the drop's content is read; the clock of generated names.
        std::function<QDateTime()> now;
        // Whether a mouse button is still held anywhere: an X drag lasts as long as its button.
        // Unset, a drag over the shelf lasts until its source says it left or dropped.
        std::function<bool()> buttonsHeld;
    };

    static constexpr std::chrono::milliseconds dwell{300};
    // How often a drag over the shelf is checked for a source that ended it without a word (it
    // died, or lost the pointer off the screen): the shelf lets the drag go once the button was
    // up at two checks in a row, which no drop that is still on its way takes that long for.
    static constexpr std::chrono::milliseconds dragCheck{250};

    ShelfDropTarget(ShelfViewModel &viewModel, Environment environment, QObject *parent = nullptr);
    ~ShelfDropTarget() override;

    // The operation the drag is answered with (IgnoreAction: not taken). `position` is in the
    // view's top-left coordinates; `source` is the drop event's source.
    Qt::DropAction entered(const QMimeData *data, const QObject *source);
    Qt::DropAction moved(const QPointF &position, const QMimeData *data, const QObject *source);
    void exited();
    // Whether the drop is taken. The content is copied before this returns and imported after;
    // a drop that carries promises returns only once they arrived or their time limit passed,
    // since X sources deliver them only while the drop is unanswered.
    bool dropped(const QMimeData *data, const QObject *source);

    // ShelfDropHandler
    void dragEnter(QDragEnterEvent *event) override;
    void dragMove(QDragMoveEvent *event) override;
    void dragLeave() override;
    void drop(QDropEvent *event) override;

private:
    bool takes(const QMimeData *data, const QObject *source) const;
    void updateQuickActions(const QPointF &position);
    void hideGrid();
    void cancelDwell();
    void dwellEnded();
    void watchDrag();
    void checkDrag();
    void stopWatchingDrag();
    void receive(const QMimeData *data);

    QPointer<ShelfViewModel> m_viewModel;
    Environment m_env;
    std::optional<Scheduler::TaskId> m_dwell;
    std::optional<Scheduler::TaskId> m_dragCheck;
    bool m_buttonWasUp = false;
    bool m_inZone = false;
    // Lets scheduled work learn that the target is gone.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace pondry
