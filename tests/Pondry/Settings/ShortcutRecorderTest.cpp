/*
 * Checks ShortcutRecorder alone and then inside KeyboardPane. A click starts a recording and
 * pauses the hot keys; the next key other than a bare modifier ends it with a report, while
 * Escape, loss of focus, hiding or deletion ends it without one. The pane judges the reported
 * combination: it stores a valid one in the model's settings and explains a refused one. Each
 * pause must be matched by one release, or the hot keys would stay off.
 */
#include "Settings/KeyboardPane.h"
#include "Settings/ShortcutRecorder.h"

#include "SettingsFixture.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>
#include <QSignalSpy>
#include <QTest>

using namespace pondry;
using namespace pondry::test;
using ::testing::InSequence;

namespace {

// Stored key codes of the keys used here.
constexpr quint32 keyN = 45;
// These are not Qt's values: Qt::Key_W is 87, the stored code 13.
constexpr quint32 keyW = 13;
constexpr quint32 keyF5 = 96;

class ShortcutRecorderTest : public SettingsFixture
{
protected:
    // The recorder gets its hot keys through a callback and its results land in reports. The
    // window is activated because keyboard focus, which several tests check, needs an active
    // window.
    ShortcutRecorderTest()
    {
        window.resize(400, 200);
        recorder = new ShortcutRecorder([this] { return &hotKeys; }, &window);
        other = new QLineEdit(&window);
        other->move(0, 60);
        recorder->setOnChange([this](const std::optional<KeyCombo> &combo) { reports.append(combo); });
        window.show();
        QApplication::setActiveWindow(&window);
    }

