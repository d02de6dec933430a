#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>

#include <chrono>

class QVariantAnimation;
class QWidget;

namespace pondry {

// A look that is either on or off (a highlight, a hot button) and eases between the two on the
// shelves' ease-out curve, so views draw a blend of both looks while it changes. It changes at
// once when the desktop asks for no motion or while its view is not on screen. GUI thread only.
class EasedFlag final : public QObject
{
    Q_OBJECT

public:
    // Repaints `view` at every step.
    EasedFlag(QWidget *view, std::chrono::milliseconds duration);

    bool isOn() const { return m_on; }
    void setOn(bool on);
    // How far the look is on: 0 off, 1 on, in between while it changes.
    qreal level() const { return m_level; }
    bool isRunning() const;
    // The colour between the off and the on look at the current level.
    QColor blend(const QColor &off, const QColor &on) const;

signals:
    // The level moved, by a step of the easing or at once.
    void levelChanged(qreal level);

private:
    void settle();

    QPointer<QWidget> m_view;
    QVariantAnimation *m_animation;
    bool m_on = false;
    qreal m_level = 0;
};

} // namespace pondry
