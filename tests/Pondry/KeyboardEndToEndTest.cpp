// Shortcuts recorded in the settings window of the real pondry program under the test's X server
// and session bus, typed with xdotool: a recorded shortcut works at once, and a global shortcut
// pressed while a recorder records is recorded instead of run.

#include "support/RunningPondry.h"
#include "support/XDoTool.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using pondry::test::RunningPondry;
using pondry::test::xdotool;

// N is key 45, Ctrl 0x400 and Alt 0x800.
const QJsonObject ctrlAltN{{"keyCode", 45}, {"modifiers", 3072}};

class KeyboardEndToEndTest : public ::testing::Test
{
protected:
    void writeSettings(const QJsonObject &shortcuts)
    {
        m_pondry.writeSettings(QJsonDocument(QJsonObject{{"askedLaunchAtLogin", true},
                                                         {"hasSeenQuickStart", true},
                                                         {"lastSeenVersion", "1.0"},
                                                         {"shortcuts", shortcuts}})
                                   .toJson());
    }

    QJsonObject storedShortcuts() const
    {
        return QJsonDocument::fromJson(m_pondry.read("data/settings.json")).object().value("shortcuts").toObject();
    }

    void pondry(const QString &argument) { m_pondry.pondry({argument}); }

    int shelfWindows() const { return int(m_pondry.shelfWindows().size()); }

    // Waits for the count, then a little longer so that a shelf too many would show.
    int settledShelfWindows(int expected) const
    {
        (void)QTest::qWaitFor([&] { return shelfWindows() >= expected; }, 10000);
        QTest::qWait(500);
        return shelfWindows();
    }

    // Opens the settings window at a section, chosen by typing its title into the sidebar, and
    // moves the keyboard focus `tabs` controls into its pane.
    void openSection(const QString &title, int tabs)
    {
        pondry(QStringLiteral("pondry://settings"));
        const QString window = xdotool({"search", "--sync", "--onlyvisible", "--name", "^Pondry Settings$"}).trimmed();
        ASSERT_FALSE(window.isEmpty());
        xdotool({"windowactivate", "--sync", window});
        // A click on the first section puts the focus in the sidebar.
        xdotool({"mousemove", "--window", window, "60", "24", "click", "1"});
        QTest::qWait(200);
        xdotool({"type", "--delay", "20", title});
        QTest::qWait(300);
        for (int i = 0; i < tabs; ++i)
            xdotool({"key", "Tab"});
        QTest::qWait(200);
    }

    // Each test writes its own settings before it starts the program.
    RunningPondry m_pondry{QByteArray()};
};

TEST_F(KeyboardEndToEndTest, AShortcutRecordedInTheKeyboardPaneOpensAShelf)
{
    writeSettings({});
    ASSERT_TRUE(m_pondry.start());
    openSection(QStringLiteral("Keyboard"), 1); // the first recorder: New Shelf
    xdotool({"key", "space"});
    QTest::qWait(200);
    xdotool({"key", "ctrl+alt+n"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return storedShortcuts().value("newShelf").toObject() == ctrlAltN; }, 5000))
        << QJsonDocument(storedShortcuts()).toJson().data();
    EXPECT_EQ(shelfWindows(), 0) << "the press that is recorded runs nothing";

    xdotool({"key", "ctrl+alt+n"});
    EXPECT_EQ(settledShelfWindows(1), 1);
    ASSERT_TRUE(m_pondry.quit());
}

TEST_F(KeyboardEndToEndTest, AGlobalShortcutPressedWhileRecordingIsRecordedNotRun)
{
    writeSettings({{"newShelf", ctrlAltN}});
    ASSERT_TRUE(m_pondry.start());
    // The Screenshots pane stores what its recorders report unchecked, so the combination that
    // New Shelf holds shows up under Capture Part of the Screen.
    openSection(QStringLiteral("Scr"), 2); // the capture switch, then the first recorder
    xdotool({"key", "space"});
    QTest::qWait(200);
    xdotool({"key", "ctrl+alt+n"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return storedShortcuts().value("captureArea").toObject() == ctrlAltN; }, 5000))
        << QJsonDocument(storedShortcuts()).toJson().data();
    // A shelf would have shown by now: the recorded press took a moment longer to be stored.
    QTest::qWait(1000);
    EXPECT_EQ(shelfWindows(), 0) << "New Shelf did not run";
    EXPECT_EQ(storedShortcuts().value("newShelf").toObject(), ctrlAltN);
    ASSERT_TRUE(m_pondry.quit());
}

// With new shelves set to take the keyboard, a shelf the user opens with a key press has it at
// once: it is shown with the time of that press, which the window manager's focus-stealing
// prevention lets through, and the next keys reach it, Ctrl+V pasting the clipboard onto it.
TEST_F(KeyboardEndToEndTest, ANewShelfSetToTakeTheKeyboardGetsTheNextKeys)
{
    m_pondry.writeSettings(QJsonDocument(QJsonObject{{"askedLaunchAtLogin", true},
                                                     {"hasSeenQuickStart", true},
                                                     {"lastSeenVersion", "1.0"},
                                                     {"shelfTakesFocus", true},
                                                     {"shortcuts", QJsonObject{{"newShelf", ctrlAltN}}}})
                               .toJson());
    ASSERT_TRUE(m_pondry.start());
    pondry::test::runProgram(QStringLiteral("sh"), {"-c", "printf 'typed onto the shelf' | xclip -selection clipboard"});
    xdotool({"mousemove", "600", "400"});

    xdotool({"key", "ctrl+alt+n"});
    QString shelf;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        shelf = m_pondry.shelfWindows().value(0);
        return !shelf.isEmpty();
    }, 10000)) << "no shelf showed";
    EXPECT_TRUE(QTest::qWaitFor([&] { return xdotool({"getactivewindow"}).trimmed() == shelf; }, 5000))
        << "the window manager did not give the shelf the keyboard";
    // No click and no activation by the test: the keys reach the shelf because it has them.
    xdotool({"key", "ctrl+v"});
    const auto items = [&] {
        return m_pondry.library().value("open").toArray().at(0).toObject().value("items").toArray();
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return items().size() == 1; }, 10000)) << "the paste never reached the shelf";
    ASSERT_TRUE(m_pondry.quit());
}

} // namespace
