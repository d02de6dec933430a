#pragma once

#include <QPalette>
#include <QRectF>
#include <QString>

class QPainter;

namespace pondry {

// The round symbol badge of a previewed cell or row: 22 × 22, red with a white symbol for
// destructive actions, the window colour with a primary symbol otherwise.
struct CornerBadge
{
    static constexpr qreal side = 22.0;

    QString symbol;
    bool red = false;

    void paint(QPainter &painter, const QRectF &rect, const QPalette &palette) const;
};

} // namespace pondry
