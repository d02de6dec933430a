/*
 * Decides whether a state change should be animated and supplies the curves for it. animate()
 * raises a flag around the change, and views ask isAnimating() while they react to it, so the
 * answer holds only for work done before the change returns. The flag and depth are plain globals
 * without locking, meant for one thread.
 */
#include "ShelfViews/ShelfMotion.h"

#include "ShelfViews/DesktopAnimationSetting.h"

#include <QPointF>

#include <cmath>
#include <numbers>

namespace pondry::ShelfMotion {

namespace {

constexpr double response = 0.3;
constexpr double dampingFraction = 0.75;
// Within this of its target the spring counts as settled.
constexpr double settledWithin = 0.001;

int depth = 0;
bool animatingNow = false;

double naturalFrequency()
{
    return 2 * std::numbers::pi / response;
}

double dampedFrequency()
{
    return naturalFrequency() * std::sqrt(1 - dampingFraction * dampingFraction);
}

qreal springProgress(qreal progress)
{
    // Ends at exactly 1; the formula alone would stop up to 0.001 short or over.
    return progress >= 1 ? 1.0 : spring(progress * springDurationMs() / 1000.0);
}

} // namespace

void animate(const std::function<void()> &change)
{
    // Only the outermost call asks the desktop; nested calls keep its answer.
    const bool outer = depth == 0;
    const bool wasAnimating = animatingNow;
    if (outer)
        animatingNow = !reducedMotion();
    ++depth;
    change();
    --depth;
    if (outer)
        animatingNow = false;
    else
        animatingNow = wasAnimating;
}

bool isAnimating()
{
    return depth > 0 && animatingNow;
}

bool reducedMotion()
{
    return !DesktopAnimationSetting::shared().enabled();
}

// An underdamped spring from rest at 0 towards 1.
double spring(double seconds)
{
    if (seconds <= 0)
        return 0;
    const double decay = dampingFraction * naturalFrequency();
    const double omega = dampedFrequency();
    return 1 - std::exp(-decay * seconds) * (std::cos(omega * seconds) + decay / omega * std::sin(omega * seconds));
}

int springDurationMs()
{
    // The oscillation stays inside an envelope that shrinks by e^(-decay·t).
    const double decay = dampingFraction * naturalFrequency();
    const double amplitude = std::sqrt(1 + std::pow(decay / dampedFrequency(), 2));
    // Solves amplitude · e^(-decay·t) = 0.001 for t: with decay about 15.71 and amplitude about
    // 1.51, that is 467 ms after rounding up.
    return static_cast<int>(std::ceil(std::log(amplitude / settledWithin) / decay * 1000));
}

QEasingCurve springCurve()
{
    QEasingCurve curve;
    curve.setCustomType(springProgress);
    return curve;
}

QEasingCurve easeOut()
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
    return curve;
}

} // namespace pondry::ShelfMotion
