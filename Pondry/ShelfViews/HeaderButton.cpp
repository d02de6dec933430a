#include "ShelfViews/HeaderButton.h"

#include "ShelfViews/ShelfSymbol.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>

namespace pondry {

HeaderButton::HeaderButton(const QString &symbol, const QString &name, const QString &help, QWidget *parent)
    : QAbstractButton(parent)
    , m_symbol(symbol)
{
    setToolTip(help);
    setAccessibleName(name);
    setAccessibleDescription(help);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
    setFixedSize(side, side);
}

void HeaderButton::setSymbol(const QString &symbol)
{
    if (symbol == m_symbol)
        return;
    m_symbol = symbol;
    update();
}

void HeaderButton::setColor(const std::optional<QColor> &color)
{
    if (color == m_color)
        return;
    m_color = color;
    update();
}

void HeaderButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setOpacity(m_hover ? 1.0 : 0.75);
    const QColor color = m_color.value_or(palette().color(QPalette::WindowText));
    const QRectF square((side - symbolSize) / 2.0, (side - symbolSize) / 2.0, symbolSize, symbolSize);
    ShelfSymbol::paint(painter, square, m_symbol, color);
}

void HeaderButton::enterEvent(QEnterEvent *event)
{
    QAbstractButton::enterEvent(event);
    m_hover = true;
    update();
}

void HeaderButton::leaveEvent(QEvent *event)
{
    QAbstractButton::leaveEvent(event);
    m_hover = false;
    update();
}

void HeaderButton::hideEvent(QHideEvent *event)
{
    // A button that comes back starts without hover.
    QAbstractButton::hideEvent(event);
    m_hover = false;
}

void HeaderButton::mouseReleaseEvent(QMouseEvent *event)
{
    m_clickModifiers = event->modifiers();
    QAbstractButton::mouseReleaseEvent(event);
}

} // namespace pondry