    // Owns recorder and other. As a member of the derived class it is destroyed before the
    // fixture's hotKeys, so a recorder still recording can release the pause on a live mock.
    QWidget window;
    ShortcutRecorder *recorder = nullptr;
    QLineEdit *other = nullptr;
    // nullopt stands for a cleared shortcut; a cancelled recording adds no entry at all.
    QList<std::optional<KeyCombo>> reports;
};

TEST_F(ShortcutRecorderTest, AClickRecordsTheNextKeyWithItsModifiersAndPausesShortcutsMeanwhile)
{
    {
        // Expectations made while this guard lives must be met in order, once each, so the
        // modifier presses below may not pause a second time.
        InSequence order;
        EXPECT_CALL(hotKeys, setPaused(true));
        EXPECT_CALL(hotKeys, setPaused(false));
    }
    EXPECT_EQ(recorder->text(), "Record Shortcut");
    QTest::mouseClick(recorder, Qt::LeftButton);
    EXPECT_TRUE(recorder->isRecording());
    EXPECT_EQ(recorder->text(), "Type shortcut…");

    // Modifiers alone keep the recording going and report nothing.
    QTest::keyPress(recorder, Qt::Key_Control, Qt::ControlModifier);
    QTest::keyPress(recorder, Qt::Key_Alt, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_TRUE(recorder->isRecording());
    EXPECT_TRUE(reports.isEmpty());

    QTest::keyClick(recorder, Qt::Key_N, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier);
    ASSERT_EQ(reports.size(), 1);
    // Ctrl and Alt together are 0xC00, as the pane's test finds them stored; Shift and Meta bring
    // the value to 0xF00.
    EXPECT_EQ(reports.first(), (KeyCombo{keyN, 0xF00}));
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_TRUE(recorder->hasFocus());

    // Not recording: a further key goes on as usual and reports nothing.
    QTest::keyClick(recorder, Qt::Key_W, Qt::ControlModifier);
    EXPECT_EQ(reports.size(), 1);
}

TEST_F(ShortcutRecorderTest, EscapeCancelsAndBackspaceOrDeleteClearWhateverIsHeld)
{
    // Setting a combination from code is not reported: reports is still empty after the cancel.
    recorder->setCombo(KeyCombo{keyN, KeyCombo::control});
    QTest::mouseClick(recorder, Qt::LeftButton);
    QTest::keyClick(recorder, Qt::Key_Escape);
    EXPECT_TRUE(reports.isEmpty());
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_EQ(recorder->text(), "Ctrl+N");

    QTest::mouseClick(recorder, Qt::LeftButton);
    // With modifiers held Backspace still clears; it is not recorded as Ctrl+Shift+Backspace.
    QTest::keyClick(recorder, Qt::Key_Backspace, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::mouseClick(recorder, Qt::LeftButton);
    QTest::keyClick(recorder, Qt::Key_Delete);
    EXPECT_EQ(reports, (QList<std::optional<KeyCombo>>{std::nullopt, std::nullopt}));
}

TEST_F(ShortcutRecorderTest, KeysTheWindowWouldTakeAreRecordedInstead)
{
    int fired = 0;
    auto *close = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), &window);
    QObject::connect(close, &QShortcut::activated, [&] { ++fired; });
    // Through the window, as the platform delivers keys, so that shortcuts get their chance.
    QTest::keyClick(window.windowHandle(), Qt::Key_W, Qt::ControlModifier);
    EXPECT_EQ(fired, 1) << "not recording, the window's shortcut runs";
    // From here the same key belongs to the recorder: fired stays at 1 and the report holds
    // Ctrl+W.
    QTest::mouseClick(recorder, Qt::LeftButton);
    QTest::keyClick(window.windowHandle(), Qt::Key_W, Qt::ControlModifier);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(reports, (QList<std::optional<KeyCombo>>{KeyCombo{keyW, KeyCombo::control}}));

    // Tab is a key like any other while recording.
    QTest::mouseClick(recorder, Qt::LeftButton);
    QTest::keyClick(recorder, Qt::Key_Tab, Qt::AltModifier);
    EXPECT_EQ(reports.last(), (KeyCombo{48, KeyCombo::option}));
    EXPECT_TRUE(recorder->hasFocus());
}

TEST_F(ShortcutRecorderTest, LosingFocusHidingOrGoingEndsTheRecordingWithoutAReport)
{
    // One pair for each way of ending below: focus, hiding, deletion. Only the counts are fixed,
    // not the order.
    EXPECT_CALL(hotKeys, setPaused(true)).Times(3);
    EXPECT_CALL(hotKeys, setPaused(false)).Times(3);
    QTest::mouseClick(recorder, Qt::LeftButton);
    other->setFocus();
    EXPECT_FALSE(recorder->isRecording());

    // The window closed while recording.
    QTest::mouseClick(recorder, Qt::LeftButton);
    window.hide();
    EXPECT_FALSE(recorder->isRecording());

    // The pane went away while recording (the section switched).
    window.show();
    QTest::mouseClick(recorder, Qt::LeftButton);
    // Without a recording in progress the deletion would prove nothing, so the test stops here.
    ASSERT_TRUE(recorder->isRecording());
    delete recorder;
    EXPECT_TRUE(reports.isEmpty());
}

TEST_F(ShortcutRecorderTest, ClickingASecondRecorderEndsTheFirst)
{
    auto *second = new ShortcutRecorder([this] { return &hotKeys; }, &window);
    second->move(0, 30);
    // A child added to a window already on screen stays hidden until it is shown.
    second->show();
    // Clicked before the expectations exist, so this first pause is not counted among them;
    // NiceMock lets it pass quietly.
    QTest::mouseClick(recorder, Qt::LeftButton);
    {
        InSequence order;
        // The first recorder must release before the second pauses: the other way round, its
        // release would switch the shortcuts back on during the second recording.
        EXPECT_CALL(hotKeys, setPaused(false));
        EXPECT_CALL(hotKeys, setPaused(true));
        EXPECT_CALL(hotKeys, setPaused(false)); // when the window goes
    }
    QTest::mouseClick(second, Qt::LeftButton);
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_TRUE(second->isRecording());
    EXPECT_EQ(recorder->text(), "Record Shortcut");
    EXPECT_EQ(second->text(), "Type shortcut…");
    EXPECT_TRUE(reports.isEmpty());
}

class KeyboardPaneTest : public SettingsFixture
{
protected:
    KeyboardPaneTest()
    {
        pane.show();
        QApplication::setActiveWindow(&pane);
    }

    // Records as a user does: the click starts the recording, then one key with its modifiers ends
    // it, so the pane has judged the combination when this returns.
    void record(KeyboardAction action, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        ShortcutRecorder *recorder = pane.recorder(action);
        QTest::mouseClick(recorder, Qt::LeftButton);
        QTest::keyClick(recorder, key, modifiers);
    }

