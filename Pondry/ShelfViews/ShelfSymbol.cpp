#include "ShelfViews/ShelfSymbol.h"

#include "Common/Palette.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace pondry::ShelfSymbol {

namespace {

enum class Glyph { none, xmark, trash, chevronLeft, collapse, pin, ellipsis, trayDown, uturnBack };
enum class Plate { none, disc, ring };

struct Shape
{
    Glyph glyph = Glyph::none;
    Plate plate = Plate::none;
};

Shape shapeOf(const QString &symbol)
{
    if (symbol == QLatin1String("xmark.circle.fill"))
        return {Glyph::xmark, Plate::disc};
    if (symbol == QLatin1String("trash.circle.fill"))
        return {Glyph::trash, Plate::disc};
    if (symbol == QLatin1String("chevron.left.circle.fill"))
        return {Glyph::chevronLeft, Plate::disc};
    if (symbol == QLatin1String("arrow.down.right.and.arrow.up.left.circle.fill"))
        return {Glyph::collapse, Plate::disc};
    if (symbol == QLatin1String("pin.circle.fill"))
        return {Glyph::pin, Plate::disc};
    if (symbol == QLatin1String("pin.circle"))
        return {Glyph::pin, Plate::ring};
    if (symbol == QLatin1String("ellipsis.circle.fill"))
        return {Glyph::ellipsis, Plate::disc};
    if (symbol == QLatin1String("tray.and.arrow.down"))
        return {Glyph::trayDown, Plate::none};
    if (symbol == QLatin1String("arrow.uturn.backward"))
        return {Glyph::uturnBack, Plate::none};
    return {};
}

QPainterPath glyphPath(Glyph glyph)
{
    // In a unit square; stroked, except the dots and the pin's head, which are filled shapes.
    QPainterPath p;
    switch (glyph) {
    case Glyph::none:
        break;
    case Glyph::xmark:
        p.moveTo(0.36, 0.36);
        p.lineTo(0.64, 0.64);
        p.moveTo(0.64, 0.36);
        p.lineTo(0.36, 0.64);
        break;
    case Glyph::trash:
        p.moveTo(0.31, 0.35);
        p.lineTo(0.69, 0.35);
        p.moveTo(0.44, 0.35);
        p.lineTo(0.45, 0.29);
        p.lineTo(0.55, 0.29);
        p.lineTo(0.56, 0.35);
        p.moveTo(0.36, 0.40);
        p.lineTo(0.39, 0.71);
        p.lineTo(0.61, 0.71);
        p.lineTo(0.64, 0.40);
        break;
    case Glyph::chevronLeft:
        p.moveTo(0.57, 0.32);
        p.lineTo(0.41, 0.50);
        p.lineTo(0.57, 0.68);
        break;
    case Glyph::collapse:
        p.moveTo(0.30, 0.30);
        p.lineTo(0.46, 0.46);
        p.moveTo(0.46, 0.33);
        p.lineTo(0.46, 0.46);
        p.lineTo(0.33, 0.46);
        p.moveTo(0.70, 0.70);
        p.lineTo(0.54, 0.54);
        p.moveTo(0.54, 0.67);
        p.lineTo(0.54, 0.54);
        p.lineTo(0.67, 0.54);
        break;
    case Glyph::pin:
        p.moveTo(0.50, 0.47);
        p.lineTo(0.50, 0.74);
        break;
    case Glyph::ellipsis:
        break;
    case Glyph::trayDown:
        p.moveTo(0.14, 0.56);
        p.lineTo(0.14, 0.86);
        p.lineTo(0.86, 0.86);
        p.lineTo(0.86, 0.56);
        p.moveTo(0.14, 0.63);
        p.lineTo(0.34, 0.63);
        p.lineTo(0.40, 0.71);
        p.lineTo(0.60, 0.71);
        p.lineTo(0.66, 0.63);
        p.lineTo(0.86, 0.63);
        p.moveTo(0.50, 0.12);
        p.lineTo(0.50, 0.54);
        p.moveTo(0.37, 0.41);
        p.lineTo(0.50, 0.54);
        p.lineTo(0.63, 0.41);
        break;
    case Glyph::uturnBack:
        p.moveTo(0.80, 0.82);
        p.lineTo(0.80, 0.58);
        p.cubicTo(0.80, 0.46, 0.72, 0.40, 0.60, 0.40);
        p.lineTo(0.22, 0.40);
        p.moveTo(0.38, 0.24);
        p.lineTo(0.22, 0.40);
        p.lineTo(0.38, 0.56);
        break;
    }
    return p;
}

} // namespace

bool isKnown(const QString &symbol)
{
    return shapeOf(symbol).glyph != Glyph::none;
}

bool paint(QPainter &painter, const QRectF &rect, const QString &symbol, const QColor &color)
{
    const Shape shape = shapeOf(symbol);
    if (shape.glyph == Glyph::none)
        return false;
    const qreal side = std::min(rect.width(), rect.height());
    const QRectF square(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(square.topLeft());
    painter.scale(side, side);
    const qreal line = shape.glyph == Glyph::trayDown || shape.glyph == Glyph::uturnBack ? 0.06 : 0.085;

    if (shape.plate == Plate::disc) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(Palette::withOpacity(color, 0.32));
        painter.drawEllipse(QRectF(0.04, 0.04, 0.92, 0.92));
    } else if (shape.plate == Plate::ring) {
        painter.setPen(QPen(color, 0.07));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(QRectF(0.075, 0.075, 0.85, 0.85));
    }

    QPen pen(color, line, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(glyphPath(shape.glyph));
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    if (shape.glyph == Glyph::pin)
        painter.drawEllipse(QPointF(0.5, 0.38), 0.12, 0.12);
    if (shape.glyph == Glyph::ellipsis) {
        for (const qreal x : {0.31, 0.5, 0.69})
            painter.drawEllipse(QPointF(x, 0.5), 0.065, 0.065);
    }
    painter.restore();
    return true;
}

} // namespace pondry::ShelfSymbol
