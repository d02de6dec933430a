#include "Common/ToastBackground.h"

#include "Common/Palette.h"
#include "Common/RoundedPlate.h"

#include <QPen>

namespace pondry {

ToastBackground::Look ToastBackground::look(const QPalette &palette) const
{
    Look look;
    // No blur behind windows without a compositor: the "regular material" is the window colour,
    // slightly see-through.
    look.material = Palette::withOpacity(palette.color(QPalette::Window), 0.8);
    look.wash = Palette::withOpacity(tint, 0.14);
    look.border = Palette::withOpacity(tint, 0.25);
    look.shadow = Shadow{Palette::withOpacity(Qt::black, 0.20), 5, QPointF(0, 2)};
    return look;
}

void ToastBackground::paint(QPainter &painter, const QRectF &rect, const QPalette &palette) const
{
    const Look l = look(palette);
    // The material lies over the wash.
    RoundedPlate{rect, radius}.paint(painter, l.shadow, {l.wash, l.material}, QPen(l.border, l.borderWidth));
}

} // namespace pondry
