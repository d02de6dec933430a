/*
 * Paints a round badge in layers, shadow, fill, edge line and symbol, and puts the painter's state
 * back afterwards.
 */
#include "ShelfViews/CornerBadge.h"

#include "Common/Palette.h"
#include "Common/Shadow.h"
#include "ShelfViews/ShelfSymbol.h"
#include "ShelfViews/CellPainting.h"

#include <QPainter>
#include <QPainterPath>

namespace pondry {

void CornerBadge::paint(QPainter &painter, const QRectF &rect, const QPalette &palette) const
{
    QPainterPath circle;
    circle.addEllipse(rect);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    Shadow{QColor(0, 0, 0, 77), 3, QPointF(0, 1)}.paint(painter, circle);
    painter.fillPath(circle, red ? CellPainting::red(palette) : palette.color(QPalette::Window));
    painter.setPen(QPen(Palette::withOpacity(CellPainting::primary(palette), 0.15), 0.5));
    // Moved in by half the 0.5 pen, so that the line stays within the filled circle.
    painter.drawEllipse(rect.adjusted(0.25, 0.25, -0.25, -0.25));
    const QColor ink = red ? QColor(Qt::white) : CellPainting::primary(palette);
    // A badge of 22 leaves 22 - 12 = 10 pixels for the symbol.
    ShelfSymbol::paint(painter, rect.adjusted(6, 6, -6, -6), symbol, ink, true);
    painter.restore();
}

} // namespace pondry
