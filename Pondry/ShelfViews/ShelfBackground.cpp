#include "ShelfViews/ShelfBackground.h"

#include "Common/Palette.h"
#include "Common/WarmTint.h"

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

QColor ShelfBackground::color(ShelfColor color)
{
    switch (color) {
    case ShelfColor::blue:
        return QColor(0x0A, 0x84, 0xFF);
    case ShelfColor::purple:
        return QColor(0xAF, 0x52, 0xDE);
    case ShelfColor::pink:
        return QColor(0xFF, 0x2D, 0x55);
    case ShelfColor::red:
        return QColor(0xFF, 0x3B, 0x30);
    case ShelfColor::orange:
        return QColor(0xFF, 0x95, 0x00);
    case ShelfColor::yellow:
        return QColor(0xFF, 0xCC, 0x00);
    case ShelfColor::green:
        return QColor(0x34, 0xC7, 0x59);
    case ShelfColor::teal:
        return QColor(0x30, 0xB0, 0xC7);
    case ShelfColor::graphite:
        return QColor(0x8E, 0x8E, 0x93);
    }
    return QColor(0x8E, 0x8E, 0x93);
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
