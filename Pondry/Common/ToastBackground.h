#pragma once

#include "Common/Shadow.h"

#include <QColor>
#include <QPalette>
#include <QRectF>

class QPainter;

namespace pondry {

// The plate behind toasts and banners: a window-coloured rounded rectangle washed with a tint.
struct ToastBackground
{
    QColor tint;

    static constexpr qreal radius = 10.0;

    struct Look
    {
        QColor material;
        QColor wash;
        QColor border;
        qreal borderWidth = 0.5;
        Shadow shadow;
    };

    Look look(const QPalette &palette) const;
    void paint(QPainter &painter, const QRectF &rect, const QPalette &palette) const;
};

} // namespace pondry
