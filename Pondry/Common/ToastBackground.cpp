#include "Common/ToastBackground.h"

#include "Common/Palette.h"
#include "Common/RoundedPlate.h"

#include <QPen>

namespace pondry {

ToastBackground::Look ToastBackground::look(const QPalette &palette) const
{
    Look look;
    // Nothing blurs what lies behind a toast here, so a see-through plate lets the names of the
    // cells under it show through its text: the "regular material" is the window colour,
    // nearly opaque.
    look.material = Palette::withOpacity(palette.color(QPalette::Window), 0.96);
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
