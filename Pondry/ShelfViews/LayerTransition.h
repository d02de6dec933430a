#pragma once

#include <QObject>
#include <QPointer>

#include <chrono>

class QGraphicsOpacityEffect;
class QPropertyAnimation;
class QWidget;

namespace pondry {

// How one layer of a shelf comes and goes: it fades in and out on the shelves' ease-out curve,
// and appears or disappears at once when the desktop asks for no motion. A layer that is
// fading out stays shown, and takes no clicks, until the fade has ended. Layers that also slide
// in from an edge are moved by their owner, by `level`, at each `stepped`. GUI thread only.
class LayerTransition final : public QObject
{
    Q_OBJECT

public:
    LayerTransition(QWidget *layer, std::chrono::milliseconds duration);

    // Whether the layer is on its way in or shown.
    bool isShown() const { return m_shown; }
    void setShown(bool shown);
    // Whether a fade is under way.
    bool isRunning() const;
    // How far the layer has come in: 0 out of sight, 1 in place (also whenever no fade runs).
    qreal level() const;

signals:
    // The fade moved on.
    void stepped();
    // A fade ended; the layer is now fully shown or hidden.
    void settled();

private:
    void finish();

    QPointer<QWidget> m_layer;
    QGraphicsOpacityEffect *m_effect;
    QPropertyAnimation *m_animation;
    bool m_shown;
};

} // namespace pondry
