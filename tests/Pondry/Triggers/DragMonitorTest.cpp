/*
 * Drives a DragMonitor through whole mouse gestures with no real pointer, clock or screen behind
 * it. A scripted sensor holds the button, pointer, selection, held keys and front program, and the
 * fixture hands it to the monitor along with a counted clock and callbacks that append to lists.
 * Each test changes the sensor, then ticks: a tick moves the clock on and has the monitor take one
 * sample, and the lists show what it decided. Settings a press depends on have to be in place
 * before that press.
 */
#include "Pondry/Triggers/ScriptedDragSensor.h"

#include "Common/AppModel.h"
#include "Triggers/DragMonitor.h"

#include "support/TempDataDir.h"

#include <QList>
#include <QPoint>
#include <QRect>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <utility>

namespace pondry::test {
namespace {

// These are the bit positions of the X11 modifier state: Shift is bit 0, Control bit 2, Mod1 bit 3
// and Mod4 bit 6, the last two being Alt and Super by convention.
constexpr quint32 shiftMask = 1u << 0;
constexpr quint32 controlMask = 1u << 2;
constexpr quint32 altMask = 1u << 3;
constexpr quint32 superMask = 1u << 6;

class DragMonitorTest : public ::testing::Test
{
protected:
    // The monitor starts with shaking as the sole trigger switched on, so a test of the key or the
    // edge has to enable that trigger itself.
    DragMonitorTest()
    {
        changeSettings([](AppSettings &s) {
            s.shakeEnabled = true;
            s.shakeSensitivity = 0.5;
            s.modifierActivation = false;
            s.edgeTriggerEnabled = false;
            s.ignoredApps.clear();
        });
        DragMonitor::Environment env;
        env.sensor = &sensor;
        env.openShelf = [this](const QPoint &at) {
            opened.append(at);
            return QUuid::createUuid();
        };
        env.dockAndExpand = [this](const QUuid &, DockEdge edge) { docked.append(edge); };
        // Two screens side by side: columns 0 to 1919, then 1920 to 3199. The second is shorter,
        // 1024 rows against 1080.
        env.screens = [] { return QList<QRect>{QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)}; };
        // Time moves on in tick() alone, so how long a gesture lasts depends on its number of
        // ticks and not on the speed of the machine.
        env.now = [this] { return now; };
        monitor = std::make_unique<DragMonitor>(*model, env);
        monitor->setOnDragStateChange([this](bool dragging) { states.append(dragging); });
        monitor->start();
    }

    // Works on a copy of the current settings and stores it whole, so fields the callback leaves
    // alone keep the values from earlier calls in the same test.
    void changeSettings(const std::function<void(AppSettings &)> &change)
    {
        AppSettings s = model->settings();
        change(s);
        model->setSettings(s);
    }

    // One sampler tick, 1/60 s after the last.
    void tick(std::optional<QPoint> at = std::nullopt)
    {
        // The clock and the pointer change before the sample, so the monitor sees the new position
        // at the new time. Without a position the pointer rests where it was.
        now += 1.0 / 60;
        if (at)
            sensor.at = *at;
        monitor->sample();
    }

    // A press that becomes a drag: the source takes the selection a tick after the press.
    void startDrag()
    {
        // The tick between the two lets the monitor sample the button down with the selection not
        // yet taken; the second tick then shows it the change.
        sensor.press();
        tick();
        sensor.beginDrag();
        tick();
    }

    void release()
    {
        sensor.buttonDown = false;
        tick();
    }

    // Side to side in 20-point steps, 100 points each way, `strokes` times.
    void shake(int strokes)
    {
        // Starts from wherever the pointer is. Six strokes take 30 ticks, or 0.5 s, with five
        // turns, and end at the starting x; an odd number of strokes ends 100 points to its right.
        int x = sensor.at.x();
        int direction = 1;
        for (int stroke = 0; stroke < strokes; ++stroke) {
            for (int step = 0; step < 5; ++step) {
                x += 20 * direction;
                tick(QPoint(x, sensor.at.y()));
            }
            direction = -direction;
        }
    }

