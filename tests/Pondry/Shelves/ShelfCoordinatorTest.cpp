/*
 * Drives the shelf coordinator against fakes for screens, alerts and windows, with a real model on
 * a temporary data directory and a clock that moves only when told. The fixture's environment
 * hands the coordinator callbacks that count beeps, activations and windows made, and a factory
 * whose windows write to one journal. A test changes settings or the library through the model,
 * calls the coordinator, and then reads the library, the fake windows and the counters. Files are
 * really created, because shelves record a file's identity and restoring depends on the files
 * still being there.
 */
#include "Pondry/Shelves/FakeScreens.h"
#include "Pondry/Shelves/FakeShelfWindow.h"

#include "Common/AlertPresenter.h"
#include "Common/AppModel.h"
#include "Common/DiagnosticLog.h"
#include "Shelves/ShelfCoordinator.h"
#include "model/FileBookmark.h"

#include "support/ManualScheduler.h"
#include "support/TempDataDir.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace pondry;
using namespace pondry::test;

// Answers 0 at once in place of a dialog, and keeps the alert for the test to read.
class RecordedAlerts : public AlertPresenter
{
public:
    QList<Alert> shown;
    int run(const Alert &alert) override
    {
        shown.append(alert);
        return 0;
    }
};

class ShelfCoordinatorTest : public ::testing::Test
{
protected:
    ShelfCoordinatorTest()
    {
        ShelfCoordinator::Environment env;
        env.screens = &screens;
        env.alerts = &alerts;
        // The journal is shared by the windows made here, so it shows the order of calls between
        // different shelves.
        env.makeWindow = [this](const QUuid &id, ShelfCoordinator &) {
            ++made;
            return std::make_unique<FakeShelfWindow>(id, &journal);
        };
        env.beep = [this] { ++beeps; };
        env.activate = [this] { ++activations; };
        env.now = [this] { return clock->now(); };
        coordinator = std::make_unique<ShelfCoordinator>(*model, env);
    }

    // The cast holds because the factory above makes only FakeShelfWindow objects. A shelf without
    // a controller gives null, which the tests use to see that no window exists.
    FakeShelfWindow *window(const QUuid &id) const
    {
        return static_cast<FakeShelfWindow *>(coordinator->controller(id));
    }
    const Shelf *shelf(const QUuid &id) const { return model->library().shelf(id); }

