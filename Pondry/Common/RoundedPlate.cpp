#include "Common/RoundedPlate.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>

namespace pondry {

void RoundedPlate::paint(QPainter &painter, const Shadow &shadow, std::initializer_list<QColor> fills,
                         const QPen &border) const
{
    QPainterPath shape;
    shape.addRoundedRect(rect, radius, radius);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    shadow.paint(painter, shape);
    for (const QColor &fill : fills)
        painter.fillPath(shape, fill);
    const qreal half = border.widthF() / 2;
    painter.setPen(border);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(rect.adjusted(half, half, -half, -half), radius - half, radius - half);
    painter.restore();
}

} // namespace pondry
