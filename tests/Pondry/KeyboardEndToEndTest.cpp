// Shortcuts recorded in the settings window of the real pondry program under the test's X server
// and session bus, typed with xdotool: a recorded shortcut works at once, and a global shortcut
// pressed while a recorder records is recorded instead of run.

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

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace pondry;

QString run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// N is key 45, Ctrl 0x400 and Alt 0x800.
const QJsonObject ctrlAltN{{"keyCode", 45}, {"modifiers", 3072}};

class KeyboardEndToEndTest : public ::testing::Test
{
protected:
    KeyboardEndToEndTest()
    {
        QDir(m_root.path()).mkpath(QStringLiteral("data"));
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert("PONDRY_DATA_DIR", m_root.filePath("data"));
        m_env.insert("PONDRY_ALERT_LOG", m_root.filePath("alerts.jsonl"));
        m_env.remove("QT_QPA_PLATFORM");
    }

    ~KeyboardEndToEndTest() override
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

    void writeSettings(const QJsonObject &shortcuts)
    {
        QFile file(m_root.filePath("data/settings.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(QJsonObject{{"askedLaunchAtLogin", true},
                                             {"hasSeenQuickStart", true},
                                             {"lastSeenVersion", "1.0"},
                                             {"shortcuts", shortcuts}})
                       .toJson());
    }

    QJsonObject storedShortcuts() const
    {
        QFile file(m_root.filePath("data/settings.json"));
        return file.open(QIODevice::ReadOnly)
                   ? QJsonDocument::fromJson(file.readAll()).object().value("shortcuts").toObject()
                   : QJsonObject();
    }

    void start()
    {
        ASSERT_FALSE(nameOwned()) << "another Pondry owns the name";
        m_running = std::make_unique<QProcess>();
        m_running->setProcessEnvironment(m_env);
        m_running->start(QStringLiteral(PONDRY_EXECUTABLE), {});
        ASSERT_TRUE(m_running->waitForStarted());
        ASSERT_TRUE(QTest::qWaitFor([] { return nameOwned(); }, 15000));
        pondry(QStringLiteral("pondry://nothing-here"));
    }

    void pondry(const QString &argument)
    {
        QProcess process;
        process.setProcessEnvironment(m_env);
        process.start(QStringLiteral(PONDRY_EXECUTABLE), {argument});
        process.waitForFinished(30000);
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

    // Opens the settings window at a section, chosen by typing its title into the sidebar, and
    // moves the keyboard focus `tabs` controls into its pane.
    void openSection(const QString &title, int tabs)
    {
        pondry(QStringLiteral("pondry://settings"));
        const QString window = run("xdotool", {"search", "--sync", "--onlyvisible", "--name", "^Pondry Settings$"});
        ASSERT_FALSE(window.isEmpty());
        run("xdotool", {"windowactivate", "--sync", window});
        // A click on the first section puts the focus in the sidebar.
        run("xdotool", {"mousemove", "--window", window, "60", "24", "click", "1"});
        QTest::qWait(200);
        run("xdotool", {"type", "--delay", "20", title});
        QTest::qWait(300);
        for (int i = 0; i < tabs; ++i)
            run("xdotool", {"key", "Tab"});
        QTest::qWait(200);
    }

    QTemporaryDir m_root;
    QProcessEnvironment m_env;
    std::unique_ptr<QProcess> m_running;
};

TEST_F(KeyboardEndToEndTest, AShortcutRecordedInTheKeyboardPaneOpensAShelf)
{
    writeSettings({});
    start();
    openSection(QStringLiteral("Keyboard"), 1); // the first recorder: New Shelf
    run("xdotool", {"key", "space"});
    QTest::qWait(200);
    run("xdotool", {"key", "ctrl+alt+n"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return storedShortcuts().value("newShelf").toObject() == ctrlAltN; }, 5000))
        << QJsonDocument(storedShortcuts()).toJson().data();
    EXPECT_EQ(shelfWindows(), 0) << "the press that is recorded runs nothing";

    run("xdotool", {"key", "ctrl+alt+n"});
    EXPECT_EQ(settledShelfWindows(1), 1);
    quit();
}

TEST_F(KeyboardEndToEndTest, AGlobalShortcutPressedWhileRecordingIsRecordedNotRun)
{
    writeSettings({{"newShelf", ctrlAltN}});
    start();
    // The Screenshots pane stores what its recorders report unchecked, so the combination that
    // New Shelf holds shows up under Capture Part of the Screen.
    openSection(QStringLiteral("Scr"), 2); // the capture switch, then the first recorder
    run("xdotool", {"key", "space"});
    QTest::qWait(200);
    run("xdotool", {"key", "ctrl+alt+n"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return storedShortcuts().value("captureArea").toObject() == ctrlAltN; }, 5000))
        << QJsonDocument(storedShortcuts()).toJson().data();
    // A shelf would have shown by now: the recorded press took a moment longer to be stored.
    QTest::qWait(1000);
    EXPECT_EQ(shelfWindows(), 0) << "New Shelf did not run";
    EXPECT_EQ(storedShortcuts().value("newShelf").toObject(), ctrlAltN);
    quit();
}

} // namespace
