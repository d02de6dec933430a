#include "ShelfViews/QuickActionTrigger.h"

#include "Common/Palette.h"
#include "Common/Shadow.h"
#include "Common/SymbolIcon.h"
#include "ShelfViews/ShelfMotion.h"
#include "model/QuickActionGrid.h"

#include <QEasingCurve>
#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace pondry {

namespace {

QColor mix(const QColor &from, const QColor &to, qreal t)
{
    return QColor::fromRgbF(from.redF() + (to.redF() - from.redF()) * t, from.greenF() + (to.greenF() - from.greenF()) * t,
                            from.blueF() + (to.blueF() - from.blueF()) * t,
                            from.alphaF() + (to.alphaF() - from.alphaF()) * t);
}

} // namespace

QuickActionTrigger::QuickActionTrigger(ShelfViewModel &vm, QWidget *parent)
    : QWidget(parent)
    , m_vm(vm)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setToolTip(tr("Hold your files here to see quick actions"));
    m_animation = new QVariantAnimation(this);
    m_animation->setDuration(120);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_heat = value.toReal();
        update();
    });
    if (parent)
        parent->installEventFilter(this);
    place();
}

void QuickActionTrigger::setHot(bool hot)
{
    if (hot == m_hot)
        return;
    m_hot = hot;
    m_animation->stop();
    const qreal target = hot ? 1.0 : 0.0;
    if (ShelfMotion::reducedMotion()) {
        m_heat = target;
        update();
        return;
    }
    m_animation->setStartValue(m_heat);
    m_animation->setEndValue(target);
    m_animation->start();
}

QRectF QuickActionTrigger::capsuleRect() const
{
    const QWidget *p = parentWidget();
    return QuickActionGrid::dropZone(p ? QSizeF(p->size()) : QSizeF(size())).toRect();
}

void QuickActionTrigger::place()
{
    if (!parentWidget())
        return;
    setGeometry(capsuleRect().adjusted(-glowMargin, -glowMargin, glowMargin, glowMargin).toAlignedRect());
}

bool QuickActionTrigger::event(QEvent *event)
{
    if (event->type() == QEvent::ParentChange) {
        if (parentWidget())
            parentWidget()->installEventFilter(this);
        place();
    } else if (event->type() == QEvent::ParentAboutToChange && parentWidget()) {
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
    const qreal t = m_heat;
    const QColor accent = Palette::accent().resolve(pal);

    QRectF capsule = capsuleRect().translated(-QPointF(pos()));
    if (capsule.width() <= 0)
        return;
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
    const QRectF inner = capsule.adjusted(border / 2, border / 2, -border / 2, -border / 2);
    painter.setPen(QPen(Palette::withOpacity(accent, 0.6 * (1 - t)), border));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(inner, inner.height() / 2, inner.height() / 2);

    const QColor ink = mix(accent, Qt::white, t);
    QFont textFont = font();
    textFont.setPixelSize(14);
    textFont.setWeight(QFont::DemiBold);
    const QString text = tr("Actions");
    const QFontMetricsF metrics(textFont);
    const int symbolSize = 16;
    const qreal spacing = 7;
    const qreal textWidth = std::min(metrics.horizontalAdvance(text), capsule.width() - symbolSize - spacing - 8);
    const qreal contentWidth = symbolSize + spacing + std::max<qreal>(0, textWidth);
    const qreal left = capsule.center().x() - contentWidth / 2;
    painter.drawPixmap(QPointF(left, capsule.center().y() - symbolSize / 2.0),
                       SymbolIcon::pixmap(QStringLiteral("bolt.fill"), symbolSize, ink, devicePixelRatioF()));
    if (textWidth > 0) {
        painter.setFont(textFont);
        painter.setPen(ink);
        const QRectF textRect(left + symbolSize + spacing, capsule.top(), textWidth, capsule.height());
        painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, metrics.elidedText(text, Qt::ElideRight, textWidth));
    }
}

} // namespace pondry
