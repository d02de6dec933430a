#pragma once

#include "Common/Shadow.h"

#include <QColor>
#include <QPalette>
#include <QRectF>

class QPainter;

namespace pondry {

// The look of an item card on a shelf: a rounded plate whose fill, border and shadow say
// whether the item is selected, lifted (being dragged) or targeted by a drop.
struct CardStyle
{
    bool selected = false;
    bool lifted = false;
    bool targeted = false;
    qreal radius = 10.0;

    struct Look
    {
        QColor fill;
        QColor border;
        qreal borderWidth = 0;
        Shadow shadow;
    };

    Look look(const QPalette &palette) const;
    // Paints the card behind content that fills rect; the shadow may reach outside it.
    void paint(QPainter &painter, const QRectF &rect, const QPalette &palette) const;
};

} // namespace pondry
