#pragma once

#include <QPalette>
#include <QRectF>

class QPainter;

namespace pondry {

// The card that sheets over a shelf (the customize sheet, the command bar) lie on: window
// material lifted by a soft shadow all round, with a hairline border.
struct SheetCard
{
    QRectF rect;
    qreal radius = 10;

    void paint(QPainter &painter, const QPalette &palette) const;
};

} // namespace pondry
