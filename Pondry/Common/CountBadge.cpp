/*
 * Draws the count centred in whatever rectangle the widget is given, with the capsule measured
 * from the current digits and font size. sizeHint() and paintEvent() both build on capsuleSize(),
 * so the room asked for and the shape drawn stay in step.
 */
#include "Common/CountBadge.h"

#include "Common/Palette.h"
#include "Common/Shadow.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace pondry {

CountBadge::CountBadge(int count, qreal size, QWidget *parent)
    : QWidget(parent)
    , m_count(count)
    , m_size(size)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void CountBadge::setCount(int count)
{
    if (count == m_count)
        return;
    m_count = count;
    // Another digit widens the capsule, so the layout has to ask for sizeHint() again; a repaint
    // alone would draw into the old width.
    updateGeometry();
    update();
}

void CountBadge::setFontSize(qreal size)
{
    if (size == m_size)
        return;
    m_size = size;
    updateGeometry();
    update();
}

QFont CountBadge::badgeFont() const
{
    QFont f = font();
    // Qt refuses pixel sizes of zero or less, so a size such as 0.3 becomes 1 rather than 0.
    f.setPixelSize(std::max(1, int(std::lround(m_size))));
    f.setBold(true);
    return f;
}

QString CountBadge::text() const
{
    return QString::number(m_count);
}

QSizeF CountBadge::capsuleSize() const
{
    const QFontMetricsF metrics(badgeFont());
    // At size 11 this adds 6.6 on each side of the digits and 2 above and below. textRect() takes
    // the same amounts off again, so change both together.
    return {metrics.horizontalAdvance(text()) + 2 * m_size * 0.6, metrics.height() + 2 * 2.0};
}

QRectF CountBadge::capsuleRect() const
{
    const QSizeF size = capsuleSize();
    const QPointF centre = QRectF(rect()).center();
    return {centre.x() - size.width() / 2, centre.y() - size.height() / 2, size.width(),
            size.height()};
}

QRectF CountBadge::textRect() const
{
    const qreal padding = m_size * 0.6;
    return capsuleRect().adjusted(padding, 2.0, -padding, -2.0);
}

QSize CountBadge::sizeHint() const
{
    const QSizeF size = capsuleSize();
    // Rounded up so the shadow margin is not cut: a capsule 20.2 wide needs 26.2 and gets 27.
    return QSize(int(std::ceil(size.width() + 2 * shadowMargin)),
                 int(std::ceil(size.height() + 2 * shadowMargin)));
}

void CountBadge::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF capsule = capsuleRect();
    QPainterPath shape;
    shape.addRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);

    Shadow{Palette::withOpacity(Palette::accent().resolve(palette()), 0.35), 2, QPointF(0, 1)}
        .paint(painter, shape);
    painter.fillPath(shape, Palette::warmGradient(capsule));
    painter.setFont(badgeFont());
    painter.setPen(Qt::white);
    painter.drawText(textRect(), Qt::AlignCenter, text());
}

} // namespace pondry
