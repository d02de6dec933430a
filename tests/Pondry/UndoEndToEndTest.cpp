// Taking items off a shelf of the real pondry program and putting them back, with the real keys
// and pointer under the test's X server (with openbox) and session bus: what the user did on the
// shelf before, drags out and in and a preview among it, never keeps Ctrl+Z from bringing back
// what Delete took; and what Delete takes is what the shelf shows picked out.

#include "support/RunningPondry.h"
#include "support/XDoTool.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QRect>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>

namespace {

using pondry::test::RunningPondry;
using pondry::test::geometryOf;
using pondry::test::xdotool;

// Generous: an xdotool killed half-way through a drag leaves the button down for the tests
// after this one.
QString xdo(const QStringList &arguments)
{
    return xdotool(arguments, 60000);
}

QStringList moveTo(const QPoint &at)
{
    return {"mousemove", QString::number(at.x()), QString::number(at.y())};
}

// A press at `from`, a walk in small steps to `to`, a rest, and the release.
void drag(const QPoint &from, const QPoint &to)
{
    QStringList line = moveTo(from) << "sleep" << "0.2" << "mousedown" << "1" << "sleep" << "0.1";
    for (int step = 1; step <= 10; ++step)
        line << moveTo(from + (to - from) * step / 10) << "sleep" << "0.05";
    line << "sleep" << "0.3" << "mouseup" << "1";
    xdo(line);
}

class UndoEndToEndTest : public ::testing::Test
{
public:
    // The file names on the one open shelf as "shelves.json" has them.
    QStringList saved() const
    {
        QStringList names;
        const QJsonArray open = m_pondry.library().value("open").toArray();
        for (const QJsonValue &item : open.at(0).toObject().value("items").toArray())
            names.append(QUrl(item.toObject().value("url").toString()).fileName());
        names.sort();
        return names;
    }

    // Where an item of the shelf is: the pile of a stacked shelf, else the first cell of the
    // detail view's grid.
    static QPoint itemOf(const QString &shelf)
    {
        const QRect g = geometryOf(shelf);
        return g.size() == QSize(250, 290) ? g.center() : g.topLeft() + QPoint(77, 122);
    }

    bool savedAre(const QStringList &names) const
    {
        return QTest::qWaitFor([&] { return saved() == names; }, 10000);
    }

    // A picture of the screen for whoever looks at the run, kept when PONDRY_E2E_FRAMES names a
    // folder.
    static void keepScreen(const QString &name)
    {
        const QString folder = qEnvironmentVariable("PONDRY_E2E_FRAMES");
        if (!folder.isEmpty())
            pondry::test::runProgram(QStringLiteral("import"),
                                     {"-window", "root", folder + u'/' + name + QStringLiteral(".png")});
    }

    QString activeWindow() const { return xdotool({"getactivewindow"}).trimmed(); }

    // Runs a helper of the drag helper's (a drop target or a drag source) until the case ends.
    QProcess *helper(const QStringList &arguments)
    {
        auto *process = new QProcess;
        m_helpers.emplace_back(process);
        process->start(QStringLiteral(PONDRY_DRAG_HELPER), arguments);
        EXPECT_TRUE(process->waitForReadyRead(10000)) << "the drag helper did not start";
        const QString name = arguments.value(0) == QLatin1String("--target") ? QStringLiteral("drop-helper")
                                                                              : QStringLiteral("drag-helper");
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return !xdotool({"search", "--onlyvisible", "--name", "^" + name + "$"}).trimmed().isEmpty(); },
            10000));
        return process;
    }

    // Ctrl+A and Delete, then Ctrl+Z once the shelf is saved empty, and whether `names` came
    // back. The program keeps a removal for 6 s of its own clock: where the machine was too busy
    // to show the removal and send Ctrl+Z within 5 s, nothing coming back says nothing about the
    // program, and the case is skipped as inconclusive rather than failed.
    void removeAllThenUndo(const QStringList &names, const char *which)
    {
        xdo({"key", "ctrl+a"});
        QElapsedTimer sinceDelete;
        xdo({"key", "Delete"});
        sinceDelete.start();
        ASSERT_TRUE(savedAre({})) << "Delete took nothing: " << saved().join(u' ').toStdString();
        const bool inTime = sinceDelete.elapsed() < 5000;
        xdo({"key", "ctrl+z"});
        if (savedAre(names))
            return;
        if (!inTime)
            GTEST_SKIP() << "the machine took more than 5 s to save the removal; Ctrl+Z came too late to tell";
        FAIL() << which << " brought nothing back: " << saved().join(u' ').toStdString();
    }

    static bool output(QProcess *process, const char *text)
    {
        QString seen;
        return QTest::qWaitFor([&] {
            seen += QString::fromUtf8(process->readAllStandardOutput());
            return seen.contains(QLatin1String(text));
        }, 10000);
    }

    void endHelpers()
    {
        for (const std::unique_ptr<QProcess> &process : m_helpers) {
            process->kill();
            process->waitForFinished(5000);
        }
        m_helpers.clear();
    }

    void TearDown() override { endHelpers(); }

    RunningPondry m_pondry{R"({"askedLaunchAtLogin": true, "hasSeenQuickStart": true, "lastSeenVersion": ")"
                           PONDRY_VERSION_FOR_TESTS R"("})"};
    std::vector<std::unique_ptr<QProcess>> m_helpers;
};

