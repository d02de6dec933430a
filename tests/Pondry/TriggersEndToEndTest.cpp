// The global shortcuts, the drag triggers, drops onto shelves and drags out of them, with the
// real pondry program under the test's X server and session bus, driven by xdotool and our
// drag helper.

#include "support/RunningPondry.h"
#include "support/XDoTool.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>
#include <QUrl>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace {

using pondry::test::RunningPondry;
using pondry::test::xdotool;

// Generous: an xdotool killed half-way through a drag leaves the button down for the tests
// after this one.
QString xdo(const QStringList &arguments)
{
    return xdotool(arguments, 60000);
}

// Ctrl+Alt+N as the settings store it: N is key 45, Ctrl 0x400 and Alt 0x800.
constexpr const char *settingsWithShortcut =
    R"({"askedLaunchAtLogin": true, "hasSeenQuickStart": true,
        "shortcuts": {"newShelf": {"keyCode": 45, "modifiers": 3072}}})";

class TriggersEndToEndTest : public ::testing::Test
{
protected:
    QStringList shelfWindowIDs() const { return m_pondry.shelfWindows(); }
    int shelfWindows() const { return int(shelfWindowIDs().size()); }

    // The centre of a window, in root coordinates.
    static QPoint centreOf(const QString &window)
    {
        const QRect g = pondry::test::geometryOf(window);
        return g.topLeft() + QPoint(g.width() / 2, g.height() / 2);
    }

    QString savedShelves() const { return QString::fromUtf8(m_pondry.read("data/shelves.json")); }
    // The files on the open shelves as "shelves.json" has them.
    QStringList savedPaths() const
    {
        QStringList paths;
        const QJsonArray open = QJsonDocument::fromJson(savedShelves().toUtf8()).object().value("open").toArray();
        for (const QJsonValue &shelf : open) {
            for (const QJsonValue &item : shelf.toObject().value("items").toArray())
                paths.append(QUrl(item.toObject().value("url").toString()).toLocalFile());
        }
        return paths;
    }

    // Waits for a line of the helper's output that contains `text`; the output read so far.
    static QString waitForOutput(QProcess &helper, const char *text, QString *seen)
    {
        (void)QTest::qWaitFor([&] {
            *seen += QString::fromUtf8(helper.readAllStandardOutput());
            return seen->contains(QLatin1String(text));
        }, 10000);
        return *seen;
    }

    // Waits for the count, then a little longer so that a shelf too many would show.
    int settledShelfWindows(int expected) const
    {
        (void)QTest::qWaitFor([&] { return shelfWindows() >= expected; }, 10000);
        QTest::qWait(500);
        return shelfWindows();
    }

    int openShelvesSaved() const { return int(m_pondry.library().value("open").toArray().size()); }

    RunningPondry m_pondry{settingsWithShortcut};
};

TEST_F(TriggersEndToEndTest, TheGlobalShortcutOpensOneShelfPerPressAlsoWhenHeld)
{
    ASSERT_TRUE(m_pondry.start());
    xdo({"key", "ctrl+alt+n"});
    EXPECT_EQ(settledShelfWindows(1), 1);
    // Held past the auto-repeat delay: still one press.
    xdo({"keydown", "ctrl+alt+n", "sleep", "1.2", "keyup", "ctrl+alt+n"});
    EXPECT_EQ(settledShelfWindows(2), 2);
    ASSERT_TRUE(m_pondry.quit());
    EXPECT_EQ(openShelvesSaved(), 2);
}

