/*
 * Drives an EdgeTrigger with pointer positions and times chosen by the test, so no real clock or
 * screen is needed. The trigger starts waiting when the pointer reaches its edge, fires once when
 * the dwell has passed, and then stays silent until reset. Its state carries over from sample to
 * sample, so their order matters.
 */
#include "model/EdgeTrigger.h"

#include <cmath>

#include <gtest/gtest.h>

using namespace pondry;
using Edge = EdgeTrigger::Edge;

namespace {

struct Sample
{
    double x;
    double now;
    bool fires;
};

// Feeds samples on a screen from 0 to 100 and checks each answer.
void play(EdgeTrigger &t, std::initializer_list<Sample> samples, const char *what)
{
    int i = 0;
    for (const Sample &s : samples)
        EXPECT_EQ(t.update(s.x, 0, 100, s.now), s.fires) << what << ", sample " << i++;
}

} // namespace

TEST(EdgeTrigger, WhereThePointerCountsAsAtTheEdge)
{
    const double nan = std::nan("");
    struct Case
    {
        Edge edge;
        double x;
        bool atEdge;
    };
    // With a reach of 2 on a screen from 0 to 100, the left edge is x up to 2 and the right edge x
    // from 98. Positions beyond the screen count as well; NaN is at neither edge.
    const Case cases[] = {
        {Edge::left, 2, true},    {Edge::left, 2.5, false}, {Edge::left, -40, true},
        {Edge::right, 98, true},  {Edge::right, 97.5, false}, {Edge::right, 140, true},
        {Edge::left, 100, false}, {Edge::right, 0, false},    {Edge::left, nan, false},
        {Edge::right, nan, false},
    };
    for (const Case &c : cases) {
        EdgeTrigger t(c.edge, 0.3, 2);
        t.update(c.x, 0, 100, 1.0);
        EXPECT_EQ(t.since().has_value(), c.atEdge) << c.x;
    }
}

TEST(EdgeTrigger, FiresOnceTheDwellIsComplete)
{
    EdgeTrigger t(Edge::right, 0.3, 2);
    play(t, {{99, 10.0, false}, {99, 10.2, false}, {99, 10.3, true}}, "straight dwell");

    EdgeTrigger interrupted(Edge::right, 0.3, 2);
    // Leaving at 10.25 discards the first wait, so the dwell runs from 10.3 to 10.6. In doubles
    // that difference comes out just under 0.3, so a bare comparison with the dwell would miss the
    // last sample.
    play(interrupted,
         {{99, 10.0, false}, {99, 10.2, false}, {50, 10.25, false}, {99, 10.3, false}, {99, 10.55, false},
          {99, 10.6, true}},
         "leaving restarts the wait");

    EdgeTrigger left(Edge::left, 0.3, 2);
    play(left, {{1, 0.0, false}, {1, 0.1, false}, {1, 0.3, true}}, "left edge");
}

TEST(EdgeTrigger, FiredIsFinalUntilReset)
{
    EdgeTrigger t(Edge::right, 0.3, 2);
    play(t, {{99, 1.0, false}, {99, 1.5, true}, {99, 2.0, false}, {10, 2.1, false}, {99, 2.2, false}, {99, 9.0, false}},
         "after firing");
    EXPECT_TRUE(t.fired());

    // Reset clears the progress and keeps the configuration, so the same trigger can fire again
    // after a full new dwell.
    t.reset();
    EXPECT_FALSE(t.fired());
    EXPECT_FALSE(t.since());
    EXPECT_EQ(t.edge(), Edge::right);
    EXPECT_EQ(t.dwell(), 0.3);
    play(t, {{99, 10.0, false}, {99, 10.3, true}}, "after reset");
}

TEST(EdgeTrigger, NeverFiresOnTheOtherEdge)
{
    EdgeTrigger right(Edge::right, 0.3, 2);
    play(right, {{0, 1.0, false}, {0, 2.0, false}, {0, 60.0, false}}, "right trigger on the left edge");
    EdgeTrigger left(Edge::left, 0.3, 2);
    play(left, {{100, 1.0, false}, {100, 2.0, false}, {100, 60.0, false}}, "left trigger on the right edge");
}

TEST(EdgeTrigger, EdgeIsStoredByName)
{
    EXPECT_EQ(json::allCases<Edge>(), (std::vector{Edge::left, Edge::right}));
    // Lookup is exact: other capitals, a leading blank and the empty string all give no edge.
    for (const char *raw : {"Left", "RIGHT", "top", "", " right"})
        EXPECT_FALSE(json::fromString<Edge>(QString::fromLatin1(raw))) << raw;
    EXPECT_EQ(json::fromString<Edge>(u"right"), Edge::right);
}
