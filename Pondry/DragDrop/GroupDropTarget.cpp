#include "DragDrop/GroupDropTarget.h"

#include "DragDrop/DirectSaveReceiver.h"
#include "DragDrop/PasteboardImport.h"
#include "DragDrop/ShelfDragMarker.h"
#include "Shelves/ShelfViewModel.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>

namespace pondry {

GroupDropTarget::GroupDropTarget(ShelfViewModel &viewModel, std::shared_ptr<Scheduler> scheduler, Callbacks callbacks)
    : m_viewModel(&viewModel)
    , m_scheduler(std::move(scheduler))
    , m_callbacks(std::move(callbacks))
{}

GroupDropTarget::~GroupDropTarget()
{
    *m_alive = false;
    cancelSpring();
}

bool GroupDropTarget::takes(const QMimeData *data, const QObject *source)
{
    if (!data)
        return false;
    if (ShelfDragMarker::read(data, source) || PasteboardImport::accepts(data->formats()))
        return true;
    // Asked on entry, so that the drop's source is known by the time it lets go.
    return !DirectSaveReceiver::promisesOf(data).isEmpty();
}

Qt::DropAction GroupDropTarget::entered(const QMimeData *data, const QObject *source)
{
    cancelSpring();
    if (!m_viewModel || !takes(data, source))
        return Qt::IgnoreAction;
    if (m_callbacks.targeted)
        m_callbacks.targeted(true);
    if (m_scheduler) {
        std::weak_ptr<bool> alive = m_alive;
        // Fires at most once per entry.
        m_spring = m_scheduler->schedule(springDelay, [this, alive] {
            const auto flag = alive.lock();
            if (!flag || !*flag)
                return;
            m_spring.reset();
            if (m_callbacks.springOpen)
                m_callbacks.springOpen();
        });
    }
    return Qt::CopyAction;
}

void GroupDropTarget::exited()
{
    cancelSpring();
    if (m_callbacks.targeted)
        m_callbacks.targeted(false);
}

bool GroupDropTarget::dropped(const ItemGroup &group, const QMimeData *data, const QObject *source)
{
    exited();
    if (!m_viewModel || !data)
        return false;
    return m_viewModel->dropOnGroup(group, data, ShelfDragMarker::read(data, source));
}

void GroupDropTarget::dragEnter(QDragEnterEvent *event)
{
    const Qt::DropAction action = entered(event->mimeData(), event->source());
    if (action == Qt::IgnoreAction) {
        event->ignore();
        return;
    }
    event->setDropAction(action);
    event->accept();
}

void GroupDropTarget::drop(const ItemGroup &group, QDropEvent *event)
{
    if (!dropped(group, event->mimeData(), event->source())) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void GroupDropTarget::cancelSpring()
{
    if (m_spring && m_scheduler)
        m_scheduler->cancel(*m_spring);
    m_spring.reset();
}

} // namespace pondry
