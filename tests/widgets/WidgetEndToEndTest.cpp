// pondry-widget beside the running pondry: the window it maps, the folder that makes Pondry
// write a copy for it, and the rows it shows as Pondry's shelves change.

#include "RecentShelfRow.h"
#include "RecentShelvesWidget.h"
#include "support/DesktopSession.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QScopeGuard>
#include <QTest>

#include <gtest/gtest.h>

using namespace pondry;
using namespace pondry::test;

namespace {

const QString savedID = QStringLiteral("6F1B0C6E-3E8A-4C43-9C1E-7A6C2B7D9E01");

QString firstLine(const QString &program, const QStringList &arguments, const DesktopSession &session)
{
    const auto outcome = session.run(program, arguments);
    return QString::fromUtf8(outcome.out).section(QLatin1Char('\n'), 0, 0).trimmed();
}

QStringList shownNames(const RecentShelvesWidget &widget)
{
    QStringList names;
    for (const RecentShelfRow *row : widget.view()->rows())
        names.append(row->shelf().name);
    return names;
}

TEST(WidgetEndToEnd, TheWidgetShowsTheSavedShelvesAndFollowsPondry)
{
    DesktopSession session;
    const QString kept = session.write("files/kept.txt", "x");
    session.write("data/shelves.json",
                  QStringLiteral(R"({"open": [
        {"id": "%1", "customName": "Saved", "isPinned": true, "sort": "dateAdded",
         "createdAt": "2026-01-02T03:04:05Z", "isRetracted": false, "keepInOwnSpace": false,
         "alwaysShowIndicator": false, "items": [{"id": "11111111-2222-3333-4444-555555555555",
         "url": "%2", "addedAt": "2026-01-02T03:04:05Z", "origin": "file"}]}], "recent": []})")
                      .arg(savedID, QUrl::fromLocalFile(kept).toString())
                      .toUtf8());

    // The real program: it makes its own folder, and its window is frameless, below the others
    // and of the utility kind that taskbars leave out.
    QProcess program;
    program.setProcessEnvironment(session.environment());
    program.start(QStringLiteral(PONDRY_WIDGET_EXECUTABLE), {"--size", "medium"});
    ASSERT_TRUE(program.waitForStarted());
    const auto stop = qScopeGuard([&] {
        program.kill();
        program.waitForFinished(5000);
    });
    QString window;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            window = firstLine("xdotool", {"search", "--onlyvisible", "--class", "pondry-widget"}, session);
            return !window.isEmpty();
        },
        15000));
    EXPECT_TRUE(QFileInfo(session.widgetFolder()).isDir());
    const QString state = QString::fromUtf8(session.run("xprop", {"-id", window, "_NET_WM_STATE", "_NET_WM_WINDOW_TYPE"}).out);
    EXPECT_TRUE(state.contains("_NET_WM_STATE_BELOW")) << state.toStdString();
    EXPECT_TRUE(state.contains("_NET_WM_WINDOW_TYPE_UTILITY")) << state.toStdString();

    // The same widget in this process, reading the same folders, shows what the program shows.
    QStringList opened;
    RecentShelvesWidget widget(RecentShelvesView::Family::medium,
                               {session.dataPath(), session.widgetFolder()}, [&](const QUrl &url) {
                                   opened.append(url.toString());
                                   session.run("xdg-open", {url.toString()});
                               });

    QString why;
    ASSERT_TRUE(session.startPondry(&why)) << why.toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownNames(widget) == QStringList{"Saved"}; }, 15000))
        << shownNames(widget).join(", ").toStdString();
    // With its data folder set, Pondry writes nothing outside it: the widget reads the data
    // folder's copy.
    EXPECT_FALSE(QFileInfo::exists(QDir(session.widgetFolder()).filePath("widget.json")));

    // A shelf that is closed with items on it joins the list after the saved one.
    const QString added = session.write("files/added.txt", "y");
    ASSERT_EQ(session.run(QStringLiteral(PONDRY_SHARE_EXECUTABLE), {added}).exitCode, 0);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const QStringList &shelf : session.shelfPaths()) {
                if (shelf.contains(added))
                    return true;
            }
            return false;
        },
        20000));
    ASSERT_EQ(session.run(QStringLiteral(PONDRY_EXECUTABLE), {"pondry://shelf/close-all"}).exitCode, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return widget.view()->rows().size() == 2; }, 15000))
        << shownNames(widget).join(", ").toStdString();
    EXPECT_EQ(shownNames(widget), (QStringList{"Saved", "added.txt"}));

    // Clicking the row brings that shelf back: it is open again.
    const QString closedID = widget.view()->rows()[1]->shelf().id;
    widget.view()->rows()[1]->click();
    ASSERT_EQ(opened, QStringList{"pondry://shelf/drag?id=" + closedID});
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            for (const QJsonValue &shelf : session.library().value("open").toArray()) {
                if (shelf.toObject().value("id").toString() == closedID)
                    return true;
            }
            return false;
        },
        15000))
        << session.read("data/shelves.json").toStdString();

    EXPECT_TRUE(session.quitPondry());
}

} // namespace