// Each case does something on the shelf first, then takes everything off with Ctrl+A and Delete
// and puts it back with Ctrl+Z, every key waited for by its effect.
TEST_F(UndoEndToEndTest, CtrlZBringsBackWhatDeleteTookWhateverCameBefore)
{
    struct Context
    {
        UndoEndToEndTest &test;
        QString shelf;
        QStringList names; // on the shelf, sorted
        QString files;     // where the case's files are
    };
    struct Case
    {
        const char *name;
        std::function<void(Context &)> before;
    };
    // A press on another program's window gives it the keyboard: a click on the shelf's empty
    // ground below its items gives it back, as the user would.
    const auto keysToShelf = [](Context &c) {
        if (c.test.activeWindow() == c.shelf)
            return;
        const QRect g = geometryOf(c.shelf);
        xdo(moveTo(g.topLeft() + QPoint(g.width() / 2, g.height() - 60)) << "click" << "1");
        ASSERT_TRUE(QTest::qWaitFor([&] { return c.test.activeWindow() == c.shelf; }, 10000))
            << "the shelf did not take the keyboard back";
    };
    const auto preview = [&](Context &c) {
        ASSERT_NO_FATAL_FAILURE(keysToShelf(c));
        const auto shown = [] { return xdotool({"search", "--onlyvisible", "--name", "^Quick Look$"}).trimmed(); };
        xdo({"key", "space"});
        QString window;
        ASSERT_TRUE(QTest::qWaitFor([&] { return !(window = shown()).isEmpty(); }, 10000)) << "no preview";
        ASSERT_TRUE(QTest::qWaitFor([&] { return c.test.activeWindow() == window; }, 10000));
        xdo({"key", "space"});
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown().isEmpty(); }, 10000)) << "the preview stayed";
    };
    const auto dragOut = [](Context &c) {
        const QString received = c.files + QStringLiteral("/received");
        QDir().mkpath(received);
        QProcess *target = c.test.helper({"--target", "copy", received});
        drag(itemOf(c.shelf), QPoint(1050, 350));
        ASSERT_TRUE(output(target, "dropped: 1")) << "the drop target got nothing";
    };
    const auto dragIn = [](Context &c) {
        const QString path = c.files + QStringLiteral("/in.txt");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("brought in");
        file.close();
        QProcess *source = c.test.helper({path});
        drag(QPoint(350, 350), geometryOf(c.shelf).center());
        ASSERT_TRUE(output(source, "drag ended: 1"));
        c.names.append(QStringLiteral("in.txt"));
        c.names.sort();
        ASSERT_TRUE(c.test.savedAre(c.names)) << "the dropped file is not on the shelf";
    };
    const auto removeAndUndo = [&](Context &c) {
        ASSERT_NO_FATAL_FAILURE(c.test.removeAllThenUndo(c.names, "the first Ctrl+Z"));
    };
    const Case cases[] = {
        {"nothing before", {}},
        {"a preview", preview},
        {"a drag out", dragOut},
        {"a drag in", dragIn},
        {"a drag out, a drag in and a preview",
         [&](Context &c) {
             dragOut(c);
             dragIn(c);
             preview(c);
         }},
        {"the same removed and put back", removeAndUndo},
    };
    int round = 0;
    for (const Case &each : cases) {
        SCOPED_TRACE(each.name);
        const QString files = m_pondry.path(QStringLiteral("files/%1").arg(++round));
        QDir().mkpath(files);
        QStringList paths;
        for (const char *name : {"a.txt", "b.txt", "c.txt"})
            paths.append(m_pondry.write(QStringLiteral("files/%1/%2").arg(round).arg(QLatin1String(name)), "content"));
        QFile::remove(m_pondry.dataPath(QStringLiteral("shelves.json")));
        ASSERT_TRUE(m_pondry.start());
        // New shelves open at the pointer: clear of the drag helper's windows.
        xdo(moveTo({650, 650}));
        Context context{*this, m_pondry.newShelfWithKeyboard(paths), {"a.txt", "b.txt", "c.txt"}, files};
        ASSERT_FALSE(context.shelf.isEmpty());
        ASSERT_TRUE(savedAre(context.names));
        if (each.before)
            ASSERT_NO_FATAL_FAILURE(each.before(context));
        if (IsSkipped())
            return;
        ASSERT_NO_FATAL_FAILURE(keysToShelf(context));

        ASSERT_NO_FATAL_FAILURE(removeAllThenUndo(context.names, "Ctrl+Z"));
        if (IsSkipped())
            return;
        keepScreen(QStringLiteral("undo-%1-back").arg(round));
        ASSERT_TRUE(m_pondry.quit());
        EXPECT_EQ(saved(), context.names) << "after quitting";
        endHelpers();
    }
}

