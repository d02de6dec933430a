/*
 * Draws a page or folder outline on a transparent square pixmap, using one 16-unit grid for every
 * size.
 */
#include "Common/DrawnFileIcon.h"

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <algorithm>

namespace pondry {

QPixmap drawnFileIcon(int pixels, bool folder)
{
    QPixmap pixmap(pixels, pixels);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // At 32 pixels a unit is 2, so the folder starts at (3, 7) and measures 26 by 20.
    const qreal unit = pixels / 16.0;
    QPainterPath shape;
    if (folder) {
        shape.addRoundedRect(QRectF(1.5 * unit, 3.5 * unit, 13 * unit, 10 * unit), unit, unit);
        painter.setBrush(QColor(0x8F, 0xB4, 0xE0));
    } else {
        shape.moveTo(3 * unit, 1.5 * unit);
        shape.lineTo(10 * unit, 1.5 * unit);
        // This slanted edge is the page's cut-off top right corner.
        shape.lineTo(13 * unit, 4.5 * unit);
        shape.lineTo(13 * unit, 14.5 * unit);
        shape.lineTo(3 * unit, 14.5 * unit);
        shape.closeSubpath();
        painter.setBrush(QColor(0xF4, 0xF4, 0xF4));
    }
    // The outline never gets thinner than one pixel: 16 pixels would give 0.6.
    painter.setPen(QPen(QColor(0x80, 0x80, 0x80), std::max(1.0, unit * 0.6)));
    painter.drawPath(shape);
    return pixmap;
}

} // namespace pondry
