#include "Triggers/NotchTarget.h"

#include "Common/AppModel.h"
#include "Common/PasteboardImportInterface.h"
#include "Common/ShellServices.h"
#include "Triggers/NotchDropView.h"
#include "platform/ScreenProvider.h"

#include <QMimeData>
#include <QVBoxLayout>
#include <QWidget>

namespace pondry {

NotchTarget::NotchTarget(Environment environment)
    : m_env(std::move(environment))
{}

NotchTarget::~NotchTarget() = default;

std::optional<QRectF> NotchTarget::notchRect(const ScreenInsets &screen)
{
    if (screen.topInset <= 0 || !screen.topLeftArea || !screen.topRightArea)
        return std::nullopt;
    const double left = screen.topLeftArea->x() + screen.topLeftArea->width();
    const double right = screen.topRightArea->x();
    const double top = screen.frame.y() + screen.frame.height();
    return QRectF(screen.frame.x() + left, top - screen.topInset, right - left, screen.topInset);
}

QRectF NotchTarget::zoneFor(const QRectF &notch)
{
    return QRectF(notch.x() - 40, notch.y() - 8, notch.width() + 80, notch.height() + 8);
}

QWidget *NotchTarget::panel() const
{
    return m_panel.get();
}

NotchDropView *NotchTarget::view() const
{
    return m_view;
}

void NotchTarget::update(bool dragging)
{
    m_dragging = dragging;
    if (dragging && m_env.model && m_env.model->settings().notchDrop)
        show();
    // The button is up before the source sends its drop: a drag still over the panel is about
    // to drop there or leave, and either hides it.
    else if (!m_view || !m_view->dragOver())
        hide();
}

void NotchTarget::dragLeft()
{
    if (!m_dragging)
        hide();
}

bool NotchTarget::highlightsOnHover() const
{
    return m_env.model && m_env.model->settings().notchHighlight == AppSettings::NotchHighlight::hover;
}

void NotchTarget::show()
{
    if (!m_env.screens || !m_env.screenProvider)
        return;
    std::optional<QRectF> notch;
    for (const ScreenInsets &screen : m_env.screens()) {
        if ((notch = notchRect(screen)))
            break;
    }
    if (!notch)
        return;
    const QRect frame = m_env.screenProvider->toQt(zoneFor(*notch)).toAlignedRect();
    if (!m_panel) {
        m_panel = std::make_unique<QWidget>(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                                                         | Qt::WindowDoesNotAcceptFocus);
        m_panel->setWindowTitle(QStringLiteral("Notch"));
        m_panel->setAttribute(Qt::WA_TranslucentBackground, m_env.compositing);
        m_panel->setAttribute(Qt::WA_ShowWithoutActivating);
        auto *layout = new QVBoxLayout(m_panel.get());
        layout->setContentsMargins(0, 0, 0, 0);
        m_view = new NotchDropView(*this, m_panel.get(), !m_env.compositing);
        layout->addWidget(m_view);
    }
    m_panel->setGeometry(frame);
    if (!m_env.compositing)
        m_panel->setMask(NotchDropView::shape(frame.size()));
    if (m_view)
        m_view->setHighlight(m_env.model->settings().notchHighlight == AppSettings::NotchHighlight::always);
    m_panel->show();
    m_panel->raise();
}

void NotchTarget::hide()
{
    if (m_panel)
        m_panel->hide();
}

void NotchTarget::receive(const QMimeData *data)
{
    PasteboardImportInterface *importer = ShellServices::shared().pasteboardImport;
    if (!importer || !m_env.model || !m_view)
        return;
    // The view lives as long as this target: it is the import's context.
    importer->itemsIncludingPromises(data, *m_env.model, m_env.scheduler, m_view,
                                     [this](PasteboardImportInterface::DropResult result) {
                                         // There is no shelf to say it on: the alert tells it.
                                         if (result.notWritten && m_env.model)
                                             m_env.model->tellNotSaved(
                                                 PasteboardImportInterface::describe(*result.notWritten,
                                                                                     QStringLiteral("dropped")),
                                                 result.notWritten->message,
                                                 result.items.isEmpty() ? AppModel::NotSaved::nothingAdded
                                                                        : AppModel::NotSaved::restAdded);
                                         drop(result.items);
                                     });
}

void NotchTarget::drop(const QList<ShelfItem> &items)
{
    hide();
    // Nothing imported: nothing opens, as there is no shelf to say so on.
    if (items.isEmpty() || !m_panel || !m_env.openShelf)
        return;
    const QRectF frame = m_panel->geometry();
    m_env.openShelf(items, QPoint(qRound(frame.center().x()), qRound(frame.bottom() + shelfDrop)));
}

} // namespace pondry
