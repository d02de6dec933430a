/*
 * Checks the recent shelves widget from the stored list to the window: decoding the JSON, choosing
 * between the copies in two folders, showing rows and their links, and reading again when a file
 * changes. The helpers build JSON rows and numbered ids, and the fixture gives each test its own
 * temporary data and widget folders. Tests that touch files go through put(), which replaces
 * widget.json by a rename, so the watching is tried against a file that disappears rather than one
 * that is edited.
 */
#include "RecentProvider.h"
#include "RecentShelfRow.h"
#include "RecentShelvesView.h"
#include "RecentShelvesWidget.h"
#include "ShelfSnapshot.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace pondry;

namespace {

// The values go in without JSON escaping, so a quote or backslash in the id or name would break
// the row.
QByteArray row(const QString &id, const QString &name, int count, bool pinned)
{
    return QStringLiteral(R"({"id":"%1","name":"%2","count":%3,"pinned":%4})")
        .arg(id, name)
        .arg(count)
        .arg(pinned ? "true" : "false")
        .toUtf8();
}

QByteArray list(const QList<QByteArray> &rows)
{
    return '[' + rows.toVector().toList().join(',') + ']';
}

// Pads the number to the 12 digits of the last group: uuid(7) is
// 00000000-0000-4000-8000-000000000007.
QString uuid(int n)
{
    return QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'));
}

class RecentShelvesTest : public ::testing::Test
{
protected:
    RecentShelvesTest()
    {
        QDir(m_root.path()).mkpath("data");
        QDir(m_root.path()).mkpath("own");
    }

    QString data() const { return m_root.filePath("data"); }
    QString own() const { return m_root.filePath("own"); }
    // The order is the order of preference: the data folder's copy goes before the widget's own.
    QStringList folders() const { return {data(), own()}; }

    // Written the way Pondry writes it: a new file renamed over the old one.
    static void put(const QString &folder, const QByteArray &bytes)
    {
        QSaveFile file(QDir(folder).filePath("widget.json"));
        // A failed ASSERT leaves only this function, which must return void for it; the calling
        // test goes on.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Checked before the rename: on a full disk commit() would put a short file in place.
        ASSERT_EQ(file.write(bytes), bytes.size());
        // write() may only fill a buffer, so a write error can first show up here.
        ASSERT_TRUE(file.flush()) << qPrintable(file.errorString());
        ASSERT_TRUE(file.commit());
    }

    static QStringList names(const QList<ShelfSnapshot> &shelves)
    {
        QStringList out;
        for (const ShelfSnapshot &s : shelves)
            out.append(s.name);
        return out;
    }

