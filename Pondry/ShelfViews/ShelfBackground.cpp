#include "ShelfViews/ShelfBackground.h"

#include "Common/Palette.h"
#include "Common/WarmTint.h"
#include "ShelfViews/EasedFlag.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>

#include <chrono>

namespace pondry {

ShelfBackground::ShelfBackground(QWidget *parent)
    : QWidget(parent)
    , m_highlight(new EasedFlag(this, std::chrono::milliseconds(150)))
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

bool ShelfBackground::isHighlighted() const
{
    return m_highlight->isOn();
}

void ShelfBackground::setHighlighted(bool highlighted)
{
    m_highlight->setOn(highlighted);
}

qreal ShelfBackground::highlightLevel() const
{
    return m_highlight->level();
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
    // The thin rest line thickens and cross-fades into the warm gradient as the highlight
    // comes on, so both looks are exact at the ends.
    const qreal t = m_highlight->level();
    QPen pen;
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    pen.setMiterLimit(10);
    pen.setWidthF(0.5 + 1.5 * t);
    // Stroked inside the edge: the path is inset by half the line's width.
    const qreal inset = pen.widthF() / 2;
    const QRectF line = bounds.adjusted(inset, inset, -inset, -inset);
    painter.setBrush(Qt::NoBrush);
    if (t < 1) {
        pen.setColor(Palette::withOpacity(palette().color(QPalette::WindowText), 0.12 * (1 - t)));
        painter.setPen(pen);
        painter.drawRoundedRect(line, cornerRadius - inset, cornerRadius - inset);
    }
    if (t > 0) {
        pen.setBrush(Palette::warmGradient(bounds));
        painter.setPen(pen);
        painter.setOpacity(t);
        painter.drawRoundedRect(line, cornerRadius - inset, cornerRadius - inset);
        painter.setOpacity(1);
    }
}

} // namespace pondry
