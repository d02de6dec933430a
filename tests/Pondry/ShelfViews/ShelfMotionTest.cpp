/*
 * Checks the numbers behind the shelves' motion: the spring as a function of seconds, the easing
 * curves made for Qt, the switch that turns animation off, and the reading of the desktop's reply
 * about it. The curves and animate() both rest on the first parts, so a change to the spring or to
 * the setting shows up here first.
 */
#include "ShelfViews/DesktopAnimationSetting.h"
#include "ShelfViews/ShelfMotion.h"

#include <QDBusArgument>
#include <QDBusVariant>

#include <gtest/gtest.h>

#include <cmath>

namespace pondry {
namespace {

TEST(ShelfMotionTest, TheSpringStartsAtRestOvershootsOnceAndSettles)
{
    // A time before the start is held at 0 rather than run backwards through the formula.
    EXPECT_EQ(ShelfMotion::spring(-1), 0);
    EXPECT_EQ(ShelfMotion::spring(0), 0);
    // Starts from rest: barely moved after a millisecond.
    EXPECT_LT(ShelfMotion::spring(0.001), 0.001);

    // Damping fraction 0.75 overshoots by e^(-0.75π/√(1-0.75²)) ≈ 2.8 %, at the first half
    // period of the damped oscillation (response 0.3 s: ≈ 0.227 s).
    const double peakTime = M_PI / (2 * M_PI / 0.3 * std::sqrt(1 - 0.75 * 0.75));
    EXPECT_NEAR(ShelfMotion::spring(peakTime), 1.0284, 0.0005);
    // Being higher than 20 ms before and after makes this a peak, not just a point on the way up.
    EXPECT_GT(ShelfMotion::spring(peakTime), ShelfMotion::spring(peakTime - 0.02));
    EXPECT_GT(ShelfMotion::spring(peakTime), ShelfMotion::spring(peakTime + 0.02));

    const int duration = ShelfMotion::springDurationMs();
    EXPECT_GT(duration, 300);
    EXPECT_LT(duration, 600);
    for (int ms = duration; ms < duration + 1000; ms += 7)
        EXPECT_NEAR(ShelfMotion::spring(ms / 1000.0), 1.0, 0.001) << ms;
    // Not settled much earlier than it says.
    double worst = 0;
    for (int ms = duration - 120; ms < duration; ++ms)
        worst = std::max(worst, std::abs(ShelfMotion::spring(ms / 1000.0) - 1));
    EXPECT_GT(worst, 0.0005);
}

TEST(ShelfMotionTest, CurvesRunFromZeroToOne)
{
    for (const QEasingCurve &curve : {ShelfMotion::springCurve(), ShelfMotion::easeOut()}) {
        EXPECT_NEAR(curve.valueForProgress(0), 0, 1e-6);
        EXPECT_NEAR(curve.valueForProgress(1), 1, 1e-6);
    }
    // The curve is the spring with its duration stretched to 0..1. Dividing the milliseconds by
    // 2000 halves them and turns them into seconds.
    EXPECT_NEAR(ShelfMotion::springCurve().valueForProgress(0.5), ShelfMotion::spring(ShelfMotion::springDurationMs() / 2000.0), 1e-6);
    // An ease-out is past the middle at half time.
    EXPECT_GT(ShelfMotion::easeOut().valueForProgress(0.5), 0.6);
}

TEST(ShelfMotionTest, ChangesAnimateOnlyWhileTheDesktopAllowsMotion)
{
    DesktopAnimationSetting &setting = DesktopAnimationSetting::shared();
    for (const bool enabled : {true, false}) {
        setting.setOverride(enabled);
        EXPECT_EQ(ShelfMotion::reducedMotion(), !enabled);
        // Both flags start at the wrong answer, so a callback that never runs fails the test.
        bool sawAnimating = !enabled;
        bool nested = !enabled;
        ShelfMotion::animate([&] {
            sawAnimating = ShelfMotion::isAnimating();
            ShelfMotion::animate([&] { nested = ShelfMotion::isAnimating(); });
        });
        EXPECT_EQ(sawAnimating, enabled);
        EXPECT_EQ(nested, enabled);
        EXPECT_FALSE(ShelfMotion::isAnimating());
    }
    // The setting is shared by the whole process, so the override must not outlast the test.
    setting.setOverride(std::nullopt);
}

TEST(ShelfMotionTest, PortalRepliesAreReadWrappedOrNot)
{
    // Wrapping is peeled off to any depth tried here, but the value inside must be a real bool:
    // the text "false" and the number 0 give no answer instead of false.
    const struct
    {
        const char *name;
        QVariant reply;
        std::optional<bool> expected;
    } cases[] = {
        {"bare", QVariant(false), false},
        {"in a variant", QVariant::fromValue(QDBusVariant(QVariant(false))), false},
        {"in two variants", QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant(true))))), true},
        {"a string", QVariant(QStringLiteral("false")), std::nullopt},
        {"a number", QVariant(0), std::nullopt},
        {"nothing", QVariant(), std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DesktopAnimationSetting::valueOf(c.reply), c.expected) << c.name;
}

} // namespace
} // namespace pondry