// Alt's release can reach another window than the shelf that saw its press: the key grab of our
// own shortcut, the window manager switching windows (Alt+Tab), or another window given the
// focus while Alt is down. Back on the shelf without Alt, a plain click where Alt's bar of
// recent actions showed must not run Copy and replace the clipboard.
TEST_F(TriggersEndToEndTest, AnAltReleaseTheShelfNeverSawLeavesNoAltHeldOnIt)
{
    m_pondry.writeSettings(R"({"askedLaunchAtLogin": true, "hasSeenQuickStart": true, "recentActions": ["copy"],
                               "shortcuts": {"newShelf": {"keyCode": 45, "modifiers": 3072}}})");
    ASSERT_TRUE(m_pondry.start());
    QStringList files;
    for (const char *name : {"a.txt", "b.txt", "c.txt", "d.txt"})
        files.append(m_pondry.write(QStringLiteral("files/") + name, "content"));
    xdo({"mousemove", "900", "500"});
    ASSERT_EQ(m_pondry.pondry(QStringList{"--put-files-on-shelf"} + files).exitCode, 0);
    ASSERT_EQ(settledShelfWindows(1), 1);
    const QString shelf = shelfWindowIDs().first();

    // Another program's window, for the window manager and xdotool to give the focus to.
    QProcess other;
    other.start(QStringLiteral("xmessage"), {"-title", "Another program", "-geometry", "+60+60", "another program"});
    QString otherWindow;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        otherWindow = xdo({"search", "--onlyvisible", "--name", "^Another program$"}).trimmed();
        return !otherWindow.isEmpty() && !otherWindow.contains(u'\n');
    }, 10000));

    struct Way
    {
        const char *what;
        QList<QStringList> keys; // xdotool command lines, run with the shelf focused and the pointer away
    };
    const Way ways[] = {
        {"our own shortcut's key grab",
         {{"keydown", "ctrl", "keydown", "alt", "keydown", "n", "keyup", "alt", "keyup", "ctrl", "keyup", "n"}}},
        {"the window manager's Alt+Tab", {{"keydown", "alt", "sleep", "0.2", "key", "Tab", "sleep", "0.3", "keyup", "alt"}}},
        {"another window activated while Alt is down",
         {{"keydown", "alt", "sleep", "0.2"}, {"windowactivate", "--sync", otherWindow}, {"sleep", "0.2", "keyup", "alt"}}},
    };
    const auto clipboard = [] { return pondry::test::runProgram("xclip", {"-o", "-selection", "clipboard"}).trimmed(); };
    // A plain click on the shelf's background, which gives it the keyboard.
    const auto clickShelf = [&] {
        const QRect g = pondry::test::geometryOf(shelf);
        xdo({"mousemove", QString::number(g.left() + 14), QString::number(g.center().y()), "click", "1"});
        return QTest::qWaitFor([&] { return xdo({"getactivewindow"}).trimmed() == shelf; }, 5000);
    };
    for (const Way &way : ways) {
        SCOPED_TRACE(way.what);
        pondry::test::runProgram("sh", {"-c", "printf 'nothing yet' | xclip -selection clipboard"});
        ASSERT_TRUE(QTest::qWaitFor([&] { return clipboard() == "nothing yet"; }, 5000));

        // Each way starts with the shelf having seen Alt go down and up.
        ASSERT_TRUE(clickShelf());
        xdo({"key", "alt"});
        xdo({"mousemove", "150", "700"});
        for (const QStringList &line : way.keys)
            xdo(line);
        QTest::qWait(500);
        // Back on the shelf with a plain click on its background, then a plain click where the
        // bar's one button (Copy) shows while Alt is held.
        ASSERT_TRUE(clickShelf());
        QTest::qWait(300);
        const QRect g = pondry::test::geometryOf(shelf);
        xdo({"mousemove", QString::number(g.center().x() - 2), QString::number(g.bottom() - 36), "click", "1"});
        QTest::qWait(800);
        EXPECT_EQ(clipboard().toStdString(), "nothing yet") << "a click without Alt ran Copy";
    }
    other.kill();
    other.waitForFinished(5000);
    ASSERT_TRUE(m_pondry.quit());
}

