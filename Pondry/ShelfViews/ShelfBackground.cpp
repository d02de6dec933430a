#include "ShelfViews/ShelfBackground.h"

#include "Common/Palette.h"
#include "Common/WarmTint.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>

namespace pondry {

ShelfBackground::ShelfBackground(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
}

QColor ShelfBackground::color(ShelfColor color, const QPalette &palette)
{
    const auto pick = [&palette](QRgb light, QRgb dark) { return QColor::fromRgb(Palette::isDark(palette) ? dark : light); };
    switch (color) {
    case ShelfColor::blue: return pick(0x007AFF, 0x0A84FF);
    case ShelfColor::purple: return pick(0xAF52DE, 0xBF5AF2);
    case ShelfColor::pink: return pick(0xFF2D55, 0xFF375F);
    case ShelfColor::red: return pick(0xFF3B30, 0xFF453A);
    case ShelfColor::orange: return pick(0xFF9500, 0xFF9F0A);
    case ShelfColor::yellow: return pick(0xFFCC00, 0xFFD60A);
    case ShelfColor::green: return pick(0x28CD41, 0x32D74B);
    case ShelfColor::teal: return pick(0x30B0C7, 0x40C8E0);
    case ShelfColor::graphite: return pick(0x8E8E93, 0x8E8E93);
    }
    return QColor::fromRgb(0x8E8E93);
}

void ShelfBackground::setStripColor(const std::optional<QColor> &color)
{
    if (color == m_strip)
        return;
    m_strip = color;
    update();
}

void ShelfBackground::setHighlighted(bool highlighted)
{
    if (highlighted == m_highlighted)
        return;
    m_highlighted = highlighted;
    update();
}

void ShelfBackground::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    QPainterPath card;
    card.addRoundedRect(bounds, cornerRadius, cornerRadius);
    painter.setClipPath(card);

    // The material: no blur is to be had on every desktop, so a flat plate that lets a little
    // of what lies behind show through where a compositor runs.
    QColor material = palette().color(QPalette::Window);
    material.setAlphaF(0.92f);
    painter.fillRect(bounds, material);
    WarmTint::paint(painter, bounds, palette());
    if (m_strip)
        painter.fillRect(QRectF(bounds.left(), bounds.top(), bounds.width(), stripHeight), *m_strip);

    painter.setClipping(false);
    QPen pen;
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    pen.setMiterLimit(10);
    if (m_highlighted) {
        pen.setWidthF(2.0);
        pen.setBrush(Palette::warmGradient(bounds));
    } else {
        pen.setWidthF(0.5);
        pen.setColor(Palette::withOpacity(palette().color(QPalette::WindowText), 0.12));
    }
    // Stroked inside the edge: the path is inset by half the line's width.
    const qreal inset = pen.widthF() / 2;
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(bounds.adjusted(inset, inset, -inset, -inset), cornerRadius - inset, cornerRadius - inset);
}

} // namespace pondry
