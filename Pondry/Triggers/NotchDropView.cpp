#include "Triggers/NotchDropView.h"

#include "Common/Palette.h"
#include "Triggers/NotchTarget.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QPainter>
#include <QPainterPath>

namespace pondry {

namespace {

QRectF shapeRect(const QSizeF &size)
{
    return QRectF(QPointF(0, 0), size).adjusted(2, 2, -2, -2);
}

} // namespace

NotchDropView::NotchDropView(NotchTarget &owner, QWidget *parent, bool opaque)
    : QWidget(parent)
    , m_owner(owner)
    , m_opaque(opaque)
{
    setAcceptDrops(true);
}

QRegion NotchDropView::shape(const QSize &size)
{
    QPainterPath path;
    // The stroke's outer half lies one point beyond the rectangle.
    path.addRoundedRect(shapeRect(size).adjusted(-1, -1, 1, 1), 11, 11);
    return QRegion(path.toFillPolygon().toPolygon());
}

void NotchDropView::setHighlight(bool on)
{
    if (m_highlight == on)
        return;
    m_highlight = on;
    update();
}

void NotchDropView::paintEvent(QPaintEvent *)
{
    if (!m_highlight)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(shapeRect(size()), 10, 10);
    const QColor accent = Palette::accent().resolve(palette());
    QColor fill = accent;
    if (m_opaque) {
        const QColor under = palette().color(QPalette::Window);
        fill = QColor::fromRgbF(0.35f * accent.redF() + 0.65f * under.redF(),
                                0.35f * accent.greenF() + 0.65f * under.greenF(),
                                0.35f * accent.blueF() + 0.65f * under.blueF());
    } else {
        fill.setAlphaF(0.35f);
    }
    painter.setPen(QPen(accent, 2));
    painter.setBrush(fill);
    painter.drawPath(shape);
}

void NotchDropView::dragEnterEvent(QDragEnterEvent *event)
{
    m_dragOver = true;
    if (m_owner.highlightsOnHover())
        setHighlight(true);
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void NotchDropView::dragMoveEvent(QDragMoveEvent *event)
{
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void NotchDropView::dragLeaveEvent(QDragLeaveEvent *)
{
    m_dragOver = false;
    if (m_owner.highlightsOnHover())
        setHighlight(false);
    m_owner.dragLeft();
}

void NotchDropView::dropEvent(QDropEvent *event)
{
    m_dragOver = false;
    event->setDropAction(Qt::CopyAction);
    event->accept();
    // May wait for promised files; nothing of this view is touched afterwards.
    m_owner.receive(event->mimeData());
}

} // namespace pondry
