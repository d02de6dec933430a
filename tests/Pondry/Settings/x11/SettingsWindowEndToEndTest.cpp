// The settings window of the real pondry program: opened by URL, walked with the keyboard, and
// a shortcut recorded with xdotool, each test with its own data, config and bus name.

#include "support/RunningPondry.h"
#include "support/XDoTool.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using pondry::test::RunningPondry;
using pondry::test::xdotool;

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class SettingsWindowEndToEndTest : public ::testing::Test
{
protected:
    QString data(const QString &name) const { return m_pondry.dataPath(name); }

    int pondry(const QStringList &arguments) { return m_pondry.pondry(arguments).exitCode; }

    // The settings window, opened by URL and given the focus.
    QString openSettings()
    {
        EXPECT_EQ(pondry({"pondry://settings"}), 0);
        QString window;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                window = xdotool({"search", "--onlyvisible", "--name", "^Pondry Settings$"}, 15000).trimmed().section(u'\n', 0, 0);
                return !window.isEmpty();
            },
            15000));
        xdotool({"windowactivate", "--sync", window}, 15000);
        // The first sidebar row: General.
        xdotool({"mousemove", "--window", window, "60", "14", "click", "1"}, 15000);
        return window;
    }

    void keys(const QString &key, int times = 1)
    {
        for (int i = 0; i < times; ++i)
            xdotool({"key", "--clearmodifiers", key}, 15000);
    }

    // A returning user: no first-run window or login question takes the focus.
    RunningPondry m_pondry{R"({"hasSeenQuickStart": true, "askedLaunchAtLogin": true, "lastSeenVersion": "1.0"})"};
};

TEST_F(SettingsWindowEndToEndTest, TheWindowOpensAtGeneralAndAdvancedIsItsLastSection)
{
    ASSERT_TRUE(m_pondry.start());
    openSettings();
    // Advanced measures Pondry's folders, creating the missing ones: its folder of files from
    // other apps appears once the last row is selected.
    const QString promises = data("Promises");
    ASSERT_FALSE(QFileInfo::exists(promises));
    keys("End");
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(promises); }, 10000));
    ASSERT_TRUE(m_pondry.quit());
}

TEST_F(SettingsWindowEndToEndTest, AShortcutRecordedInTheKeyboardPaneIsStored)
{
    ASSERT_TRUE(m_pondry.start());
    openSettings();
    // Keyboard is the sixth section; its first recorder is "New Shelf".
    keys("Down", 5);
    keys("Tab");
    keys("space");
    xdotool({"key", "ctrl+alt+n"}, 15000);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const QJsonObject settings = QJsonDocument::fromJson(readFile(data("settings.json"))).object();
            return settings.value("shortcuts").toObject().value("newShelf").toObject()
                   == QJsonObject{{"keyCode", 45}, {"modifiers", 0xC00}};
        },
        10000))
        << readFile(data("settings.json")).constData();
    ASSERT_TRUE(m_pondry.quit());
}

} // namespace