    // Writes a real file and makes an item for it. Calling it again with the same name gives the
    // same URL, so tests that need distinct items use distinct names.
    ShelfItem file(const QString &name)
    {
        QFile f(files.filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write("content");
        f.close();
        return ShelfItem::make(QUrl::fromLocalFile(files.filePath(name)));
    }

    // Works on a copy and sets it back whole, so fields the change does not touch keep their
    // values.
    void changeSettings(const std::function<void(AppSettings &)> &change)
    {
        AppSettings s = model->settings();
        change(s);
        model->setSettings(s);
    }

    // Gives the shelf a saved frame without going through its window, so a test can tell whether
    // the coordinator later drops it.
    void changeLibraryFrame(const QUuid &id)
    {
        ShelfLibrary library = model->library();
        library.update(id, [](Shelf &s) { s.frame = CodableRect{10, 10, 300, 300}; });
        model->setLibrary(library);
    }

    // A shelf closed with items, so that it sits in the recent list.
    QUuid closedShelf(const QString &fileName)
    {
        const QUuid id = coordinator->newShelf({file(fileName)});
        coordinator->close(id, false);
        return id;
    }

    TempDataDir data;
    QTemporaryDir files;
    std::shared_ptr<ManualScheduler> clock = std::make_shared<ManualScheduler>();
    std::unique_ptr<AppModel> model = std::make_unique<AppModel>(data.path(), clock);
    FakeScreens screens;
    RecordedAlerts alerts;
    QStringList journal;
    int made = 0;
    int beeps = 0;
    int activations = 0;
    // Declared last and so destroyed first: it was given a reference to the model and pointers to
    // the screens and alerts, and its windows point at the journal.
    std::unique_ptr<ShelfCoordinator> coordinator;
};

TEST_F(ShelfCoordinatorTest, NewShelvesTakeTheDefaultSortAndTheFirstFreeColourOrGraphite)
{
    changeSettings([](AppSettings &s) { s.defaultSort = ShelfSort::kind; });
    const QUuid first = coordinator->newShelf({file("a.txt")});
    const QUuid second = coordinator->newShelf({});
    ASSERT_TRUE(shelf(first) && shelf(second));
    EXPECT_EQ(shelf(first)->color, ShelfColor::blue);
    EXPECT_EQ(shelf(second)->color, ShelfColor::purple);
    EXPECT_EQ(shelf(first)->sort, ShelfSort::kind);
    EXPECT_EQ(shelf(first)->items.size(), 1);

    changeSettings([](AppSettings &s) { s.colorLabels = false; });
    EXPECT_EQ(shelf(coordinator->newShelf({}))->color, ShelfColor::graphite);

    // Each shelf got its own window, shown where the settings place it.
    EXPECT_EQ(made, 3);
    ASSERT_TRUE(window(first));
    EXPECT_EQ(window(first)->presents, 1);
    EXPECT_FALSE(window(first)->presentedAt);
    EXPECT_EQ(model->library().lastActiveID, coordinator->shelvesWithWindows().last());
}

TEST_F(ShelfCoordinatorTest, AShelfAskedForAtAPointIsPresentedThereInDesignCoordinates)
{
    const QUuid id = coordinator->newShelfAt({}, QPointF(300, 200));
    EXPECT_EQ(window(id)->presentedAt, QPointF(300, 200));
    // The shell's points are Qt's: y counted down from the main screen's top.
    const QUuid fromShell = coordinator->newShelf({}, QPoint(300, 100));
    // The flip base is the main screen's height: 900 - 100 gives 800, while x stays 300.
    EXPECT_EQ(window(fromShell)->presentedAt, QPointF(300, 800));
}

TEST_F(ShelfCoordinatorTest, ShowReusesTheWindowAndIgnoresShelvesThatAreNotOpen)
{
    const QUuid id = coordinator->newShelf({});
    coordinator->show(id);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(window(id)->presents, 2);

    coordinator->show(QUuid::createUuid());
    const QUuid closed = closedShelf("kept.txt");
    coordinator->show(closed);
    EXPECT_FALSE(coordinator->controller(closed));
    EXPECT_EQ(made, 2);
}

// The inbound settings and the force flag are tried in one run. The number of windows made tells a
// new shelf from a reused one, and each item has a file name of its own, so the shelf sizes show
// where it landed.
TEST_F(ShelfCoordinatorTest, IncomingItemsGoWhereTheInboundSettingSays)
{
    const QUuid a = coordinator->newShelf({});
    const QUuid b = coordinator->newShelf({});
    const QUuid c = coordinator->newShelf({});

    coordinator->addIncoming({}, false);
    EXPECT_EQ(made, 3) << "nothing to add, nothing opened";

    // c was opened last and is in front, so it takes the item; once it is closed, b is next.
    coordinator->addIncoming({file("1.txt")}, false);
    EXPECT_EQ(shelf(c)->items.size(), 1);
    coordinator->close(c, false);
    coordinator->addIncoming({file("2.txt")}, false);
    EXPECT_EQ(shelf(b)->items.size(), 1);

    // Forced, or by the setting, a new shelf takes them although others are open.
    coordinator->addIncoming({file("3.txt")}, true);
    EXPECT_EQ(made, 4);
    changeSettings([](AppSettings &s) { s.inboundItems = AppSettings::InboundItems::newShelf; });
    coordinator->addIncoming({file("4.txt")}, false);
    EXPECT_EQ(made, 5);

    // The last active shelf, when it has a window.
    changeSettings([](AppSettings &s) { s.inboundItems = AppSettings::InboundItems::lastActiveShelf; });
    // An empty add changes no items but makes a the active shelf, although newer shelves were
    // opened after it.
    ASSERT_TRUE(coordinator->addItems({}, a));
    coordinator->addIncoming({file("5.txt")}, false);
    EXPECT_EQ(shelf(a)->items.size(), 1);

    // Closing takes the windows away, so the last active shelf no longer qualifies and a new one
    // is opened.
    coordinator->closeAll();
    coordinator->addIncoming({file("6.txt")}, false);
    EXPECT_EQ(made, 6) << "no shelf with a window: a new one";
    changeSettings([](AppSettings &s) { s.inboundItems = AppSettings::InboundItems::visibleShelf; });
    coordinator->closeAll();
    coordinator->addIncoming({file("7.txt")}, false);
    EXPECT_EQ(made, 7);
}

TEST_F(ShelfCoordinatorTest, AddingReportsDuplicatesAndFailuresOnTheShelfAndRunsTheFirstDropHookOnSuccess)
{
    const ShelfItem one = file("one.txt");
    const QUuid id = coordinator->newShelf({one});
    FakeShelfWindow *w = window(id);
    const QUuid other = coordinator->newShelf({});

    // An empty list succeeds and makes the shelf the active one.
    EXPECT_TRUE(coordinator->addItems({}, id));
    EXPECT_EQ(model->library().lastActiveID, id);
    EXPECT_TRUE(w->notices.isEmpty());
    // The count of 1 stays through the add refused as all duplicates and becomes 2 with the mixed
    // add, where one new item is enough for success.
    EXPECT_EQ(w->firstDrops, 1);

    EXPECT_FALSE(coordinator->addItems({one}, id));
    EXPECT_EQ(w->notices, QStringList{"Some of these are already on the shelf."});
    EXPECT_EQ(w->firstDrops, 1);

    const ShelfItem two = file("two.txt");
    // One duplicate and one new item: the call succeeds, yet the notice about duplicates appears
    // as well.
    EXPECT_TRUE(coordinator->addItems({one, two}, id));
    EXPECT_EQ(w->notices.size(), 2);
    EXPECT_EQ(w->notices.last(), "Some of these are already on the shelf.");
    EXPECT_EQ(w->firstDrops, 2);
    ASSERT_EQ(shelf(id)->items.size(), 2);
    // Items arrive with a file-identity record of the file they name.
    const auto bookmark = FileBookmark::fromData(shelf(id)->items.last().bookmark.value_or(QByteArray()));
    ASSERT_TRUE(bookmark);
    EXPECT_EQ(bookmark->path, files.filePath("two.txt"));

    // A shelf that is not open: refused, and no window to tell.
    EXPECT_FALSE(coordinator->addItems({file("three.txt")}, QUuid::createUuid()));
    EXPECT_TRUE(window(other)->notices.isEmpty());
}

TEST_F(ShelfCoordinatorTest, EveryRoadOntoAShelfRecordsTheFilesIdentity)
{
    // A renamed file is found again by its record: a shelf opened with files needs one as much
    // as a drop onto an open shelf.
    const QUuid open = coordinator->newShelf({});
    const struct
    {
        const char *road;
        std::function<QUuid(const ShelfItem &)> put;
    } roads[] = {
        {"a new shelf", [&](const ShelfItem &item) { return coordinator->newShelf({item}); }},
        {"a new shelf at a point", [&](const ShelfItem &item) { return coordinator->newShelfAt({item}, QPointF(300, 300)); }},
        {"incoming, forced onto a new shelf",
         [&](const ShelfItem &item) {
             coordinator->addIncoming({item}, true);
             // The new shelf is at the end of the open list, which is how its id is found after
             // the call.
             return model->library().open.last().id;
         }},
        {"a drop onto an open shelf",
         [&](const ShelfItem &item) {
             coordinator->addItems({item}, open);
             return open;
         }},
    };
    // Each road gets a file of its own, so the open shelf has no reason to refuse the item as a
    // duplicate and the URL finds the right one.
    int n = 0;
    for (const auto &road : roads) {
        const ShelfItem item = file(QStringLiteral("road-%1.txt").arg(++n));
        // The item starts without a record, so one found later on the shelf was added on the way
        // there.
        ASSERT_FALSE(item.bookmark);
        const QUuid id = road.put(item);
        const Shelf *s = shelf(id);
        ASSERT_TRUE(s) << road.road;
        const auto it = std::find_if(s->items.cbegin(), s->items.cend(), [&](const ShelfItem &i) { return i.url == item.url; });
        ASSERT_NE(it, s->items.cend()) << road.road;
        const auto bookmark = FileBookmark::fromData(it->bookmark.value_or(QByteArray()));
        ASSERT_TRUE(bookmark) << road.road;
        EXPECT_EQ(bookmark->path, item.url.toLocalFile()) << road.road;
    }
}

TEST_F(ShelfCoordinatorTest, ClosingTearsDownInOrderLogsAndRecordsTheClose)
{
    changeSettings([](AppSettings &s) { s.fileLogging = true; });
    const QUuid kept = coordinator->newShelf({file("a.txt")});
    const QUuid cleared = coordinator->newShelf({file("b.txt")});
    // Entries written while the shelves were opened are skipped by this length, so the next three
    // belong to the first close.
    const QStringList before = journal;

    coordinator->close(kept, false);
    coordinator->close(cleared, true);
    const QString k = kept.toString(QUuid::WithoutBraces).left(4);
    EXPECT_EQ(journal.mid(before.size(), 3),
              (QStringList{"tearDown " + k, "removeMonitors " + k, "fadeOut " + k}));
    EXPECT_FALSE(coordinator->controller(kept));
    const ShelfLibrary &library = model->library();
    EXPECT_TRUE(library.open.isEmpty());
    ASSERT_EQ(library.recent.size(), 1) << "an emptied unpinned shelf is dropped";
    EXPECT_EQ(library.recent.first().id, kept);
    EXPECT_EQ(library.recent.first().closedAt, clock->now());

    // Closing with no windows left logs nothing more.
    coordinator->closeAll();
    // Log lines are written in the background; without this wait the file could be read before the
    // close lines are in it.
    DiagnosticLog::waitForPendingWrites();
    QFile log(DiagnosticLog::logFilePath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    const auto upper = [](const QUuid &id) { return id.toString(QUuid::WithoutBraces).toUpper(); };
    EXPECT_TRUE(text.contains("[shelf] close shelf " + upper(kept) + "\n")) << qPrintable(text);
    EXPECT_TRUE(text.contains("[shelf] close shelf " + upper(cleared) + " (cleared)\n")) << qPrintable(text);
    EXPECT_EQ(text.count("close shelf"), 2);
}

TEST_F(ShelfCoordinatorTest, OpeningPresentsAWindowOrRestoresFromTheRecentListOrSaysWhyItCannot)
{
    const QUuid open = coordinator->newShelf({});
    coordinator->open(open);
    EXPECT_EQ(window(open)->presents, 2);

    const QUuid closed = closedShelf("here.txt");
    coordinator->open(closed);
    ASSERT_TRUE(window(closed));
    EXPECT_TRUE(shelf(closed));
    EXPECT_EQ(activations, 0) << "opening does not activate the program";

    const QUuid gone = closedShelf("gone.txt");
    // The file goes only after the shelf is closed, so the recent list still holds the shelf but
    // restoring it fails.
    QFile::remove(files.filePath("gone.txt"));
    coordinator->open(gone);
    coordinator->open(QUuid::createUuid());
    ASSERT_EQ(alerts.shown.size(), 2);
    EXPECT_EQ(alerts.shown[0].message, "This shelf can't be reopened");
    EXPECT_EQ(alerts.shown[0].informativeText, "Its files were moved or deleted, or Pondry can no longer reach them.");
    EXPECT_FALSE(coordinator->controller(gone));
}

TEST_F(ShelfCoordinatorTest, ReopeningTheLastShelfBeepsOnAnEmptyListAndAlertsWhenItsFilesAreGone)
{
    EXPECT_FALSE(coordinator->reopenLastClosed());
    EXPECT_EQ(beeps, 1);

    const QUuid gone = closedShelf("gone.txt");
    QFile::remove(files.filePath("gone.txt"));
    EXPECT_FALSE(coordinator->reopenLastClosed());
    EXPECT_EQ(alerts.shown.size(), 1);
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(model->library().recent.first().id, gone) << "a failed restore leaves the library as it was";

    // The newest close comes first in the recent list, so this shelf is restored and the one that
    // failed before is not tried.
    const QUuid back = closedShelf("back.txt");
    EXPECT_TRUE(coordinator->reopenLastClosed());
    ASSERT_TRUE(window(back));
    EXPECT_FALSE(window(back)->presentedAt);
}

TEST_F(ShelfCoordinatorTest, SummoningCentresTheShelfOnThePointerAndFocusesItInDetailMode)
{
    const QUuid id = coordinator->newShelf({});
    FakeShelfWindow *w = window(id);
    w->edge = DockEdge::right;
    screens.pointerAt = QPointF(1430, 10); // near a corner: not clamped
    coordinator->summonToMouse(id);
    ASSERT_EQ(w->moves.size(), 1);
    // The 250 × 290 frame is centred on the pointer: 1430 - 125 = 1305 and 10 - 145 = -135. Its
    // right edge is at 1555, past the 1440 of the screen, and it is left there.
    EXPECT_EQ(w->moves.first(), QRectF(1305, -135, 250, 290));
    EXPECT_TRUE(w->calls.contains("detail"));
    EXPECT_TRUE(w->calls.contains("expand"));
    EXPECT_TRUE(w->key);
    EXPECT_EQ(activations, 1);

    // A closed shelf comes back under the pointer without its old frame.
    const QUuid closed = coordinator->newShelf({file("s.txt")});
    // A saved frame at (10, 10) would compete with the pointer on restoring; the checks below want
    // it gone and the pointer used.
    changeLibraryFrame(closed);
    coordinator->close(closed, false);
    coordinator->summonToMouse(closed);
    ASSERT_TRUE(window(closed));
    EXPECT_EQ(window(closed)->presentedAt, QPointF(1430, 10));
    EXPECT_FALSE(shelf(closed)->frame);
    EXPECT_TRUE(window(closed)->calls.contains("detail"));

    coordinator->summonToMouse(QUuid::createUuid());
    EXPECT_EQ(alerts.shown.size(), 1);
}

TEST_F(ShelfCoordinatorTest, TheFrontmostShelfFollowsOurOwnRaiseOrder)
{
    EXPECT_FALSE(coordinator->frontmostController());
    const QUuid a = coordinator->newShelf({});
    const QUuid b = coordinator->newShelf({});
    const QUuid c = coordinator->newShelf({});
    // The newest shelf starts in front. noteRaised(a) puts a there, and focusShelf(2), which
    // counts from 1 in library order, puts b there.
    EXPECT_EQ(coordinator->frontmostShelfID(), c);
    coordinator->noteRaised(a);
    EXPECT_EQ(coordinator->frontmostShelfID(), a);
    coordinator->focusShelf(2);
    EXPECT_EQ(coordinator->frontmostShelfID(), b);
    // A hidden panel is not in front; with none showing, some shelf of the table still answers.
    window(b)->visible = false;
    EXPECT_EQ(coordinator->frontmostShelfID(), a);
    window(a)->visible = false;
    window(c)->visible = false;
    EXPECT_TRUE(coordinator->frontmostShelfID());
}

TEST_F(ShelfCoordinatorTest, SnappingSeesOnlyTheOtherVisibleFloatingShelves)
{
    const QUuid a = coordinator->newShelf({});
    const QUuid b = coordinator->newShelf({});
    const QUuid c = coordinator->newShelf({});
    const QUuid d = coordinator->newShelf({});
    window(b)->currentFrame = QRectF(500, 500, 250, 290);
    window(c)->edge = DockEdge::left;
    window(d)->visible = false;
    // a is the one asking, c is docked and d is hidden, which leaves b alone.
    EXPECT_EQ(coordinator->framesOfOtherShelves(a), QList<QRectF>{QRectF(500, 500, 250, 290)});
}

TEST_F(ShelfCoordinatorTest, ArrangingLaysOutTheFloatingShelvesOnTheScreenUnderThePointer)
{
    const QUuid a = coordinator->newShelf({});
    const QUuid b = coordinator->newShelf({});
    const QUuid docked = coordinator->newShelf({});
    const QUuid c = coordinator->newShelf({});
    window(docked)->edge = DockEdge::right;
    coordinator->arrangeShelves();
    // The row starts 16 in from the top right corner of the visible frame: 1440 - 250 - 16 = 1174
    // and 875 - 290 - 16 = 569. Each next shelf is 250 + 12 further left, so 912 and then 650.
    EXPECT_EQ(window(a)->frame(), QRectF(1174, 569, 250, 290));
    EXPECT_EQ(window(b)->frame(), QRectF(912, 569, 250, 290));
    EXPECT_EQ(window(c)->frame(), QRectF(650, 569, 250, 290));
    // The docked shelf is passed over and leaves no gap: c takes the third place, although the
    // docked one was opened before it.
    EXPECT_TRUE(window(docked)->moves.isEmpty());
    EXPECT_TRUE(window(a)->calls.contains("orderFront"));
    EXPECT_EQ(activations, 0);

    // Stacked on a second screen to the right, where the pointer is.
    screens.list.append({QStringLiteral("second"), QRectF(1440, 0, 1280, 1024), QRectF(1440, 0, 1280, 1000)});
    screens.pointerAt = QPointF(2000, 500);
    changeSettings([](AppSettings &s) { s.arrangeStyle = ShelfArrangement::Style::stack; });
    coordinator->arrangeShelves();
    // The stack starts 16 in from the second screen's top right corner, at (2454, 694), and each
    // next shelf moves 24 left and 24 down, to (2430, 670) and (2406, 646).
    EXPECT_EQ(window(a)->frame(), QRectF(2720 - 250 - 16, 1000 - 290 - 16, 250, 290));
    EXPECT_EQ(window(b)->frame(), QRectF(2720 - 250 - 16 - 24, 1000 - 290 - 16 - 24, 250, 290));
    EXPECT_EQ(window(c)->frame(), QRectF(2720 - 250 - 16 - 48, 1000 - 290 - 16 - 48, 250, 290));
}

TEST_F(ShelfCoordinatorTest, DockAllDocksEveryShelfWhileOneFloatsAndUndocksThemAllOtherwise)
{
    coordinator->toggleDockAll(); // nothing open: nothing happens
    const QUuid a = coordinator->newShelf({});
    const QUuid b = coordinator->newShelf({});
    const QUuid c = coordinator->newShelf({});
    // a still floats, so the first toggle docks; after it no shelf floats and the second toggle
    // undocks them.
    window(b)->edge = DockEdge::left;
    window(c)->edge = DockEdge::right;
    coordinator->toggleDockAll();
    for (const QUuid &id : {a, b, c}) {
        EXPECT_TRUE(window(id)->calls.contains("dock"));
        EXPECT_TRUE(window(id)->dockedEdge());
    }
    coordinator->toggleDockAll();
    for (const QUuid &id : {a, b, c})
        EXPECT_FALSE(window(id)->dockedEdge());
}

TEST_F(ShelfCoordinatorTest, FocusMovesToTheNextShelfInLibraryOrderOrToANumberedOne)
{
    coordinator->focusNextShelf(); // nothing open
    const QUuid a = coordinator->newShelf({});
    const QUuid b = coordinator->newShelf({});
    const QUuid c = coordinator->newShelf({});
    coordinator->focusNextShelf();
    EXPECT_TRUE(window(a)->key) << "no shelf key: the first";
    // The fake does not give up key when another window takes it, so the test moves the flag by
    // hand.
    window(a)->key = false;
    window(b)->key = true;
    coordinator->focusNextShelf();
    EXPECT_TRUE(window(c)->key);
    window(b)->key = false;
    coordinator->focusNextShelf();
    EXPECT_EQ(window(a)->calls.count("makeKey"), 2) << "wraps from the last to the first";

    // Shelves are numbered from 1 and three are open, so 0, -1 and 4 name none and each beeps.
    for (int n : {0, -1, 4})
        coordinator->focusShelf(n);
    EXPECT_EQ(beeps, 3);
    window(b)->edge = DockEdge::left;
    coordinator->focusShelf(2);
    EXPECT_TRUE(window(b)->calls.contains("expand"));
    // A docked shelf is expanded first and only then takes the keyboard.
    EXPECT_EQ(window(b)->calls.last(), "makeKey");
}

} // namespace
