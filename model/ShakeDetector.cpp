/*
 * Follows the pointer as a chain of accepted steps, each with a length and a direction, and splits
 * the chain into legs at every turn. Turns that end a long enough leg are kept by time, and a
 * shake is reported once enough of them lie within the window. Samples must arrive in time order,
 * since old turns are dropped by their age at the newest sample.
 */
#include "model/ShakeDetector.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace pondry {

namespace {
double clampedSensitivity(double s)
{
    if (s <= 0)
        return 0;
    if (s > 1)
        return 1;
    return s;
}
} // namespace

// The default 0.5 gives 3 reversals, legs of 40 and a window of 1.0 second; 1 gives 2, 20 and 1.3.
ShakeDetector::ShakeDetector(double sensitivity)
    : ShakeDetector(clampedSensitivity(sensitivity) > 0.75 ? 2 : 3,
                    60 - 40 * clampedSensitivity(sensitivity),
                    0.7 + 0.6 * clampedSensitivity(sensitivity), 8)
{}

ShakeDetector::ShakeDetector(int reversals, double minLeg, double window, double hysteresis)
    : m_reversals(reversals)
    , m_minLeg(minLeg)
    , m_window(window)
    , m_hysteresis(hysteresis)
{}

void ShakeDetector::reset()
{
    m_last.reset();
    m_heading.reset();
    m_rotation = 0;
    m_legLength = 0;
    m_turns.clear();
}

bool ShakeDetector::feed(const QPointF &position, double time)
{
    constexpr double pi = std::numbers::pi;
    if (!m_last) {
        m_last = position;
        return false;
    }
    const double dx = position.x() - m_last->x();
    const double dy = position.y() - m_last->y();
    const double distance = std::hypot(dx, dy);
    // Measured from the last accepted position, so slow movement still adds up while jitter
    // never counts as movement.
    if (distance < m_hysteresis)
        return false;
    m_last = position;
    const double direction = std::atan2(dy, dx);
    if (!m_heading) {
        m_legLength = distance;
        m_heading = direction;
        return false;
    }

    // Wraps the difference into -pi to pi: from heading 3.0 to direction -3.0 the raw -6.0 becomes
    // about 0.28, a slight bend and not a reversal.
    double delta = direction - *m_heading;
    if (delta > pi)
        delta -= 2 * pi;
    else if (delta < -pi)
        delta += 2 * pi;

    // More than 120 degrees in one step is a turn at once. Smaller changes add up with their sign,
    // so a wobble cancels out while a steady curve counts at 180 degrees.
    bool turn = std::abs(delta) > 2 * pi / 3;
    if (!turn) {
        m_rotation += delta;
        turn = std::abs(m_rotation) >= pi;
    }
    if (!turn) {
        m_legLength += distance;
        m_heading = direction;
        return false;
    }

    // A turn after too short a leg is not counted, but it still starts a new leg with this step.
    if (m_legLength >= m_minLeg)
        m_turns.append(time);
    m_rotation = 0;
    m_legLength = distance;
    m_turns.removeIf([&](double at) { return time - at > m_window; });

    // Clearing the turns keeps one shake from being reported again on the next step. The heading
    // is set after reset(), which would otherwise erase it.
    if (m_turns.size() >= m_reversals) {
        reset();
        m_heading = direction;
        return true;
    }
    m_heading = direction;
    return false;
}

} // namespace pondry
