#pragma once

#include "model/Json.h"

#include <optional>

namespace pondry {

// Decides when a drag held against the left or right edge of a screen should open a shelf: the
// pointer has to stay within `tolerance` of the edge for `dwell` seconds. Fires once, then stays
// quiet until reset. Time is passed in by the caller (a monotonic clock, in seconds).
class EdgeTrigger
{
public:
    enum class Edge { left, right };

    EdgeTrigger(Edge edge, double dwell, double tolerance)
        : m_edge(edge)
        , m_dwell(dwell)
        , m_tolerance(tolerance)
    {}

    // One pointer sample: x and the screen's horizontal bounds in one coordinate space, `now` in
    // seconds. True exactly once, on the sample that completes the dwell.
    bool update(double x, double minX, double maxX, double now);
    void reset()
    {
        m_since.reset();
        m_fired = false;
    }

    Edge edge() const { return m_edge; }
    double dwell() const { return m_dwell; }
    void setDwell(double seconds) { m_dwell = seconds; }
    double tolerance() const { return m_tolerance; }
    void setTolerance(double points) { m_tolerance = points; }
    std::optional<double> since() const { return m_since; }
    bool fired() const { return m_fired; }

    friend bool operator==(const EdgeTrigger &, const EdgeTrigger &) = default;

private:
    Edge m_edge;
    double m_dwell;
    double m_tolerance;
    std::optional<double> m_since;
    bool m_fired = false;
};

} // namespace pondry

template <>
struct pondry::json::EnumTraits<pondry::EdgeTrigger::Edge>
{
    static constexpr std::array entries{std::pair{pondry::EdgeTrigger::Edge::left, "left"},
                                        std::pair{pondry::EdgeTrigger::Edge::right, "right"}};
};