    QTemporaryDir m_root;
};

// The good input also has an unknown key, the keys in another order, an empty name and a count of
// 0, all of which must be accepted.
TEST(ShelfSnapshotDecoding, AllFourKeysOfTheRightTypeOrTheWholeCopyIsRejected)
{
    const auto good = ShelfSnapshot::decodeList(
        R"([{"id":"A","name":"Work","count":3,"pinned":true,"extra":[1]},{"pinned":false,"count":0,"name":"","id":"B"}])");
    ASSERT_TRUE(good);
    EXPECT_EQ(*good, (QList<ShelfSnapshot>{{"A", "Work", 3, true}, {"B", "", 0, false}}));
    // An empty list decodes successfully, which is different from the failure that the inputs
    // below must give.
    EXPECT_EQ(ShelfSnapshot::decodeList("[]"), QList<ShelfSnapshot>{});

    // Among these are a missing key in the second element only, a wrong type for each key in turn,
    // a fractional count and a list without its closing bracket.
    const char *bad[] = {
        "",
        "{}",
        "[1]",
        R"([{"id":"A","name":"x","count":1,"pinned":true},{"id":"B","name":"y","count":1}])",
        R"([{"id":1,"name":"x","count":1,"pinned":true}])",
        R"([{"id":"A","name":null,"count":1,"pinned":true}])",
        R"([{"id":"A","name":"x","count":"1","pinned":true}])",
        R"([{"id":"A","name":"x","count":1.5,"pinned":true}])",
        R"([{"id":"A","name":"x","count":1,"pinned":1}])",
        R"([{"id":"A","name":"x","count":1,"pinned":true})",
    };
    for (const char *json : bad)
        EXPECT_FALSE(ShelfSnapshot::decodeList(json)) << json;
}

TEST_F(RecentShelvesTest, TheFirstCopyThatDecodesWins)
{
    const QByteArray fromData = list({row(uuid(1), "Data copy", 1, true)});
    const QByteArray fromOwn = list({row(uuid(2), "Own copy", 2, false)});

    // Both folders exist but hold no file yet, which must give an empty list and not an error.
    EXPECT_TRUE(RecentProvider::loadShelves(folders()).isEmpty()); // none anywhere

    put(own(), fromOwn);
    EXPECT_EQ(names(RecentProvider::loadShelves(folders())), QStringList{"Own copy"});

    // Both copies are valid now, and only the data folder's is shown; the two are not merged.
    put(data(), fromData);
    EXPECT_EQ(names(RecentProvider::loadShelves(folders())), QStringList{"Data copy"});

    // One bad element passes over the data copy as a whole.
    put(data(), list({row(uuid(1), "Good", 1, true), R"({"id":"x","name":"Bad","count":1})"}));
    EXPECT_EQ(names(RecentProvider::loadShelves(folders())), QStringList{"Own copy"});

    // The data copy is still the bad one from above, so neither decodes and the list is empty.
    put(own(), "not json");
    EXPECT_TRUE(RecentProvider::loadShelves(folders()).isEmpty());
}

TEST(RecentProviderFolders, TheDataFolderThenTheWidgetsOwn)
{
    // The environment belongs to the whole process, so the value is put back at the end. The
    // checks are EXPECTs, which carry on after a failure and so let that last line run.
    const QByteArray previous = qgetenv("PONDRY_DATA_DIR");
    qputenv("PONDRY_DATA_DIR", "/custom/data");
    EXPECT_EQ(RecentProvider::candidateFolders(), (QStringList{"/custom/data", RecentProvider::ownFolder()}));
    EXPECT_TRUE(RecentProvider::ownFolder().endsWith("/pondry-widget"));
    // An empty variable must count as not set and lead to the default folder.
    qputenv("PONDRY_DATA_DIR", "");
    EXPECT_TRUE(RecentProvider::candidateFolders().first().endsWith("/Pondry"));
    qputenv("PONDRY_DATA_DIR", previous);
}

TEST(RecentShelvesViewRows, ThreeRowsSmallSixMediumInTheWrittenOrder)
{
    RecentEntry entry;
    // Eight shelves are more than either size shows, so both have to cut the list. The first two
    // are pinned, which makes rows()[2] the first with the other symbol.
    for (int i = 1; i <= 8; ++i)
        entry.shelves.append({uuid(i), QStringLiteral("Shelf %1").arg(i), i - 1, i <= 2});

    for (const auto &[family, expected] : {std::pair{RecentShelvesView::Family::small, 3},
                                           std::pair{RecentShelvesView::Family::medium, 6}}) {
        RecentShelvesView view(family);
        view.setEntry(entry);
        // Fatal, because the loop below indexes the rows up to this number.
        ASSERT_EQ(view.rows().size(), expected);
        // isHidden() tells the widget's own state, so it works although the view is never shown;
        // isVisible() would be false either way.
        EXPECT_TRUE(view.emptyState()->isHidden());
        for (int i = 0; i < expected; ++i)
            EXPECT_EQ(view.rows()[i]->shelf(), entry.shelves[i]);
        EXPECT_EQ(view.rows()[0]->symbol(), "pin.fill");
        EXPECT_EQ(view.rows()[2]->symbol(), "square.stack");
    }

    // A shorter list shows what there is; none shows the empty state and nothing else.
    RecentShelvesView view(RecentShelvesView::Family::medium);
    // The same view goes from one row to none, so setEntry() has to replace the old rows instead
    // of adding to them.
    view.setEntry({{}, {entry.shelves[0]}});
    EXPECT_EQ(view.rows().size(), 1);
    view.setEntry({});
    EXPECT_TRUE(view.rows().isEmpty());
    EXPECT_FALSE(view.emptyState()->isHidden());
}

TEST(RecentShelvesViewRows, LinksOpenTheShelfOrANewOne)
{
    RecentShelvesView view(RecentShelvesView::Family::small);
    QSignalSpy opened(&view, &RecentShelvesView::linkActivated);
    view.newShelfLink()->click();
    ASSERT_EQ(opened.size(), 1);
    // takeFirst() also empties the spy, so the next click can be checked for exactly one signal
    // again.
    EXPECT_EQ(opened.takeFirst().at(0).toUrl(), QUrl("pondry://shelf/new"));

    view.setEntry({{}, {{uuid(7), "Seven", 0, false}, {"x&y#z", "Odd", 1, false}, {"a b", "Spaced", 1, false}}});
    view.rows()[0]->click();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.takeFirst().at(0).toUrl(), QUrl("pondry://shelf/drag?id=" + uuid(7)));
    // The id is appended as it is; one that does not make a valid URL leaves the row without a link.
    EXPECT_EQ(view.rows()[1]->link(), QUrl("pondry://shelf/drag?id=x&y#z"));
    EXPECT_FALSE(view.rows()[2]->isEnabled());
    // The spy is empty at this point, so any signal from the disabled row would show.
    view.rows()[2]->click();
    EXPECT_TRUE(opened.isEmpty());
}

