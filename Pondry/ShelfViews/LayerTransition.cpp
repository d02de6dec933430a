/*
 * Turns each request to show or hide a widget into one run of a single opacity animation.
 * setShown() stops the run in progress, picks the opacity to start from and heads for 0 or 1;
 * finish() settles the end state, whether the animation reached its end or no fade was wanted.
 */
#include "ShelfViews/LayerTransition.h"

#include "ShelfViews/ShelfMotion.h"

#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QWidget>

namespace pondry {

LayerTransition::LayerTransition(QWidget *layer, std::chrono::milliseconds duration)
    : QObject(layer)
    , m_layer(layer)
    , m_effect(new QGraphicsOpacityEffect(layer))
    , m_animation(new QPropertyAnimation(m_effect, "opacity", this))
    , m_shown(!layer->isHidden())
{
    // Drawing through the effect costs an off-screen pass: only while a fade runs.
    m_effect->setEnabled(false);
    layer->setGraphicsEffect(m_effect);
    m_animation->setDuration(int(duration.count()));
    m_animation->setEasingCurve(ShelfMotion::easeOut());
    connect(m_animation, &QPropertyAnimation::finished, this, &LayerTransition::finish);
    connect(m_animation, &QPropertyAnimation::valueChanged, this, &LayerTransition::stepped);
}

qreal LayerTransition::level() const
{
    return isRunning() ? m_effect->opacity() : 1.0;
}

bool LayerTransition::isRunning() const
{
    return m_animation->state() == QAbstractAnimation::Running;
}

void LayerTransition::setShown(bool shown)
{
    if (!m_layer || (shown == m_shown && (shown ? !m_layer->isHidden() : true)))
        return;
    m_shown = shown;
    // Must be read before stop(), after which isRunning() is false.
    const bool wasRunning = isRunning();
    m_animation->stop();
    if (ShelfMotion::reducedMotion() || (!shown && m_layer->isHidden())) {
        finish();
        return;
    }
    // A reversal carries on from the opacity on screen: a layer hidden again at 0.4 fades from 0.4
    // to 0 instead of jumping to 1 first.
    const qreal from = wasRunning ? m_effect->opacity() : (shown ? 0.0 : 1.0);
    m_effect->setOpacity(from);
    m_effect->setEnabled(true);
    m_layer->setAttribute(Qt::WA_TransparentForMouseEvents, !shown);
    if (shown)
        m_layer->show();
    m_animation->setStartValue(from);
    m_animation->setEndValue(shown ? 1.0 : 0.0);
    m_animation->start();
}

void LayerTransition::finish()
{
    if (!m_layer)
        return;
    m_effect->setEnabled(false);
    m_effect->setOpacity(1.0);
    m_layer->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    m_layer->setVisible(m_shown);
    // By now level() is 1, so an owner that moves the layer puts it in its resting place.
    emit stepped();
    emit settled();
}

} // namespace pondry
