#include "model/EdgeTrigger.h"

namespace pondry {

namespace {
// Sample times are sums of floating-point seconds: 10.6 - 10.3 comes out a hair under 0.3, and
// a dwell must not be missed over a rounding error.
constexpr double timeSlack = 1e-9;
} // namespace

bool EdgeTrigger::update(double x, double minX, double maxX, double now)
{
    if (m_fired)
        return false;
    // Written so that a NaN anywhere compares false and counts as away from the edge.
    const bool atEdge = m_edge == Edge::left ? x <= minX + m_tolerance : x >= maxX - m_tolerance;
    if (!atEdge) {
        m_since.reset();
        return false;
    }
    if (!m_since) {
        m_since = now;
        return false;
    }
    if (now - *m_since >= m_dwell - timeSlack) {
        m_fired = true;
        return true;
    }
    return false;
}

} // namespace pondry
