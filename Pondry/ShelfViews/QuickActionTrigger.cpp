/*
 * Keeps a capsule button over its parent's drop zone and paints it hotter or cooler. An event
 * filter on the parent reports its resizes, and each one moves the widget onto the zone again. One
 * eased level between 0 and 1 drives the scale, glow, fill, border and ink together, so they
 * change in step after setHot switches the flag.
 */
#include "ShelfViews/QuickActionTrigger.h"

#include "Common/Palette.h"
#include "Common/Shadow.h"
#include "ShelfViews/ShelfSymbol.h"
#include "ShelfViews/EasedFlag.h"
#include "model/QuickActionGrid.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <chrono>

namespace pondry {

QuickActionTrigger::QuickActionTrigger(ShelfViewModel &vm, QWidget *parent)
    : QWidget(parent)
    , m_vm(vm)
    , m_hot(new EasedFlag(this, std::chrono::milliseconds(120)))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setToolTip(tr("Hold your files here to see quick actions"));
    // A parent given here brings no ParentChange to this class's event(), as the base constructor
    // has already run, so the filter is installed by hand.
    if (parent)
        parent->installEventFilter(this);
    place();
}

void QuickActionTrigger::setHot(bool hot)
{
    m_hot->setOn(hot);
}

bool QuickActionTrigger::isHot() const
{
    return m_hot->isOn();
}

qreal QuickActionTrigger::heat() const
{
    return m_hot->level();
}

QRectF QuickActionTrigger::capsuleRect() const
{
    const QWidget *p = parentWidget();
    // Rounded to whole pixels, so that the widget's geometry and the painted capsule agree
    // exactly.
    return QuickActionGrid::dropZone(p ? QSizeF(p->size()) : QSizeF(size())).toRect();
}

void QuickActionTrigger::place()
{
    if (!parentWidget())
        return;
    // A capsule at (100, 300) of 120 × 36 gives a widget at (86, 286) of 148 × 64.
    setGeometry(capsuleRect().adjusted(-glowMargin, -glowMargin, glowMargin, glowMargin).toAlignedRect());
}

bool QuickActionTrigger::event(QEvent *event)
{
    if (event->type() == QEvent::ParentChange) {
        if (parentWidget())
            parentWidget()->installEventFilter(this);
        place();
    } else if (event->type() == QEvent::ParentAboutToChange && parentWidget()) {
        // At this point parentWidget() is still the old parent: the last chance to take the filter
        // off it.
        parentWidget()->removeEventFilter(this);
    }
    return QWidget::event(event);
}

bool QuickActionTrigger::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    return QWidget::eventFilter(watched, event);
}

void QuickActionTrigger::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette &pal = palette();
    const qreal t = m_hot->level();
    const QColor accent = Palette::accent().resolve(pal);

    // From the parent's coordinates to the widget's own: once placed, the capsule starts at
    // (glowMargin, glowMargin).
    QRectF capsule = capsuleRect().translated(-QPointF(pos()));
    if (capsule.width() <= 0)
        return;
    // Up to 8% larger, about the capsule's centre: a 120 px capsule grows 4.8 px to each side,
    // which the glow margin takes up.
    const qreal scale = 1.0 + 0.08 * t;
    const QPointF centre = capsule.center();
    painter.translate(centre);
    painter.scale(scale, scale);
    painter.translate(-centre);

    QPainterPath shape;
    shape.addRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
    const Shadow shadow{Palette::withOpacity(accent, 0.15 + 0.35 * t), 4 + 4 * t, QPointF(0, 2)};
    shadow.paint(painter, shape);

    // Regular material at rest, cross-faded into the warm gradient as it heats.
    painter.fillPath(shape, Palette::withOpacity(pal.color(QPalette::Window), 0.95));
    if (t > 0) {
        painter.setOpacity(t);
        painter.fillPath(shape, Palette::warmGradient(capsule));
        painter.setOpacity(1);
    }
    const qreal border = 1.5;
    // Inset by half the pen's width, so the 1.5 px stroke stays within the capsule.
    const QRectF inner = capsule.adjusted(border / 2, border / 2, -border / 2, -border / 2);
    painter.setPen(QPen(Palette::withOpacity(accent, 0.6 * (1 - t)), border));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(inner, inner.height() / 2, inner.height() / 2);

    const QColor ink = m_hot->blend(accent, Qt::white);
    QFont textFont = font();
    textFont.setPixelSize(14);
    textFont.setWeight(QFont::DemiBold);
    const QString text = tr("Actions");
    const QFontMetricsF metrics(textFont);
    const int symbolSize = 16;
    const qreal spacing = 7;
    // A 120 px capsule leaves 120 - 16 - 7 - 8 = 89 px for the text; in one too narrow for any,
    // only the symbol is drawn.
    const qreal textWidth = std::min(metrics.horizontalAdvance(text), capsule.width() - symbolSize - spacing - 8);
    const qreal contentWidth = symbolSize + spacing + std::max<qreal>(0, textWidth);
    const qreal left = capsule.center().x() - contentWidth / 2;
    painter.drawPixmap(QPointF(left, capsule.center().y() - symbolSize / 2.0),
                       ShelfSymbol::pixmap(QStringLiteral("bolt.fill"), symbolSize, ink, devicePixelRatioF()));
    if (textWidth > 0) {
        painter.setFont(textFont);
        painter.setPen(ink);
        const QRectF textRect(left + symbolSize + spacing, capsule.top(), textWidth, capsule.height());
        painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, metrics.elidedText(text, Qt::ElideRight, textWidth));
    }
}

} // namespace pondry
