/*
 * Derives a card's fill, border and shadow from its state flags and the palette in look(), and has
 * paint() draw them as shadow, fill and border in that order, so that each lies over the one
 * before.
 */
#include "Shell/CardStyle.h"

#include "Shell/Palette.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>

namespace pondry {

CardStyle::Look CardStyle::look(const QPalette &palette) const
{
    const QColor primary = palette.color(QPalette::WindowText);
    const QColor accent = Palette::accent().resolve(palette);
    Look look;
    if (lifted)
        look.fill = palette.color(QPalette::Window);
    else if (selected)
        look.fill = Palette::withOpacity(accent, 0.16);
    else
        look.fill = Palette::withOpacity(primary, 0.045);

    look.border = (selected || lifted || targeted) ? accent : Palette::withOpacity(primary, 0.09);
    // The order of the tests matters: a card both lifted and targeted gets 1.5, a lifted one alone
    // 1.0.
    look.borderWidth = (selected || targeted) ? 1.5 : lifted ? 1.0 : 0.5;
    if (lifted)
        look.shadow = Shadow{Palette::withOpacity(Qt::black, 0.28), 8, QPointF(0, 3)};
    return look;
}

void CardStyle::paint(QPainter &painter, const QRectF &rect, const QPalette &palette) const
{
    const Look l = look(palette);
    QPainterPath shape;
    shape.addRoundedRect(rect, radius, radius);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    l.shadow.paint(painter, shape);
    painter.fillPath(shape, l.fill);
    // The border lies inside the shape: inset by half its width.
    const qreal half = l.borderWidth / 2;
    QPen pen(l.border, l.borderWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // The radius shrinks with the inset: at width 1.5 both change by 0.75, which keeps the
    // stroke's outer edge on the filled shape.
    painter.drawRoundedRect(rect.adjusted(half, half, -half, -half), radius - half, radius - half);
    painter.restore();
}

} // namespace pondry
