#pragma once

#include "Shelves/GroupDropHandler.h"
#include "model/ItemGroup.h"
#include "storage/Scheduler.h"

#include <QPointer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QDragEnterEvent;
class QDropEvent;
class QMimeData;
class QObject;

namespace pondry {

class ShelfViewModel;

// Drops onto a group's cell or row: the cell lights up while a drag is over it, opens the group
// once the drag has rested on it for 0.8 s, and hands the drop to the shelf (items of this shelf
// move into the group, other content is imported into it). X11 sources send positions only when
// the pointer moves, so the wait runs on the scheduler from the moment the drag enters. A drag
// that only promises its file (X Direct Save) is taken too; its drop stays open until the file
// arrived. GUI thread only.
class GroupDropTarget final : public GroupDropHandler
{
public:
    static constexpr std::chrono::milliseconds springDelay{800};

    using Callbacks = GroupDropHandler::Callbacks;

    GroupDropTarget(ShelfViewModel &viewModel, std::shared_ptr<Scheduler> scheduler, Callbacks callbacks);
    ~GroupDropTarget() override;
    GroupDropTarget(const GroupDropTarget &) = delete;
    GroupDropTarget &operator=(const GroupDropTarget &) = delete;

    // The operation to answer with: Copy, or IgnoreAction for content nothing can be made of.
    Qt::DropAction entered(const QMimeData *data, const QObject *source);
    void exited();
    // Whether the drop is taken; `source` is the drop event's source.
    bool dropped(const ItemGroup &group, const QMimeData *data, const QObject *source);

    // GroupDropHandler
    void dragEnter(QDragEnterEvent *event) override;
    void dragLeave() override { exited(); }
    void drop(const ItemGroup &group, QDropEvent *event) override;

private:
    static bool takes(const QMimeData *data, const QObject *source);
    void cancelSpring();

    QPointer<ShelfViewModel> m_viewModel;
    std::shared_ptr<Scheduler> m_scheduler;
    Callbacks m_callbacks;
    std::optional<Scheduler::TaskId> m_spring;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace pondry
