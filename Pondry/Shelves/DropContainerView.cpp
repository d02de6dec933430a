#include "Shelves/DropContainerView.h"

#include "Shelves/ShelfPlaceholderView.h"
#include "Shelves/ShelfWindowController.h"

#include <QEnterEvent>
#include <QVBoxLayout>

namespace pondry {

std::function<QWidget *(ShelfViewModel &, QWidget *)> DropContainerView::contentBuilder;

DropContainerView::DropContainerView(ShelfWindowController *controller, QWidget *parent)
    : QWidget(parent)
    , m_controller(controller)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    ShelfViewModel &viewModel = *controller->viewModel();
    QWidget *content = contentBuilder ? contentBuilder(viewModel, this) : nullptr;
    setContent(content ? content : new ShelfPlaceholderView(viewModel, this));
}

void DropContainerView::setContent(QWidget *content)
{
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
    if (m_controller && m_controller->dockedEdge() && !m_controller->viewModel()->isBusySharing())
        m_controller->scheduleRetract(retractDelay);
}

} // namespace pondry