// A click on a group opens it: the shelf then shows the group's members alone, and Delete with
// nothing selected took every item of the shelf, those it did not show among them.
TEST_F(UndoEndToEndTest, DeleteInAnOpenedGroupTakesWhatTheShelfShowsAndCtrlZBringsItBack)
{
    const auto click = [](const QPoint &at, const QString &modifier = {}) {
        QStringList line = moveTo(at) << "sleep" << "0.1";
        if (!modifier.isEmpty())
            line << "keydown" << modifier;
        line << "click" << "1";
        if (!modifier.isEmpty())
            line << "keyup" << modifier;
        xdo(line);
        // Not a double click with the next one.
        QTest::qWait(600);
    };
    ASSERT_TRUE(m_pondry.start());
    QStringList paths;
    for (const char *name : {"a.txt", "b.txt", "c.txt", "d.txt"})
        paths.append(m_pondry.write(QStringLiteral("files/%1").arg(QLatin1String(name)), "content"));
    xdo(moveTo({700, 400}));
    ASSERT_EQ(m_pondry.pondry(QStringList{"--put-files-on-shelf", "--new-shelf"} + paths).exitCode, 0);
    QStringList windows;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (windows = m_pondry.shelfWindows()).size() == 1; }, 10000));
    const QString shelf = windows.first();
    ASSERT_TRUE(savedAre({"a.txt", "b.txt", "c.txt", "d.txt"}));

    // The detail view's grid, 440×480: the pile opens it.
    click(geometryOf(shelf).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return geometryOf(shelf).size() == QSize(440, 480); }, 5000));
    const QPoint origin = geometryOf(shelf).topLeft();
    click(origin + QPoint(366, 43));
    // The first two items grouped with Ctrl+G; the group is then the first cell.
    click(origin + QPoint(77, 122));
    click(origin + QPoint(220, 122), QStringLiteral("ctrl"));
    xdo({"key", "ctrl+g"});
    const auto grouped = [&] {
        const QJsonArray items = m_pondry.library().value("open").toArray().at(0).toObject().value("items").toArray();
        int members = 0;
        for (const QJsonValue &item : items)
            members += item.toObject().contains("groupID") ? 1 : 0;
        return members;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return grouped() == 2; }, 10000)) << "no group";

    // Opened by a click, then the pointer rests on the shelf below its entries.
    click(origin + QPoint(77, 122));
    xdo(moveTo(origin + QPoint(220, 420)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return activeWindow() == shelf; }, 10000));
    QElapsedTimer sinceDelete;
    xdo({"key", "Delete"});
    sinceDelete.start();
    ASSERT_TRUE(savedAre({"c.txt", "d.txt"})) << "Delete left " << saved().join(u' ').toStdString();
    const bool inTime = sinceDelete.elapsed() < 5000;
    keepScreen(QStringLiteral("undo-group-removed"));
    xdo({"key", "ctrl+z"});
    if (!savedAre({"a.txt", "b.txt", "c.txt", "d.txt"})) {
        // As in removeAllThenUndo: a Ctrl+Z past the program's 6 s tells nothing.
        if (!inTime)
            GTEST_SKIP() << "the machine took more than 5 s to save the removal; Ctrl+Z came too late to tell";
        FAIL() << "Ctrl+Z brought back nothing: " << saved().join(u' ').toStdString();
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return grouped() == 2; }, 10000)) << "the group did not come back whole";
    keepScreen(QStringLiteral("undo-group-back"));
    ASSERT_TRUE(m_pondry.quit());
}

} // namespace
