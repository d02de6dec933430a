#include "model/ShakeDetector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace {

using pondry::ShakeDetector;

// A pointer moving along x in steps of 10 points, one sample every `dt` seconds.
struct Stroke
{
    ShakeDetector &detector;
    double dt;
    double x = 0;
    double t = 0;
    std::vector<bool> results;

    // Moves by `distance` (signed) and returns whether any sample reported a shake.
    void move(double distance)
    {
        const int steps = static_cast<int>(std::abs(distance) / 10);
        for (int i = 0; i < steps; ++i) {
            x += distance > 0 ? 10 : -10;
            t += dt;
            results.push_back(detector.feed({x, 100}, t));
        }
    }
    bool start()
    {
        results.push_back(detector.feed({x, 100}, t));
        return results.back();
    }
    int shakes() const { return static_cast<int>(std::count(results.begin(), results.end(), true)); }
};

TEST(ShakeDetector, ThresholdsFollowTheClampedSensitivity)
{
    struct Case
    {
        double sensitivity;
        int reversals;
        double minLeg;
        double window;
    };
    const Case cases[] = {
        {-1, 3, 60, 0.7},   {0, 3, 60, 0.7},       {0.5, 3, 40, 1.0},
        {0.75, 3, 30, 1.15}, {0.7500001, 2, 29.999996, 1.15000006},
        {1, 2, 20, 1.3},    {2, 2, 20, 1.3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sensitivity);
        const ShakeDetector d(c.sensitivity);
        EXPECT_EQ(d.reversals(), c.reversals);
        EXPECT_NEAR(d.minLeg(), c.minLeg, 1e-9);
        EXPECT_NEAR(d.window(), c.window, 1e-9);
        EXPECT_EQ(d.hysteresis(), 8);
        EXPECT_FALSE(d.last().has_value());
        EXPECT_FALSE(d.heading().has_value());
        EXPECT_TRUE(d.turns().isEmpty());
    }
    EXPECT_EQ(ShakeDetector(-1), ShakeDetector(0));
    EXPECT_EQ(ShakeDetector(2), ShakeDetector(1));
}

TEST(ShakeDetector, FirstSampleOnlyRecordsAndJitterNeverCounts)
{
    ShakeDetector d(0.5);
    EXPECT_FALSE(d.feed({100, 100}, 0));
    EXPECT_EQ(d.last(), QPointF(100, 100));
    EXPECT_FALSE(d.heading().has_value());

    // Trembling within 8 points of the accepted position, back and forth, for a long time.
    const QPointF jitter[] = {{105, 100}, {95, 100}, {100, 107}, {100, 93}, {106, 104}, {94, 96}};
    double t = 0;
    for (int round = 0; round < 20; ++round) {
        for (const QPointF &p : jitter)
            EXPECT_FALSE(d.feed(p, t += 0.016));
    }
    EXPECT_EQ(d.last(), QPointF(100, 100));
    EXPECT_FALSE(d.heading().has_value());
    EXPECT_TRUE(d.turns().isEmpty());

    // Slow movement adds up from the accepted position until it passes the hysteresis.
    EXPECT_FALSE(d.feed({105, 100}, t += 0.016));
    EXPECT_FALSE(d.feed({109, 100}, t += 0.016));
    EXPECT_EQ(d.last(), QPointF(109, 100));
    EXPECT_EQ(d.heading(), 0.0);
    EXPECT_EQ(d.legLength(), 9);

    d.reset();
    EXPECT_EQ(d, ShakeDetector(0.5));
    EXPECT_FALSE(d.feed({0, 0}, t));
}

TEST(ShakeDetector, ThreeQuickReversalsMakeAShakeOnTheFourthLeg)
{
    ShakeDetector d(0.5);
    Stroke s{d, 1.0 / 60};
    s.start();
    s.move(50);
    s.move(-50);
    s.move(50);
    ASSERT_EQ(s.shakes(), 0);
    EXPECT_EQ(d.turns().size(), 2);
    EXPECT_TRUE(d.feed({40, 100}, s.t + 1.0 / 60)); // first sample of the fourth leg
    EXPECT_FALSE(d.last().has_value());
    EXPECT_TRUE(d.turns().isEmpty());
    EXPECT_EQ(d.heading(), std::numbers::pi);
}

TEST(ShakeDetector, TurnsOlderThanTheWindowAreDropped)
{
    struct Case
    {
        double dt;
        double window;
        bool shakes;
    };
    // Turns fall 5 samples apart, so the first and third are 10 samples apart.
    const Case cases[] = {
        {0.11, 1.0, false},  // 1.1 s apart with the default window
        {0.125, 1.25, true}, // exactly the window: still inside
        {0.125, 1.2, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.dt << " " << c.window);
        ShakeDetector d(3, 40, c.window, 8);
        Stroke s{d, c.dt};
        s.start();
        s.move(50);
        s.move(-50);
        s.move(50);
        s.move(-10);
        EXPECT_EQ(s.shakes(), c.shakes ? 1 : 0);
        if (!c.shakes) {
            EXPECT_EQ(d.turns().size(), 2);
        }
    }
}

TEST(ShakeDetector, ReversalAfterAShortLegIsNotCountedButStartsANewLeg)
{
    ShakeDetector d(0.5);
    Stroke s{d, 1.0 / 60};
    s.start();
    s.move(30);
    s.move(-50); // turn after 30 points: not counted
    EXPECT_TRUE(d.turns().isEmpty());
    EXPECT_EQ(d.legLength(), 50);
    s.move(50);
    s.move(-50);
    EXPECT_EQ(d.turns().size(), 2);
    EXPECT_EQ(s.shakes(), 0);
    s.move(10);
    EXPECT_EQ(s.shakes(), 1);
}

TEST(ShakeDetector, AfterAShakeANewSetOfTurnsIsNeeded)
{
    ShakeDetector d(0.5);
    Stroke s{d, 1.0 / 60};
    s.start();
    s.move(50);
    s.move(-50);
    s.move(50);
    s.move(-50); // the shake, on its first sample
    ASSERT_EQ(s.shakes(), 1);
    const std::size_t afterShake = s.results.size();
    // The leg that made the shake lost its first step and its start, so the next turn is short.
    s.move(50);
    s.move(-50);
    s.move(50);
    EXPECT_EQ(std::count(s.results.begin() + afterShake, s.results.end(), true), 0);
    s.move(-10);
    EXPECT_EQ(s.shakes(), 2);
}

// Going round a circle turns the pointer without any sharp reversal: every half circle is a
// turn, counted when the arc was long enough.
TEST(ShakeDetector, CirclingMakesATurnEveryHalfCircle)
{
    struct Case
    {
        double radius;
        double stepDegrees;
        int shakeAtSample; // 0: never
    };
    const Case cases[] = {
        {50, 11, 52}, // half turns at samples 18, 35 and 52, each after an arc of ~160 points
        {10, 50, 0},  // arcs of ~34 points are shorter than the 40 needed
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.radius);
        ShakeDetector d(0.5);
        int shakeAt = 0;
        for (int i = 0; i < 120 && shakeAt == 0; ++i) {
            const double angle = i * c.stepDegrees * std::numbers::pi / 180;
            if (d.feed({500 + c.radius * std::cos(angle), 500 + c.radius * std::sin(angle)}, i / 120.0))
                shakeAt = i;
        }
        EXPECT_EQ(shakeAt, c.shakeAtSample);
    }
}

} // namespace
