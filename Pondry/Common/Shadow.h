#pragma once

#include <QColor>
#include <QPainterPath>
#include <QPointF>

class QPainter;

namespace pondry {

// A soft drop shadow painted behind a shape. Without a compositor there is no system shadow to
// borrow, so the shape is blurred in software.
struct Shadow
{
    QColor color = Qt::transparent;
    qreal blur = 0;
    QPointF offset;

    bool isVisible() const { return color.alpha() > 0; }
    // How far the shadow reaches beyond the shape on each side.
    qreal reach() const;
    void paint(QPainter &painter, const QPainterPath &shape) const;

    bool operator==(const Shadow &) const = default;
};

} // namespace pondry
