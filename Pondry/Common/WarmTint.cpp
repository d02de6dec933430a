#include "Common/WarmTint.h"

#include "Common/Palette.h"

#include <QPainter>
#include <QRadialGradient>

namespace pondry {

WarmTint::WarmTint(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
}

void WarmTint::paint(QPainter &painter, const QRectF &rect, const QPalette &palette)
{
    const auto glow = [&](const QColor &color, qreal opacity, QPointF unit) {
        const QPointF centre(rect.left() + unit.x() * rect.width(),
                             rect.top() + unit.y() * rect.height());
        QRadialGradient gradient(centre, glowRadius);
        gradient.setColorAt(0, Palette::withOpacity(color, opacity));
        gradient.setColorAt(1, Palette::withOpacity(color, 0));
        painter.fillRect(rect, gradient);
    };
    glow(Palette::orange().resolve(palette), 0.16, QPointF(0.9, 0.0));
    glow(Palette::accent().resolve(palette), 0.13, QPointF(0.05, 1.0));
}

void WarmTint::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(painter, rect(), palette());
}

} // namespace pondry
