// The settings window of the real pondry program: opened by URL, walked with the keyboard, and
// a shortcut recorded with xdotool, each test with its own data, config and bus name.

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

const QString busName = QStringLiteral("org.pondry.Pondry");

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(15000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

void xdotool(const QStringList &arguments)
{
    run(QStringLiteral("xdotool"), arguments);
}

class SettingsWindowEndToEndTest : public ::testing::Test
{
protected:
    SettingsWindowEndToEndTest()
    {
        for (const char *dir : {"data", "config", "xdg-data"})
            QDir(m_root.path()).mkpath(QString::fromLatin1(dir));
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert("PONDRY_DATA_DIR", data({}));
        m_env.insert("XDG_CONFIG_HOME", m_root.filePath("config"));
        m_env.insert("XDG_DATA_HOME", m_root.filePath("xdg-data"));
        m_env.insert("PONDRY_ALERT_LOG", m_root.filePath("alerts.jsonl"));
        m_env.remove("QT_QPA_PLATFORM");
        // A returning user: no first-run window or login question takes the focus.
        QFile settings(data("settings.json"));
        settings.open(QIODevice::WriteOnly);
        settings.write(R"({"hasSeenQuickStart": true, "askedLaunchAtLogin": true, "lastSeenVersion": "1.0"})");
    }

    ~SettingsWindowEndToEndTest() override
    {
        if (m_running && m_running->state() != QProcess::NotRunning) {
            m_running->kill();
            m_running->waitForFinished(5000);
        }
    }

    QString data(const QString &name) const { return QDir(m_root.filePath("data")).filePath(name); }

    static bool nameOwned()
    {
        return QDBusConnection::sessionBus().interface()->isServiceRegistered(busName).value();
    }

    void start()
    {
        ASSERT_FALSE(nameOwned()) << "another Pondry owns the name";
        m_running = std::make_unique<QProcess>();
        m_running->setProcessEnvironment(m_env);
        m_running->start(QStringLiteral(PONDRY_EXECUTABLE), {});
        ASSERT_TRUE(m_running->waitForStarted());
        ASSERT_TRUE(QTest::qWaitFor([] { return nameOwned(); }, 15000));
    }

    int pondry(const QStringList &arguments)
    {
        QProcess process;
        process.setProcessEnvironment(m_env);
        process.start(QStringLiteral(PONDRY_EXECUTABLE), arguments);
        process.waitForFinished(30000);
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    void quit()
    {
        EXPECT_EQ(pondry({"--quit"}), 0);
        EXPECT_TRUE(m_running->waitForFinished(15000));
    }

    // The settings window, opened by URL and given the focus.
    QString openSettings()
    {
        EXPECT_EQ(pondry({"pondry://settings"}), 0);
        QString window;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                window = run("xdotool", {"search", "--onlyvisible", "--name", "^Pondry Settings$"}).section(u'\n', 0, 0);
                return !window.isEmpty();
            },
            15000));
        xdotool({"windowactivate", "--sync", window});
        // The first sidebar row: General.
        xdotool({"mousemove", "--window", window, "60", "14", "click", "1"});
        return window;
    }

    void keys(const QString &key, int times = 1)
    {
        for (int i = 0; i < times; ++i)
            xdotool({"key", "--clearmodifiers", key});
    }

    QTemporaryDir m_root;
    QProcessEnvironment m_env;
    std::unique_ptr<QProcess> m_running;
};

TEST_F(SettingsWindowEndToEndTest, TheWindowOpensAtGeneralAndAdvancedIsItsLastSection)
{
    start();
    openSettings();
    // Advanced measures Pondry's folders, creating the missing ones: its folder of files from
    // other apps appears once the last row is selected.
    const QString promises = data("Promises");
    ASSERT_FALSE(QFileInfo::exists(promises));
    keys("End");
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(promises); }, 10000));
    quit();
}

TEST_F(SettingsWindowEndToEndTest, AShortcutRecordedInTheKeyboardPaneIsStored)
{
    start();
    openSettings();
    // Keyboard is the sixth section; its first recorder is "New Shelf".
    keys("Down", 5);
    keys("Tab");
    keys("space");
    xdotool({"key", "ctrl+alt+n"});
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const QJsonObject settings = QJsonDocument::fromJson(readFile(data("settings.json"))).object();
            return settings.value("shortcuts").toObject().value("newShelf").toObject()
                   == QJsonObject{{"keyCode", 45}, {"modifiers", 0xC00}};
        },
        10000))
        << readFile(data("settings.json")).constData();
    quit();
}

} // namespace
