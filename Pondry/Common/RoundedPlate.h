#pragma once

#include "Common/Shadow.h"

#include <QColor>
#include <QRectF>

#include <initializer_list>

class QPainter;
class QPen;

namespace pondry {

// The rounded plate under cards and toasts: a shadow, fills laid one over the other, and a
// border that lies inside the shape.
struct RoundedPlate
{
    QRectF rect;
    qreal radius = 0;

    // The shadow may reach outside rect; the border is inset by half its width.
    void paint(QPainter &painter, const Shadow &shadow, std::initializer_list<QColor> fills, const QPen &border) const;
};

} // namespace pondry