    // Built after the base constructor has filled in environment, and destroyed before the model
    // and doubles it points at.
    KeyboardPane pane{environment};
};

TEST_F(KeyboardPaneTest, ValidCombinationsAreStoredAndRefusedOnesExplained)
{
    record(KeyboardAction::newShelf, Qt::Key_N, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(model->settings().shortcuts.value("newShelf"), (KeyCombo{keyN, KeyCombo::control | KeyCombo::option}));
    EXPECT_EQ(pane.recorder(KeyboardAction::newShelf)->text(), "Ctrl+Alt+N");
    EXPECT_EQ(storedSettings().value("shortcuts").toObject().value("newShelf").toObject(),
              (QJsonObject{{"keyCode", 45}, {"modifiers", 0xC00}}));
    EXPECT_TRUE(pane.problem().isEmpty());

    // Only newShelf is set so far; each refused attempt must leave this map as it is.
    const auto before = model->settings().shortcuts;
    // A letter alone, or with Shift, would get in the way of typing.
    record(KeyboardAction::closeShelf, Qt::Key_N, Qt::ShiftModifier);
    EXPECT_EQ(pane.problem(), "Shift+N: add Ctrl, Alt or Super so the shortcut doesn't interfere with typing.");
    EXPECT_EQ(model->settings().shortcuts, before);
    // After a refusal the recorder shows what is stored, here nothing.
    EXPECT_EQ(pane.recorder(KeyboardAction::closeShelf)->text(), "Record Shortcut");

    // Another action's combination names that action.
    record(KeyboardAction::closeShelf, Qt::Key_N, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(pane.problem(), "Ctrl+Alt+N is already used for “New Shelf”.");
    EXPECT_EQ(model->settings().shortcuts, before);

    // A function key works alone; the message goes with the next report.
    record(KeyboardAction::closeShelf, Qt::Key_F5);
    EXPECT_TRUE(pane.problem().isEmpty());
    EXPECT_EQ(model->settings().shortcuts.value("closeShelf"), (KeyCombo{keyF5, 0}));

    // The combination an action already holds is accepted again.
    record(KeyboardAction::newShelf, Qt::Key_N, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_TRUE(pane.problem().isEmpty());
    EXPECT_EQ(model->settings().shortcuts.size(), 2);
}

TEST_F(KeyboardPaneTest, BackspaceClearsOnlyThatActionAndStyleLeavesShortcutsAlone)
{
    record(KeyboardAction::newShelf, Qt::Key_N, Qt::ControlModifier | Qt::AltModifier);
    record(KeyboardAction::captureArea, Qt::Key_F5);
    record(KeyboardAction::newShelf, Qt::Key_Backspace, Qt::ControlModifier);
    EXPECT_FALSE(model->settings().shortcuts.contains("newShelf"));
    EXPECT_TRUE(model->settings().shortcuts.contains("captureArea"));
    EXPECT_EQ(pane.recorder(KeyboardAction::newShelf)->text(), "Record Shortcut");
    // Clearing what is not set changes nothing.
    const AppSettings before = model->settings();
    record(KeyboardAction::newShelf, Qt::Key_Backspace);
    // The whole settings are compared, not only the map, so no other field may change either.
    EXPECT_EQ(model->settings(), before);
}

TEST_F(KeyboardPaneTest, GoToShelfRowsNameTheOpenShelves)
{
    ShelfLibrary library = model->library();
    // The position in open decides the number: Work becomes shelf 1, Photos shelf 2, and shelf 3,
    // with nothing behind it, keeps its plain title.
    for (const char *name : {"Work", "Photos"}) {
        Shelf shelf;
        shelf.id = QUuid::createUuid();
        shelf.customName = QString::fromLatin1(name);
        library.open.append(shelf);
    }
    // The pane is already open, so its labels must follow this change at once.
    model->setLibrary(library);
    EXPECT_EQ(pane.rowLabel(KeyboardAction::shelf1)->text(), "Go to Shelf 1 (Work)");
    EXPECT_EQ(pane.rowLabel(KeyboardAction::shelf2)->text(), "Go to Shelf 2 (Photos)");
    EXPECT_EQ(pane.rowLabel(KeyboardAction::shelf3)->text(), "Go to Shelf 3");
    EXPECT_EQ(pane.rowLabel(KeyboardAction::newShelf)->text(), KeyboardAction(KeyboardAction::newShelf).title());
}

} // namespace