TEST_F(TriggersEndToEndTest, AShortcutAnotherProgramHoldsIsReportedAndLeftToIt)
{
    // The other program: a connection of this test that grabs Ctrl+Alt+N first.
    xcb_connection_t *other = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(other));
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
    xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(other);
    xcb_keycode_t *codes = xcb_key_symbols_get_keycode(symbols, 0x6e); // n
    ASSERT_TRUE(codes);
    xcb_generic_error_t *error = xcb_request_check(
        other, xcb_grab_key_checked(other, 1, root, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1, codes[0],
                                    XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    std::free(codes);
    xcb_key_symbols_free(symbols);
    ASSERT_FALSE(error);

    ASSERT_TRUE(m_pondry.start());
    xdo({"key", "ctrl+alt+n"});
    EXPECT_EQ(settledShelfWindows(1), 0);
    ASSERT_TRUE(m_pondry.quit());
    xcb_disconnect(other);
    EXPECT_TRUE(QString::fromUtf8(m_pondry.process()->readAllStandardError())
                    .contains("Pondry: could not register shortcut Ctrl+Alt+N for newShelf (in use by another app?)"));
}

// During a drag from another program, each gesture opens one shelf under the pointer.
TEST_F(TriggersEndToEndTest, AGestureDuringAnotherProgramsDragOpensOneShelf)
{
    struct Case
    {
        const char *what;
        const char *settings;
        QStringList gesture; // one xdotool command line, run while the button is down
    };
    QStringList shake;
    for (int stroke = 0; stroke < 8; ++stroke) {
        for (int step = 0; step < 5; ++step)
            shake << "mousemove_relative" << "--" << (stroke % 2 ? "-20" : "20") << "0" << "sleep" << "0.02";
    }
    const Case cases[] = {
        {"shake", R"({"askedLaunchAtLogin": true, "hasSeenQuickStart": true})", shake},
        {"held Alt",
         R"({"askedLaunchAtLogin": true, "hasSeenQuickStart": true, "shakeEnabled": false,
             "modifierActivation": true, "modifierKey": "option"})",
         {"keydown", "alt", "sleep", "0.3", "keyup", "alt"}},
        {"right edge",
         R"({"askedLaunchAtLogin": true, "hasSeenQuickStart": true, "shakeEnabled": false,
             "edgeTriggerEnabled": true, "edgeTriggerEdge": "right"})",
         {"mousemove", "1919", "500", "sleep", "0.2", "mousemove", "1919", "520", "sleep", "0.3",
          "mousemove", "1919", "540", "sleep", "0.3"}},
    };
    const QString first = m_pondry.path("one.txt");
    const QString second = m_pondry.path("two.txt");
    for (const QString &path : {first, second}) {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write("content");
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        m_pondry.writeSettings(c.settings);
        QFile::remove(m_pondry.path("data/shelves.json"));
        ASSERT_TRUE(m_pondry.start());

        QProcess helper;
        helper.start(QStringLiteral(PONDRY_DRAG_HELPER), {first, second});
        ASSERT_TRUE(helper.waitForReadyRead(10000));
        // Its window is mapped after it says ready.
        xdo({"search", "--sync", "--onlyvisible", "--name", "^drag-helper$"});
        xdo({"mousemove", "350", "350", "mousedown", "1", "sleep", "0.1", "mousemove_relative", "--", "15",
                        "0", "sleep", "0.1", "mousemove_relative", "--", "-15", "0", "sleep", "0.3"});
        xdo(c.gesture);
        EXPECT_EQ(settledShelfWindows(1), 1);
        // Let go somewhere that takes no drop.
        xdo({"mousemove", "100", "900", "sleep", "0.1", "mouseup", "1"});
        helper.kill();
        helper.waitForFinished(5000);
        ASSERT_TRUE(m_pondry.quit());
        EXPECT_EQ(openShelvesSaved(), 1);
    }
}

// The road of a drop: a shake during another program's drag brings a shelf under the pointer,
// and letting go there puts the dragged files on it and into "shelves.json".
TEST_F(TriggersEndToEndTest, FilesDroppedOnTheShelfAShakeBroughtLandInTheLibrary)
{
    QStringList shake;
    for (int stroke = 0; stroke < 8; ++stroke) {
        for (int step = 0; step < 5; ++step)
            shake << "mousemove_relative" << "--" << (stroke % 2 ? "-20" : "20") << "0" << "sleep" << "0.02";
    }
    QStringList paths;
    for (const char *name : {"one.txt", "two.txt"}) {
        paths.append(m_pondry.path(QString::fromLatin1(name)));
        QFile f(paths.constLast());
        f.open(QIODevice::WriteOnly);
        f.write("content");
    }
    const QList<QStringList> drags{{paths.at(0)}, paths};
    for (const QStringList &dragged : drags) {
        SCOPED_TRACE(dragged.size());
        QFile::remove(m_pondry.path("data/shelves.json"));
        ASSERT_TRUE(m_pondry.start());
        QProcess helper;
        helper.start(QStringLiteral(PONDRY_DRAG_HELPER), dragged);
        ASSERT_TRUE(helper.waitForReadyRead(10000));
        // Its window is mapped after it says ready.
        xdo({"search", "--sync", "--onlyvisible", "--name", "^drag-helper$"});
        xdo({"mousemove", "350", "350", "mousedown", "1", "sleep", "0.1", "mousemove_relative", "--", "15",
                        "0", "sleep", "0.1", "mousemove_relative", "--", "-15", "0", "sleep", "0.3"});
        xdo(shake);
        ASSERT_EQ(settledShelfWindows(1), 1);
        // A small move over the new shelf, then the drop.
        xdo({"mousemove_relative", "--", "3", "3", "sleep", "0.3", "mousemove_relative", "--", "-3", "-3",
                        "sleep", "0.3", "mouseup", "1"});
        QString output;
        EXPECT_TRUE(waitForOutput(helper, "drag ended", &output).contains("drag ended: 1")) << qPrintable(output);
        const bool saved = QTest::qWaitFor([&] {
            const QStringList library = savedPaths();
            return std::all_of(dragged.cbegin(), dragged.cend(), [&](const QString &path) { return library.contains(path); });
        }, 10000);
        helper.kill();
        helper.waitForFinished(5000);
        ASSERT_TRUE(m_pondry.quit());
        EXPECT_TRUE(saved) << qPrintable(savedShelves());
        EXPECT_EQ(openShelvesSaved(), 1);
    }
}

