#include "ShelfViews/EasedFlag.h"

#include "ShelfViews/ShelfMotion.h"

#include <QVariantAnimation>
#include <QWidget>

namespace pondry {

EasedFlag::EasedFlag(QWidget *view, std::chrono::milliseconds duration)
    : QObject(view)
    , m_view(view)
    , m_animation(new QVariantAnimation(this))
{
    m_animation->setDuration(int(duration.count()));
    m_animation->setEasingCurve(ShelfMotion::easeOut());
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_level = value.toReal();
        if (m_view)
            m_view->update();
        emit levelChanged(m_level);
    });
}

bool EasedFlag::isRunning() const
{
    return m_animation->state() == QAbstractAnimation::Running;
}

void EasedFlag::setOn(bool on)
{
    if (on == m_on)
        return;
    m_on = on;
    m_animation->stop();
    // A view that is not on screen would only show the end of the change.
    if (ShelfMotion::reducedMotion() || !m_view || !m_view->isVisible()) {
        settle();
        return;
    }
    // A change that reverses one under way starts from where that one had come.
    m_animation->setStartValue(m_level);
    m_animation->setEndValue(on ? 1.0 : 0.0);
    m_animation->start();
}

QColor EasedFlag::blend(const QColor &off, const QColor &on) const
{
    const qreal t = m_level;
    const auto mix = [t](float from, float to) { return from + (to - from) * t; };
    return QColor::fromRgbF(mix(off.redF(), on.redF()), mix(off.greenF(), on.greenF()), mix(off.blueF(), on.blueF()),
                            mix(off.alphaF(), on.alphaF()));
}

void EasedFlag::settle()
{
    m_level = m_on ? 1.0 : 0.0;
    if (m_view)
        m_view->update();
    emit levelChanged(m_level);
}

} // namespace pondry
