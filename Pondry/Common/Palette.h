#pragma once

#include <QColor>
#include <QLinearGradient>
#include <QPalette>
#include <QRectF>
#include <QRgb>

namespace pondry {

// A colour with a light and a dark value, picked each time it is drawn from the palette it is
// drawn with, so that it follows the desktop's light or dark scheme without being rebuilt.
struct DynamicColor
{
    QColor light;
    QColor dark;

    QColor resolve(const QPalette &palette) const;
    // Resolved against the application's current palette.
    QColor resolve() const;
};

namespace Palette {

// Qt 6.4 has no colour-scheme query: a palette whose window colour is dark is a dark scheme;
// anything else, an unusual palette included, counts as light.
bool isDark(const QPalette &palette);

DynamicColor dynamic(QRgb light, QRgb dark);

const DynamicColor &accent();
const DynamicColor &orange();
const DynamicColor &green();

// #F59A45, #E0566A, #CC3F72 evenly spaced from the rectangle's top-left to its bottom-right
// corner, in both schemes.
QLinearGradient warmGradient(const QRectF &rect);

inline constexpr qreal cornerRadius = 10.0;

// The colour at the given opacity (0 to 1), on top of its own alpha.
QColor withOpacity(QColor color, qreal opacity);

} // namespace Palette

} // namespace pondry