// Dragging an item out of a shelf into another program: the item leaves the shelf when that
// program answers move (and moves the file), and stays when it answers copy.
TEST_F(TriggersEndToEndTest, AnItemDraggedOutLeavesTheShelfOnlyWhenMoved)
{
    const QString received = m_pondry.path("received");
    QDir().mkpath(received);
    for (const char *answer : {"copy", "move"}) {
        SCOPED_TRACE(answer);
        const QString path = m_pondry.path(QStringLiteral("out-%1.txt").arg(QLatin1String(answer)));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write("content");
        f.close();
        QFile::remove(m_pondry.path("data/shelves.json"));
        ASSERT_TRUE(m_pondry.start());
        // New shelves open at the pointer: well away from the target.
        xdo({"mousemove", "350", "350"});
        QProcess put;
        put.setProcessEnvironment(m_pondry.environment());
        put.start(QStringLiteral(PONDRY_EXECUTABLE), {QStringLiteral("--put-files-on-shelf"), path});
        put.waitForFinished(30000);
        ASSERT_EQ(settledShelfWindows(1), 1);
        const QPoint shelf = centreOf(shelfWindowIDs().constFirst());

        QProcess target;
        target.start(QStringLiteral(PONDRY_DRAG_HELPER), {QStringLiteral("--target"), QLatin1String(answer), received});
        ASSERT_TRUE(target.waitForReadyRead(10000));
        xdo({"search", "--sync", "--onlyvisible", "--name", "^drop-helper$"});
        QStringList drag{"mousemove", QString::number(shelf.x()), QString::number(shelf.y()), "sleep", "0.2",
                         "mousedown", "1", "sleep", "0.1"};
        for (int step = 1; step <= 10; ++step) {
            const QPoint at = shelf + (QPoint(1050, 350) - shelf) * step / 10;
            drag << "mousemove" << QString::number(at.x()) << QString::number(at.y()) << "sleep" << "0.05";
        }
        drag << "sleep" << "0.3" << "mouseup" << "1";
        xdo(drag);
        QString output;
        const bool moved = QLatin1String(answer) == QLatin1String("move");
        // The target got the file's address, read from us after the drop, whatever the answer.
        const QString dropped = QStringLiteral("dropped: %1 1").arg(int(moved ? Qt::MoveAction : Qt::CopyAction));
        EXPECT_TRUE(waitForOutput(target, "dropped", &output).contains(dropped)) << qPrintable(output);

        if (moved)
            EXPECT_TRUE(QTest::qWaitFor([&] { return !savedPaths().contains(path); }, 10000));
        else
            QTest::qWait(1500); // a removal would be saved by now
        target.kill();
        target.waitForFinished(5000);
        ASSERT_TRUE(m_pondry.quit());
        EXPECT_EQ(savedPaths().contains(path), !moved) << qPrintable(savedShelves());
        EXPECT_EQ(QFile::exists(QDir(received).filePath(QFileInfo(path).fileName())), moved) << qPrintable(output);
    }
}

} // namespace