    TempDataDir data;
    std::unique_ptr<AppModel> model = std::make_unique<AppModel>(data.path());
    ScriptedDragSensor sensor;
    // Declared after the model and the sensor it is given, so it is destroyed before both.
    std::unique_ptr<DragMonitor> monitor;
    double now = 100;
    QList<bool> states;
    QList<QPoint> opened;
    QList<DockEdge> docked;
};

TEST_F(DragMonitorTest, APressThatIsNoDragOfShelfContentSendsNothing)
{
    struct Case
    {
        const char *what;
        bool selectionTaken;
        std::optional<bool> accepted;
    };
    // Each case fails one condition and meets the other: first no selection is taken although the
    // types would do, then the selection is taken but the types are refused.
    const Case cases[] = {
        {"a click: nobody takes the drag selection", false, true},
        {"a drag of types shelves do not take", true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        sensor.accepted = c.accepted;
        sensor.press();
        EXPECT_TRUE(monitor->isSampling());
        if (c.selectionTaken)
            sensor.beginDrag();
        shake(6);
        release();
        EXPECT_FALSE(monitor->isSampling());
        EXPECT_TRUE(states.isEmpty());
        EXPECT_TRUE(opened.isEmpty());
    }
}

TEST_F(DragMonitorTest, ADragIsSignalledOnceAndEndsAtTheRelease)
{
    // A source that does not list its types is a drag all the same: the drop decides.
    for (const std::optional<bool> accepted : {std::optional<bool>(true), std::optional<bool>()}) {
        states.clear();
        sensor.accepted = accepted;
        startDrag();
        // The drag was signalled within startDrag(); further samples of the same drag must not
        // signal it again.
        tick();
        tick();
        EXPECT_TRUE(monitor->isDragging());
        release();
        EXPECT_EQ(states, (QList<bool>{true, false}));
    }
}

TEST_F(DragMonitorTest, AReleaseBeforeTheSourceTakesTheSelectionIsNoDrag)
{
    sensor.press();
    tick();
    sensor.buttonDown = false;
    sensor.beginDrag(); // the selection moves in the same tick as the release
    tick();
    EXPECT_FALSE(monitor->isSampling());
    EXPECT_TRUE(states.isEmpty());

    // The next press takes the count afresh, so that old change is not a drag either.
    sensor.press();
    tick();
    tick();
    EXPECT_TRUE(states.isEmpty());
}

TEST_F(DragMonitorTest, AShakeOpensOneShelfAtThePointerPerDrag)
{
    startDrag();
    shake(6);
    ASSERT_EQ(opened.size(), 1);
    // Somewhere on the shaking path, where the pointer was at that moment.
    EXPECT_EQ(opened.first().y(), 400);
    EXPECT_GE(opened.first().x(), 500);
    EXPECT_LE(opened.first().x(), 600);
    EXPECT_TRUE(monitor->firedThisDrag());
    // Still the same drag, so even a longer shake adds nothing. The next press makes the trigger
    // ready again, and the count of 2 below includes the first shelf.
    shake(8);
    EXPECT_EQ(opened.size(), 1);
    release();

    startDrag();
    shake(6);
    EXPECT_EQ(opened.size(), 2);
    EXPECT_TRUE(docked.isEmpty());
}

TEST_F(DragMonitorTest, ShakingOpensNothingWhenTheTriggerIsOffOrBeforeTheDragStarts)
{
    changeSettings([](AppSettings &s) { s.shakeEnabled = false; });
    startDrag();
    shake(8);
    EXPECT_TRUE(opened.isEmpty());
    release();

    // Movement before the drag is recognised is not part of its shake.
    changeSettings([](AppSettings &s) { s.shakeEnabled = true; });
    sensor.press();
    shake(2);
    sensor.beginDrag();
    shake(1);
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(DragMonitorTest, ANewSensitivityTakesEffectThroughAFreshDetector)
{
    // Two turns are not a shake at the middle sensitivity, and are at the highest.
    startDrag();
    shake(3);
    EXPECT_TRUE(opened.isEmpty());
    release();

    // The sensitivity is passed in directly, between two drags; the stored setting stays at 0.5.
    // The same three strokes, two turns in 0.25 s, now open a shelf.
    monitor->replaceShakeDetector(1.0);
    startDrag();
    shake(3);
    EXPECT_EQ(opened.size(), 1);
}

TEST_F(DragMonitorTest, HoldingTheChosenKeyOpensAShelf)
{
    using K = AppSettings::ModifierKey;
    struct Case
    {
        K key;
        quint32 held;
        bool opens;
    };
    // The chosen key's bit is looked for among those held, so other keys do not spoil it: Super,
    // Shift and Control together (64 + 1 + 4 = 69) still count as command.
    const Case cases[] = {
        {K::command, superMask, true},
        {K::command, shiftMask, false},
        {K::command, superMask | shiftMask | controlMask, true},
        {K::option, altMask, true},
        {K::option, controlMask, false},
        {K::control, controlMask, true},
        {K::shift, shiftMask, true},
        {K::shift, altMask | superMask, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "key " << int(c.key) << " held " << c.held);
        changeSettings([&](AppSettings &s) {
            s.modifierActivation = true;
            s.modifierKey = c.key;
            s.shakeEnabled = false;
        });
        opened.clear();
        startDrag();
        sensor.modifiers = c.held;
        // Two samples with the key held, yet one shelf is expected: holding on does not open
        // another.
        tick();
        tick();
        EXPECT_EQ(opened.size(), c.opens ? 1 : 0);
        sensor.modifiers = 0;
        release();
    }

    // With the trigger off the key does nothing.
    changeSettings([](AppSettings &s) { s.modifierActivation = false; });
    opened.clear();
    startDrag();
    sensor.modifiers = superMask | altMask | controlMask | shiftMask;
    tick();
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(DragMonitorTest, RestingAtTheChosenEdgeOpensADockedShelf)
{
    using E = EdgeTrigger::Edge;
    struct Case
    {
        const char *what;
        E edge;
        QList<int> xs; // one tick each, 1/60 s apart
        std::optional<DockEdge> opensDocked;
    };
    const QList<int> atRight(20, 1917); // 1919 is the last column, 2 points of tolerance
    const QList<int> atLeft(20, 2);
    // 15 ticks are 0.25 s, too short on either side of the step away. Together they exceed the 20
    // ticks that open a shelf, so adding them up would show here.
    QList<int> leavesEarly(15, 1919);
    leavesEarly.append(1900);
    leavesEarly.append(QList<int>(15, 1919));
    // The tolerance is checked from both sides: 1917 is 1919 - 2 and opens, 1916 does not; on the
    // left 2 opens and 3 does not. A right edge counts even where another screen adjoins it, as
    // 1917 shows, while 1921 already lies at the left of the second screen.
    const Case cases[] = {
        {"right edge, rested 0.33 s", E::right, atRight, DockEdge::right},
        {"left edge, rested 0.33 s", E::left, atLeft, DockEdge::left},
        {"right edge, one point too far in", E::right, QList<int>(20, 1916), std::nullopt},
        {"left edge, one point too far in", E::left, QList<int>(20, 3), std::nullopt},
        {"the wrong edge", E::right, atLeft, std::nullopt},
        {"leaving the band restarts the timing", E::right, leavesEarly, std::nullopt},
        {"the second screen's own edge", E::right, QList<int>(20, 3199), DockEdge::right},
        {"the first screen's right edge meets the second screen", E::right, QList<int>(20, 1921), std::nullopt},
    };
    changeSettings([](AppSettings &s) {
        s.shakeEnabled = false;
        s.edgeTriggerEnabled = true;
    });
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Set before startDrag(), because a press keeps the edge setting it began with.
        changeSettings([&](AppSettings &s) { s.edgeTriggerEdge = c.edge; });
        opened.clear();
        docked.clear();
        startDrag();
        for (int x : c.xs)
            tick(QPoint(x, 500));
        // An edge opening goes through both callbacks, openShelf and dockAndExpand, so each list
        // gains one entry.
        EXPECT_EQ(opened.size(), c.opensDocked ? 1 : 0);
        EXPECT_EQ(docked, c.opensDocked ? QList<DockEdge>{*c.opensDocked} : QList<DockEdge>());
        release();
    }
}

TEST_F(DragMonitorTest, TheEdgeSettingIsFixedForThePress)
{
    startDrag();
    changeSettings([](AppSettings &s) {
        s.shakeEnabled = false;
        s.edgeTriggerEnabled = true;
    });
    // 30 ticks are 0.5 s at the last column, longer than the rest that opens a shelf in the test
    // above, so the time is not what prevents it.
    for (int i = 0; i < 30; ++i)
        tick(QPoint(1919, 500));
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(DragMonitorTest, IgnoredApplicationsStillSignalTheDragButOpenNothing)
{
    changeSettings([](AppSettings &s) {
        s.ignoredApps = {QStringLiteral("Gimp")};
        s.modifierActivation = true;
        s.modifierKey = AppSettings::ModifierKey::option;
    });
    // The settings keep the class name; the active window's instance name or a different case
    // of it mean the same program.
    for (const QStringList &front : {QStringList{"gimp-2.10", "Gimp"}, QStringList{"gimp", "GIMP"}}) {
        SCOPED_TRACE(front.join(u',').toStdString());
        states.clear();
        sensor.front = front;
        startDrag();
        // Both enabled triggers are tried in one drag, the shake and then the option key.
        shake(8);
        sensor.modifiers = altMask;
        tick();
        // Were Alt left held, the key could open the shelf in the last part, where the shake is
        // meant to.
        sensor.modifiers = 0;
        EXPECT_TRUE(opened.isEmpty());
        release();
        EXPECT_EQ(states, (QList<bool>{true, false}));
    }

    // Another program in front: the same gestures work.
    sensor.front = {QStringLiteral("org.gnome.Nautilus"), QStringLiteral("Org.gnome.Nautilus")};
    startDrag();
    shake(6);
    EXPECT_EQ(opened.size(), 1);
}

TEST_F(DragMonitorTest, ARestartDuringAPressChangesNothing)
{
    startDrag();
    // Restarting mid-drag neither stops the sampling nor signals the drag a second time, and the
    // release still ends it. The later restart, with no button down, adds no signal either.
    monitor->restart();
    EXPECT_TRUE(monitor->isSampling());
    EXPECT_EQ(states, QList<bool>{true});
    release();
    monitor->restart();
    EXPECT_EQ(states, (QList<bool>{true, false}));
}

} // namespace
} // namespace pondry::test