TEST(RecentShelvesViewRows, ALongNameStaysOnOneLine)
{
    RecentShelvesView view(RecentShelvesView::Family::small);
    view.resize(180, 160);
    // 200 wide letters can't fit into 180 pixels, and the line break tests that the name is not
    // split over two lines.
    view.setEntry({{}, {{uuid(1), QString(200, 'W') + "\nsecond line", 12, true}}});
    // Showing the view lays it out, so the row has its real width before the shortened name is
    // read.
    view.show();
    RecentShelfRow *row = view.rows()[0];
    const QString shown = row->shownName();
    EXPECT_FALSE(shown.contains('\n'));
    // U+2026 is the ellipsis, the sign that the name was cut to fit.
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    EXPECT_LE(row->fontMetrics().horizontalAdvance(shown), row->width());
}

TEST_F(RecentShelvesTest, TheWindowReadsTheFileAgainWhenPondryReplacesIt)
{
    put(data(), list({row(uuid(1), "First", 1, true)}));
    RecentShelvesWidget widget(RecentShelvesView::Family::medium, folders(), [](const QUrl &) {});
    // No event loop has run since the constructor, so the first read must happen inside it.
    ASSERT_EQ(widget.view()->rows().size(), 1);
    EXPECT_TRUE(widget.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(widget.windowFlags().testFlag(Qt::WindowStaysOnBottomHint));
    EXPECT_EQ(widget.windowType(), Qt::Tool);

    QSignalSpy reloaded(&widget, &RecentShelvesWidget::reloaded);
    put(data(), list({row(uuid(1), "First", 1, true), row(uuid(2), "Second", 0, true)}));
    // qWaitFor() runs the event loop, without which no file change would be reported. It returns
    // as soon as the condition holds; 5000 ms is just the limit.
    ASSERT_TRUE(QTest::qWaitFor([&] { return widget.view()->rows().size() == 2; }, 5000));
    EXPECT_EQ(widget.view()->rows()[1]->shelf().name, "Second");

    // A second replacement is seen too, although the first took the file out of the watch.
    put(data(), "[]");
    ASSERT_TRUE(QTest::qWaitFor([&] { return widget.view()->rows().isEmpty(); }, 5000));
    EXPECT_FALSE(widget.view()->emptyState()->isHidden());
}

TEST_F(RecentShelvesTest, AFolderMadeAfterTheStartIsWatchedOnTheNextRead)
{
    // Only the path is made here. The folder must be missing when the widget starts, which is why
    // the fixture doesn't create it.
    const QString later = m_root.filePath("later");
    RecentShelvesWidget widget(RecentShelvesView::Family::small, {later, own()}, [](const QUrl &) {});
    EXPECT_TRUE(widget.view()->rows().isEmpty());
    // Pondry's first write lands in the widget's own folder, which is watched; the data folder
    // comes into being with it and is watched from then on.
    QDir().mkpath(later);
    put(own(), list({row(uuid(1), "Own", 1, false)}));
    // This wait is part of the test: the new folder is picked up during the read that the own copy
    // triggers, so the next write must not come before it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return widget.view()->rows().size() == 1; }, 5000));
    put(later, list({row(uuid(2), "Data", 1, true)}));
    // Both copies have one row, so the name has to tell which was read. The check for no rows
    // comes first because the condition indexes row 0.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !widget.view()->rows().isEmpty() && widget.view()->rows()[0]->shelf().name == "Data"; }, 5000));
}

} // namespace
