/*
 * Fills a shelf panel with its content and turns pointer and drag events into calls on the window
 * controller and the drop handler. The two static hooks are read only in the constructor, so they
 * must be set before a panel is made. Later events check m_controller first, because the QPointer
 * goes null when the controller is destroyed before the view.
 */
#include "Shelves/DropContainerView.h"

#include "Shelves/ShelfPlaceholderView.h"
#include "Shelves/ShelfWindowController.h"

#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QEnterEvent>
#include <QVBoxLayout>

namespace pondry {

std::function<QWidget *(ShelfViewModel &, QWidget *)> DropContainerView::contentBuilder;
DropContainerView::DropHandlerFactory DropContainerView::dropHandlerFactory;

DropContainerView::DropContainerView(ShelfWindowController *controller, QWidget *parent)
    : QWidget(parent)
    , m_controller(controller)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The controller must not be null here; the null checks elsewhere only cover its later
    // destruction.
    ShelfViewModel &viewModel = *controller->viewModel();
    QWidget *content = contentBuilder ? contentBuilder(viewModel, this) : nullptr;
    setContent(content ? content : new ShelfPlaceholderView(viewModel, this));
    // A factory may return null; the panel then refuses drops just as it does without a factory.
    if (dropHandlerFactory) {
        m_drops = dropHandlerFactory(*controller, *this);
        setAcceptDrops(m_drops != nullptr);
    }
}

// The walk starts at the widget itself, so passing the view returns the view.
DropContainerView *DropContainerView::around(QWidget *widget)
{
    for (QWidget *w = widget; w; w = w->parentWidget()) {
        if (auto *view = qobject_cast<DropContainerView *>(w))
            return view;
    }
    return nullptr;
}

void DropContainerView::setContent(QWidget *content)
{
    // Deletion waits for the event loop, so content can be replaced from inside one of its own
    // event handlers.
    if (m_content)
        m_content->deleteLater();
    m_content = content;
    layout()->addWidget(content);
}

void DropContainerView::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    if (m_controller && m_controller->dockedEdge())
        m_controller->expand();
}

void DropContainerView::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    // A floating shelf never schedules a retract.
    if (m_controller && m_controller->dockedEdge() && !m_controller->viewModel()->isBusySharing())
        m_controller->scheduleRetract(retractDelay);
}

void DropContainerView::dragEnterEvent(QDragEnterEvent *event)
{
    if (m_drops && m_controller)
        m_drops->dragEnter(event);
    else
        event->ignore();
}

void DropContainerView::dragMoveEvent(QDragMoveEvent *event)
{
    if (m_drops && m_controller)
        m_drops->dragMove(event);
    else
        event->ignore();
}

void DropContainerView::dragLeaveEvent(QDragLeaveEvent *event)
{
    QWidget::dragLeaveEvent(event);
    if (m_drops && m_controller)
        m_drops->dragLeave();
}

void DropContainerView::dropEvent(QDropEvent *event)
{
    if (m_drops && m_controller)
        m_drops->drop(event);
    else
        event->ignore();
}

} // namespace pondry
