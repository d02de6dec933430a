#pragma once

#include <QList>
#include <QPointF>

#include <optional>

namespace pondry {

// Decides from a stream of pointer positions when the user has shaken the pointer: enough
// sharp reversals (or gradual half-turns) within a short window, each after a long enough leg.
// Knows nothing of windows or drags; the caller feeds it positions in screen points with the
// time of a monotonic clock in seconds.
class ShakeDetector
{
public:
    // Thresholds from a sensitivity in 0...1 (clamped): higher means fewer, shorter strokes.
    explicit ShakeDetector(double sensitivity = 0.5);
    ShakeDetector(int reversals, double minLeg, double window, double hysteresis);

    // One pointer sample; true when it completes a shake, after which the detector starts over
    // (keeping only the direction of the last step).
    bool feed(const QPointF &position, double time);
    // Forgets all movement; the thresholds stay.
    void reset();

    int reversals() const { return m_reversals; }
    double minLeg() const { return m_minLeg; }
    double window() const { return m_window; }
    double hysteresis() const { return m_hysteresis; }

    std::optional<QPointF> last() const { return m_last; }
    std::optional<double> heading() const { return m_heading; }
    double rotation() const { return m_rotation; }
    double legLength() const { return m_legLength; }
    const QList<double> &turns() const { return m_turns; }

    bool operator==(const ShakeDetector &) const = default;

private:
    int m_reversals;
    double m_minLeg;
    double m_window;
    double m_hysteresis;

    std::optional<QPointF> m_last;    // last accepted position
    std::optional<double> m_heading;  // direction of the last accepted step, radians
    double m_rotation = 0;            // small direction changes since the last turn
    double m_legLength = 0;           // distance since the last turn
    QList<double> m_turns;            // times of counted turns, oldest first
};

} // namespace pondry
