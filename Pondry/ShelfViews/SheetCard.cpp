/*
 * Derives the shadow, fill and border of a rounded card from the palette passed in and leaves the
 * drawing to RoundedPlate, so a changed palette shows at the next paint.
 */
#include "ShelfViews/SheetCard.h"

#include "Common/Palette.h"
#include "Common/RoundedPlate.h"
#include "Common/Shadow.h"

#include <QPainter>
#include <QPen>

namespace pondry {

void SheetCard::paint(QPainter &painter, const QPalette &palette) const
{
    const Shadow shadow{Palette::withOpacity(Qt::black, 0.33), 6, QPointF(0, 0)};
    const QColor material = Palette::withOpacity(palette.color(QPalette::Window), 0.97);
    const QColor border = Palette::withOpacity(palette.color(QPalette::WindowText), 0.12);
    RoundedPlate{rect, radius}.paint(painter, shadow, {material}, QPen(border, 0.5));
}

} // namespace pondry
