// Quick actions inside the real pondry program under the test's X server and session bus,
// chosen from a shelf's item menu with the keyboard as a user would.

#include "support/RunningPondry.h"
#include "support/TrayHost.h"
#include "support/XDoTool.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QRect>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

using pondry::test::RunningPondry;
using pondry::test::TrayHost;
using pondry::test::geometryOf;
using pondry::test::xdotool;

class ActionsEndToEndTest : public ::testing::Test
{
protected:
    explicit ActionsEndToEndTest(const QByteArray &settings = R"({"askedLaunchAtLogin": true, "hasSeenQuickStart": true,
        "lastSeenVersion": "1.0", "favoriteActions": ["shelf.move-new"]})")
        : m_pondry(settings)
    {}

    QString shelfWith(const QStringList &files) { return m_pondry.newShelfWithKeyboard(files); }

    // The item menu's first entry is the first favourite.
    void chooseFirstMenuEntry() { m_pondry.chooseFirstMenuEntry(); }

    // A desktop with a tray, as the user's: without one the program says so once its grace
    // period is over, which a slow run reaches before the test ends.
    TrayHost m_tray;
    RunningPondry m_pondry;
};

// Split onto New Shelf once left the item on a shelf without a window, and said the shelf
// could not be reopened.
TEST_F(ActionsEndToEndTest, SplitOntoNewShelfShowsANewShelfHoldingTheItem)
{
    ASSERT_TRUE(m_tray.started());
    ASSERT_TRUE(m_pondry.start());
    const QString a = m_pondry.write("files/a.txt", "a");
    // A new shelf opens at the pointer, wherever an earlier test left it: here, with room for
    // the new shelf on its right.
    xdotool({"mousemove", "700", "500"});
    const QString source = shelfWith({a});
    ASSERT_FALSE(source.isEmpty());
    // The source's frame when the new shelf is placed: emptied by the split, the source changes
    // its size on its own time afterwards. On a busy machine the source may still be taking its
    // place when it has the keyboard: it is measured once it has stayed put for a few reads.
    QRect from;
    int stillReads = 0;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QRect now = geometryOf(source);
            stillReads = now == from ? stillReads + 1 : 0;
            from = now;
            QTest::qWait(50);
            return stillReads >= 5;
        },
        15000))
        << "the source shelf kept moving";
    ASSERT_NO_FATAL_FAILURE(chooseFirstMenuEntry());

    QString made;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const QString &w : m_pondry.shelfWindows()) {
                if (w != source)
                    made = w;
            }
            return !made.isEmpty();
        },
        10000))
        << "the new shelf did not show";
    // Beside the source: centred 120 to the right of its right edge, on its middle.
    const QRect to = geometryOf(made);
    EXPECT_NEAR(to.center().x(), from.right() + 120, 40);
    EXPECT_NEAR(to.center().y(), from.center().y(), 40);
    for (const QJsonObject &alert : m_pondry.alerts())
        ADD_FAILURE() << "alert: " << alert[QStringLiteral("message")].toString().toStdString();

    // The item is on exactly one shelf, the new one, after the program wrote its library.
    ASSERT_TRUE(m_pondry.quit());
    int holding = 0;
    for (const QJsonValue &shelf : m_pondry.library()[QStringLiteral("open")].toArray()) {
        for (const QJsonValue &item : shelf[QStringLiteral("items")].toArray())
            holding += QUrl(item[QStringLiteral("url")].toString()).toLocalFile() == a;
    }
    EXPECT_EQ(holding, 1);
    EXPECT_EQ(m_pondry.library()[QStringLiteral("open")].toArray().size(), 2);
}

} // namespace
