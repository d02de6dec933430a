// Groups on a shelf of the real pondry program under the test's X server (with openbox) and
// session bus: items of the shelf dragged onto one of its groups with the real pointer.

#include "support/RunningPondry.h"
#include "support/XDoTool.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QRect>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

using pondry::test::RunningPondry;
using pondry::test::geometryOf;
using pondry::test::runProgram;
using pondry::test::xdotool;

class ShelfGroupsEndToEndTest : public ::testing::Test
{
protected:
    // Generous: an xdotool killed half-way through a drag leaves the button down for the tests
    // after this one.
    static QString xdo(const QStringList &arguments) { return xdotool(arguments, 60000); }

    static QStringList moveTo(const QPoint &at) { return {"mousemove", QString::number(at.x()), QString::number(at.y())}; }

    static void click(const QPoint &at, const QString &modifier = {})
    {
        QStringList line = moveTo(at) << "sleep" << "0.1";
        if (!modifier.isEmpty())
            line << "keydown" << modifier;
        line << "click" << "1";
        if (!modifier.isEmpty())
            line << "keyup" << modifier;
        xdo(line);
        // Not a double click with the next one.
        QTest::qWait(600);
    }

    // A picture of the window for whoever looks at the run, kept when PONDRY_E2E_FRAMES names a
    // folder.
    static void keepFrame(const QString &window, const QString &name)
    {
        const QString folder = qEnvironmentVariable("PONDRY_E2E_FRAMES");
        if (!folder.isEmpty())
            runProgram(QStringLiteral("import"), {"-window", window, folder + u'/' + name + QStringLiteral(".png")});
    }

    // The group of each item of the one open shelf as "shelves.json" has it: file name → group
    // id ("" for none).
    QMap<QString, QString> savedGroups() const
    {
        QMap<QString, QString> groups;
        const QJsonArray open = m_pondry.library().value("open").toArray();
        for (const QJsonValue &item : open.at(0).toObject().value("items").toArray()) {
            const QJsonObject object = item.toObject();
            groups.insert(QUrl(object.value("url").toString()).fileName(), object.value("groupID").toString());
        }
        return groups;
    }

    static std::string described(const QMap<QString, QString> &groups)
    {
        QStringList lines;
        for (auto it = groups.cbegin(); it != groups.cend(); ++it)
            lines.append(it.key() + u'=' + it.value());
        return lines.join(u' ').toStdString();
    }

    RunningPondry m_pondry{R"({"askedLaunchAtLogin": true, "hasSeenQuickStart": true, "lastSeenVersion": ")"
                           PONDRY_VERSION_FOR_TESTS R"("})"};
};

// Items dragged from the shelf went to the shelf instead: once the shelf had lit up under the
// drag, its quick-action trigger covered the whole panel and took every later position, so the
// group below never saw the drag and the drop was refused as the shelf's own.
TEST_F(ShelfGroupsEndToEndTest, AnItemDraggedOntoAGroupOfItsOwnShelfJoinsIt)
{
    struct Layout
    {
        const char *name;
        // Where things are in the detail view of a 440×480 shelf, from its top left: the layout's
        // button, the first two items, and, once these two are grouped, the group's middle and
        // the third item, which comes next.
        QPoint button, first, second, group, third;
    };
    const Layout layouts[] = {
        {"grid", {366, 43}, {77, 122}, {220, 122}, {77, 122}, {220, 122}},
        {"list", {390, 43}, {160, 84}, {160, 124}, {220, 84}, {160, 124}},
    };
    for (const Layout &layout : layouts) {
        SCOPED_TRACE(layout.name);
        QFile::remove(m_pondry.dataPath(QStringLiteral("shelves.json")));
        ASSERT_TRUE(m_pondry.start());
        QStringList files;
        for (const char *name : {"a.txt", "b.txt", "c.txt", "d.txt"})
            files.append(m_pondry.write(QStringLiteral("files/%1/%2").arg(layout.name, name), "content"));
        xdo(moveTo({700, 400}));
        ASSERT_EQ(m_pondry.pondry(QStringList{"--put-files-on-shelf", "--new-shelf"} + files).exitCode, 0);
        QStringList windows;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (windows = m_pondry.shelfWindows()).size() == 1; }, 10000));
        const QString shelf = windows.first();

        // The pile opens the detail view, in the layout of this round.
        click(geometryOf(shelf).center());
        ASSERT_TRUE(QTest::qWaitFor([&] { return geometryOf(shelf).size() == QSize(440, 480); }, 5000));
        const QPoint origin = geometryOf(shelf).topLeft();
        click(origin + layout.button);

        // Two items grouped with Ctrl+G.
        click(origin + layout.first);
        click(origin + layout.second, QStringLiteral("ctrl"));
        xdo({"key", "ctrl+g"});
        QString group;
        ASSERT_TRUE(QTest::qWaitFor([&] { return !(group = savedGroups().value("a.txt")).isEmpty(); }, 5000))
            << described(savedGroups());
        EXPECT_EQ(savedGroups().value("b.txt"), group);
        QTest::qWait(500);
        keepFrame(shelf, QStringLiteral("group-drop-%1-grouped").arg(layout.name));

        // The third item, dragged in small steps onto the group, rests there for less than the
        // group takes to spring open, and is let go.
        const QPoint from = origin + layout.third, to = origin + layout.group;
        QStringList drag = moveTo(from) << "sleep" << "0.2" << "mousedown" << "1" << "sleep" << "0.1";
        for (int step = 1; step <= 12; ++step)
            drag << moveTo(from + (to - from) * step / 12) << "sleep" << "0.03";
        xdo(drag);
        // The targeted look, taken while the drag goes on: the group opens if the rest before
        // letting go grows too long. Off the group and back on, the rest starts again.
        QProcess frame;
        if (const QString folder = qEnvironmentVariable("PONDRY_E2E_FRAMES"); !folder.isEmpty()) {
            frame.start(QStringLiteral("import"),
                        {"-window", shelf, QStringLiteral("%1/group-drop-%2-targeted.png").arg(folder, layout.name)});
            QTest::qWait(250);
            xdo(moveTo(from) << "sleep" << "0.1" << moveTo(to));
        }
        xdo(QStringList{"sleep", "0.4", "mouseup", "1"});
        frame.waitForFinished(10000);

        EXPECT_TRUE(QTest::qWaitFor([&] { return savedGroups().value("c.txt") == group; }, 5000))
            << described(savedGroups());
        ASSERT_TRUE(m_pondry.quit());
        // The item joined the group, the group kept its members, and nothing else moved.
        const QMap<QString, QString> groups = savedGroups();
        EXPECT_EQ(groups, (QMap<QString, QString>{{"a.txt", group}, {"b.txt", group}, {"c.txt", group}, {"d.txt", ""}}))
            << described(groups);
    }
}

} // namespace
