/*
 * Checks how keyboard actions, shortcut tables and notch geometry are turned into calls and
 * values, without a window system in the code shown. For the actions, a fixture hands the
 * performer a recording set of shelves, a paste callback and a strict screenshot mock; a test
 * performs an action and compares the recorded strings, in order, with those expected. The
 * recorder also answers the performer's questions about the front shelf, so its state steers what
 * is called next. The remaining tests call static functions on hand-made input and compare the
 * results.
 */
#include "Pondry/Common/ShellDoubles.h"

#include "Triggers/HotKeyCenter.h"
#include "Triggers/KeyboardActionPerformer.h"
#include "Triggers/NotchTarget.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace pondry::test {
namespace {

// Shelves that write down every call, with or without a front shelf.
class RecordingShelves final : public KeyboardActionPerformer::Shelves
{
public:
    // Only the number of items is written down, so an empty new shelf reads "newShelf:0".
    void newShelf(const QList<ShelfItem> &items) override { calls << QStringLiteral("newShelf:%1").arg(items.size()); }
    void reopenLastClosed() override { calls << QStringLiteral("reopenLastClosed"); }
    void closeAll() override { calls << QStringLiteral("closeAll"); }
    void toggleDockAll() override { calls << QStringLiteral("toggleDockAll"); }
    void arrangeShelves() override { calls << QStringLiteral("arrangeShelves"); }
    void focusNextShelf() override { calls << QStringLiteral("focusNextShelf"); }
    void focusShelf(int number) override { calls << QStringLiteral("focusShelf:%1").arg(number); }
    // Questions are answered from the fields and leave no entry, so the list holds commands alone.
    bool hasFront() const override { return front; }
    void bringFrontForward() override { calls << QStringLiteral("bringForward"); }
    void showFrontMenu() override { calls << QStringLiteral("menu"); }
    void showFrontCommandBar() override { calls << QStringLiteral("commandBar"); }
    void showFrontDetail() override { calls << QStringLiteral("detail"); }
    void performOnFront(ActionID action) override { calls << QStringLiteral("perform:") + json::toString(action); }
    void closeFront() override { calls << QStringLiteral("closeFront"); }
    std::optional<DockEdge> frontDockedEdge() const override { return edge; }
    void dockFront(std::optional<DockEdge> e) override
    {
        // No edge means the performer left the choice to the shelves, which is logged apart from
        // an explicit left or right.
        calls << (e ? (*e == DockEdge::left ? QStringLiteral("dock:left") : QStringLiteral("dock:right"))
                    : QStringLiteral("dock:nearest"));
        // The docked edge has to be remembered, or a second dockNearest would not find the shelf
        // docked. "Nearest" counts as right here.
        edge = e.value_or(DockEdge::right);
    }
    void undockFront() override
    {
        calls << QStringLiteral("undock");
        edge.reset();
    }

    bool front = true;
    std::optional<DockEdge> edge;
    QStringList calls;
};

class KeyboardActionPerformerTest : public ::testing::Test
{
protected:
    KeyboardActionPerformerTest()
    {
        KeyboardActionPerformer::Environment env;
        env.shelves = &shelves;
        // Goes into the same list as the shelf calls, so one comparison covers both targets.
        env.pasteIntoNewShelf = [this] { shelves.calls << QStringLiteral("paste"); };
        // Hands out the address of a fixture member; the fixture keeps ownership.
        env.screenshots = [this]() -> ScreenshotControllerInterface * { return &screenshots; };
        performer = std::make_unique<KeyboardActionPerformer>(env);
    }

    // Declared before the performer, so destroyed after it: the environment points to this object
    // and its callbacks capture the fixture.
    RecordingShelves shelves;
    ::testing::StrictMock<MockScreenshots> screenshots;
    std::unique_ptr<KeyboardActionPerformer> performer;
};

TEST_F(KeyboardActionPerformerTest, EveryActionReachesItsTarget)
{
    using A = KeyboardAction;
    struct Case
    {
        A action;
        QStringList withFront;    // calls while a shelf window exists
        bool sameWithoutFront;    // true: the action does not need one
    };
    // The order inside a list counts: menu, command bar, detail and Quick Look need the shelf
    // brought forward first, while copy, paste, clear, close and docking act without raising it.
    const QList<Case> cases{
        {A::newShelf, {"newShelf:0"}, true},
        {A::newClipboardShelf, {"paste"}, true},
        {A::reopenLastShelf, {"reopenLastClosed"}, true},
        {A::closeAllShelves, {"closeAll"}, true},
        {A::toggleDockAll, {"toggleDockAll"}, true},
        {A::arrangeShelves, {"arrangeShelves"}, true},
        {A::selectShelf, {"focusNextShelf"}, true},
        {A::openActionMenu, {"bringForward", "menu"}, false},
        {A::openCommandBar, {"bringForward", "commandBar"}, false},
        {A::clearShelf, {"perform:shelf.clear"}, false},
        {A::closeShelf, {"closeFront"}, false},
        {A::copyContent, {"perform:copy"}, false},
        {A::paste, {"perform:paste"}, false},
        {A::dockLeft, {"dock:left"}, false},
        {A::dockRight, {"dock:right"}, false},
        {A::dockNearest, {"dock:nearest"}, false},
        {A::openDetail, {"bringForward", "detail"}, false},
        {A::quickLook, {"bringForward", "perform:quicklook"}, false},
        {A::shelf1, {"focusShelf:1"}, true},
        {A::shelf3, {"focusShelf:3"}, true},
        {A::shelf9, {"focusShelf:9"}, true},
    };
    for (const Case &c : cases) {
        for (const bool front : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.action.rawValue().toStdString() << (front ? " with" : " without")
                                            << " a shelf window");
            shelves.front = front;
            // An edge left over from the dockRight case would turn the following dockNearest into
            // an undock.
            shelves.edge.reset();
            shelves.calls.clear();
            performer->perform(c.action);
            // The condition groups as (front || sameWithoutFront). Without a shelf window,
            // clearShelf must therefore record nothing, while newShelf still records "newShelf:0".
            EXPECT_EQ(shelves.calls, front || c.sameWithoutFront ? c.withFront : QStringList());
        }
    }
}

