/*
 * Picks a card's colours from the palette handed in at each paint, so nothing is cached that a
 * switch between light and dark could leave stale.
 */
#include "Common/CardStyle.h"

#include "Common/Palette.h"
#include "Common/RoundedPlate.h"

#include <QPen>

namespace pondry {

CardStyle::Look CardStyle::look(const QPalette &palette) const
{
    const QColor primary = palette.color(QPalette::WindowText);
    const QColor accent = Palette::accent().resolve(palette);
    Look look;
    // Lifted outranks selected here, but not for the border width below: a card that is both gets
    // the window's fill with a 1.5 accent border. Being targeted changes only the border.
    if (lifted)
        look.fill = palette.color(QPalette::Window);
    else if (selected)
        look.fill = Palette::withOpacity(accent, 0.16);
    else
        look.fill = Palette::withOpacity(primary, 0.045);

    look.border = (selected || lifted || targeted) ? accent : Palette::withOpacity(primary, 0.09);
    look.borderWidth = (selected || targeted) ? 1.5 : lifted ? 1.0 : 0.5;
    if (lifted)
        look.shadow = Shadow{Palette::withOpacity(Qt::black, 0.28), 8, QPointF(0, 3)};
    return look;
}

void CardStyle::paint(QPainter &painter, const QRectF &rect, const QPalette &palette) const
{
    const Look l = look(palette);
    QPen border(l.border, l.borderWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    border.setMiterLimit(10);
    RoundedPlate{rect, radius}.paint(painter, l.shadow, {l.fill}, border);
}

} // namespace pondry
