// The global shortcuts of the real pondry program under the test's X server and session bus,
// pressed with xdotool.

#include "Shell/SingleInstance.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

using namespace pondry;

QString run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Ctrl+Alt+N as the settings store it: N is key 45, Ctrl 0x400 and Alt 0x800.
constexpr const char *settingsWithShortcut =
    R"({"askedLaunchAtLogin": true, "hasSeenQuickStart": true,
        "shortcuts": {"newShelf": {"keyCode": 45, "modifiers": 3072}}})";

class TriggersEndToEndTest : public ::testing::Test
{
protected:
    TriggersEndToEndTest()
    {
        QDir(m_root.path()).mkpath(QStringLiteral("data"));
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert("PONDRY_DATA_DIR", m_root.filePath("data"));
        m_env.insert("PONDRY_ALERT_LOG", m_root.filePath("alerts.jsonl"));
        m_env.remove("QT_QPA_PLATFORM");
        QFile settings(m_root.filePath("data/settings.json"));
        settings.open(QIODevice::WriteOnly);
        settings.write(settingsWithShortcut);
    }

    ~TriggersEndToEndTest() override
    {
        if (m_running && m_running->state() != QProcess::NotRunning) {
            m_running->kill();
            m_running->waitForFinished(5000);
        }
    }

    static bool nameOwned()
    {
        return QDBusConnection::sessionBus().interface()->isServiceRegistered(SingleInstance::serviceName).value();
    }

    void start()
    {
        ASSERT_FALSE(nameOwned()) << "another Pondry owns the name";
        m_running = std::make_unique<QProcess>();
        m_running->setProcessEnvironment(m_env);
        m_running->start(QStringLiteral(PONDRY_EXECUTABLE), {});
        ASSERT_TRUE(m_running->waitForStarted());
        ASSERT_TRUE(QTest::qWaitFor([] { return nameOwned(); }, 15000));
        // Requests wait for the launch, whose hooks register the shortcuts: an answer means both
        // are done.
        QProcess ping;
        ping.setProcessEnvironment(m_env);
        ping.start(QStringLiteral(PONDRY_EXECUTABLE), {QStringLiteral("pondry://nothing-here")});
        ping.waitForFinished(30000);
    }

    void quit()
    {
        QProcess quit;
        quit.setProcessEnvironment(m_env);
        quit.start(QStringLiteral(PONDRY_EXECUTABLE), {QStringLiteral("--quit")});
        quit.waitForFinished(30000);
        ASSERT_TRUE(m_running->waitForFinished(15000));
    }

    int shelfWindows() const
    {
        const QString pid = QString::number(m_running->processId());
        int panels = 0;
        for (const QString &w : run("xdotool", {"search", "--onlyvisible", "--pid", pid}).split('\n', Qt::SkipEmptyParts)) {
            if (run("xprop", {"-id", w, "_NET_WM_WINDOW_TYPE"}).contains("_NET_WM_WINDOW_TYPE_UTILITY"))
                ++panels;
        }
        return panels;
    }

    // Waits for the count, then a little longer so that a shelf too many would show.
    int settledShelfWindows(int expected) const
    {
        (void)QTest::qWaitFor([&] { return shelfWindows() >= expected; }, 10000);
        QTest::qWait(500);
        return shelfWindows();
    }

    int openShelvesSaved() const
    {
        QFile f(m_root.filePath("data/shelves.json"));
        f.open(QIODevice::ReadOnly);
        return int(QJsonDocument::fromJson(f.readAll()).object().value("open").toArray().size());
    }

    QTemporaryDir m_root;
    QProcessEnvironment m_env;
    std::unique_ptr<QProcess> m_running;
};

TEST_F(TriggersEndToEndTest, TheGlobalShortcutOpensOneShelfPerPressAlsoWhenHeld)
{
    start();
    run("xdotool", {"key", "ctrl+alt+n"});
    EXPECT_EQ(settledShelfWindows(1), 1);
    // Held past the auto-repeat delay: still one press.
    run("xdotool", {"keydown", "ctrl+alt+n", "sleep", "1.2", "keyup", "ctrl+alt+n"});
    EXPECT_EQ(settledShelfWindows(2), 2);
    quit();
    EXPECT_EQ(openShelvesSaved(), 2);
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

    start();
    run("xdotool", {"key", "ctrl+alt+n"});
    EXPECT_EQ(settledShelfWindows(1), 0);
    quit();
    xcb_disconnect(other);
    EXPECT_TRUE(QString::fromUtf8(m_running->readAllStandardError())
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
    const QString first = m_root.filePath("one.txt");
    const QString second = m_root.filePath("two.txt");
    for (const QString &path : {first, second}) {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write("content");
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QFile settings(m_root.filePath("data/settings.json"));
        settings.open(QIODevice::WriteOnly | QIODevice::Truncate);
        settings.write(c.settings);
        settings.close();
        QFile::remove(m_root.filePath("data/shelves.json"));
        start();

        QProcess helper;
        helper.start(QStringLiteral(PONDRY_DRAG_HELPER), {first, second});
        ASSERT_TRUE(helper.waitForReadyRead(10000));
        QTest::qWait(500);
        run("xdotool", {"mousemove", "350", "350", "mousedown", "1", "sleep", "0.1", "mousemove_relative", "--", "15",
                        "0", "sleep", "0.1", "mousemove_relative", "--", "-15", "0", "sleep", "0.3"});
        run("xdotool", c.gesture);
        EXPECT_EQ(settledShelfWindows(1), 1);
        // Let go somewhere that takes no drop.
        run("xdotool", {"mousemove", "100", "900", "sleep", "0.1", "mouseup", "1"});
        helper.kill();
        helper.waitForFinished(5000);
        quit();
        EXPECT_EQ(openShelvesSaved(), 1);
    }
}

} // namespace