TEST_F(KeyboardActionPerformerTest, CapturesGoToTheScreenshotControllerWithTheirMode)
{
    using M = ScreenshotControllerInterface::Mode;
    ::testing::InSequence order;
    EXPECT_CALL(screenshots, capture(M::area));
    EXPECT_CALL(screenshots, capture(M::window));
    EXPECT_CALL(screenshots, capture(M::screen));
    for (KeyboardAction action : {KeyboardAction::captureArea, KeyboardAction::captureWindow, KeyboardAction::captureScreen})
        performer->perform(action);
    // Captures must not touch the shelves or the paste callback, which would show up here.
    EXPECT_TRUE(shelves.calls.isEmpty());
}

TEST_F(KeyboardActionPerformerTest, DockNearestDocksThenUndocks)
{
    performer->perform(KeyboardAction::dockNearest);
    // The first call left an edge set in the recorder, so the same action now takes the undock
    // path.
    performer->perform(KeyboardAction::dockNearest);
    EXPECT_EQ(shelves.calls, (QStringList{"dock:nearest", "undock"}));
}

TEST(HotKeyRegistrationsTest, OnlyKnownActionsWithValidCombosAreNumbered)
{
    const KeyCombo commandOptionN{45, KeyCombo::command | KeyCombo::option};
    // Neither this combo nor F5 has modifiers, yet only this one is turned down: whether a bare
    // key is valid depends on the key.
    const KeyCombo plainLetter{0, 0};
    const KeyCombo commandB{11, KeyCombo::command};
    const KeyCombo f5{96, 0};
    // QMap iterates in key order, so newShelf comes before shelf2 however the entries are
    // inserted.
    QMap<QString, KeyCombo> table;
    table.insert(QStringLiteral("newShelf"), commandOptionN);
    table.insert(QStringLiteral("notAnAction"), commandB);
    table.insert(QStringLiteral("paste"), plainLetter);
    table.insert(QStringLiteral("shelf2"), f5);
    const QList<HotKeyCenter::Registration> registrations = HotKeyCenter::registrationsFor(table);
    ASSERT_EQ(registrations.size(), 2);
    EXPECT_EQ(registrations[0].id, 1u);
    EXPECT_EQ(registrations[0].action, KeyboardAction::newShelf);
    EXPECT_EQ(registrations[0].combo, commandOptionN);
    // The two rejected entries between them use up no number, so the ids stay consecutive.
    EXPECT_EQ(registrations[1].id, 2u);
    EXPECT_EQ(registrations[1].action, KeyboardAction::shelf2);
    EXPECT_EQ(HotKeyCenter::couldNotRegisterMessage(registrations[0]),
              QStringLiteral("Pondry: could not register shortcut Alt+Super+N for newShelf (in use by another app?)"));
}

TEST(NotchTargetTest, TheNotchLiesBetweenTheTopAreas)
{
    NotchTarget::ScreenInsets notched;
    // The frame starts at x 1440, but the top areas count x from the screen's own left edge. Their
    // y of 950 plus 32 reaches the frame's height of 982, so the top of the screen has the largest
    // y.
    notched.frame = QRectF(1440, 0, 1512, 982);
    notched.topInset = 32;
    notched.topLeftArea = QRectF(0, 950, 662, 32);
    notched.topRightArea = QRectF(850, 950, 662, 32);
    const std::optional<QRectF> notch = NotchTarget::notchRect(notched);
    ASSERT_TRUE(notch);
    // The gap runs from 662 to 850, 188 wide; shifted by the frame it starts at x 2102, with y
    // 950.
    EXPECT_EQ(*notch, QRectF(1440 + 662, 982 - 32, 850 - 662, 32));
    // The zone adds 40 on both sides and 8 below, giving x 2062, y 942, width 268 and height 40;
    // its top stays at 982.
    EXPECT_EQ(NotchTarget::zoneFor(*notch), QRectF(1440 + 662 - 40, 982 - 32 - 8, 188 + 80, 40));

    // Any of the three facts missing: no notch.
    NotchTarget::ScreenInsets flat = notched;
    // Both areas are still set here, so a zero inset alone must rule the notch out.
    flat.topInset = 0;
    NotchTarget::ScreenInsets noLeft = notched;
    noLeft.topLeftArea.reset();
    NotchTarget::ScreenInsets noRight = notched;
    noRight.topRightArea.reset();
    for (const auto &screen : {flat, noLeft, noRight})
        EXPECT_FALSE(NotchTarget::notchRect(screen));
}

} // namespace
} // namespace pondry::test
