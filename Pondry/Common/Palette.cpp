/*
 * Holds the program's colours and picks their light or dark value. Both resolve() overloads end in
 * isDark(), so one test on the palette decides the scheme for every DynamicColor.
 */
#include "Common/Palette.h"

#include <QGuiApplication>

namespace pondry {

QColor DynamicColor::resolve(const QPalette &palette) const
{
    return Palette::isDark(palette) ? dark : light;
}

QColor DynamicColor::resolve() const
{
    return resolve(QGuiApplication::palette());
}

namespace Palette {

bool isDark(const QPalette &palette)
{
    const QColor window = palette.color(QPalette::Active, QPalette::Window);
    const QColor text = palette.color(QPalette::Active, QPalette::WindowText);
    // The text must also be lighter than the window: lightness 30 under text at 220 is dark, but
    // 100 under text at 50 counts as light.
    return window.lightness() < 128 && text.lightness() > window.lightness();
}

DynamicColor dynamic(QRgb light, QRgb dark)
{
    // fromRgb() ignores the alpha byte, so six-digit values such as 0xD64B5E come out opaque.
    return {QColor::fromRgb(light), QColor::fromRgb(dark)};
}

const DynamicColor &accent()
{
    static const DynamicColor color = dynamic(0xD64B5E, 0xF07A86);
    return color;
}

const DynamicColor &orange()
{
    static const DynamicColor color = dynamic(0xEF8A3C, 0xF5A35C);
    return color;
}

const DynamicColor &green()
{
    static const DynamicColor color = dynamic(0x2F7A50, 0x6CBB8D);
    return color;
}

QLinearGradient warmGradient(const QRectF &rect)
{
    QLinearGradient gradient(rect.topLeft(), rect.bottomRight());
    gradient.setColorAt(0.0, QColor::fromRgb(0xF59A45));
    gradient.setColorAt(0.5, QColor::fromRgb(0xE0566A));
    gradient.setColorAt(1.0, QColor::fromRgb(0xCC3F72));
    return gradient;
}

QColor withOpacity(QColor color, qreal opacity)
{
    // Multiplies instead of replacing: a colour with alpha 0.5 at opacity 0.5 ends at 0.25.
    color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
    return color;
}

} // namespace Palette

} // namespace pondry
