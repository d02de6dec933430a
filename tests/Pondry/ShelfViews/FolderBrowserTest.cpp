/*
 * Covers how a folder is listed and how the listing behaves on screen. The identifier and listing
 * functions are static and are called directly on paths, while the widget tests build a
 * FolderBrowser on the fixture's view model, whose folder path decides what is listed. Listings
 * arrive through the listed signal, so a test waits for it before it reads the entries or the
 * collection. Selection, layout and navigation live in the same view model, so clicks sent to the
 * view are checked there.
 */
#include "Pondry/Shelves/ShelfViewModelTestFixture.h"

#include "ShelfViews/EntryCollectionView.h"
#include "ShelfViews/FolderBrowser.h"

#include <QLabel>
#include <QSignalSpy>
#include <QStackedLayout>
#include <QTest>

using namespace pondry;
using namespace pondry::test;

namespace {

QStringList namesOf(const QList<ShelfItem> &items)
{
    QStringList names;
    for (const ShelfItem &item : items)
        names.append(item.fileName());
    return names;
}

TEST(FolderBrowserIDTest, IdentifiersArePathHashesInTheLayoutOfAUUID)
{
    struct Case
    {
        QUrl url;
        QString id;
    };
    const Case cases[] = {
        {QUrl::fromLocalFile(QStringLiteral("/tmp")), QStringLiteral("00000001-7c78-d145-9e37-79b80332ad50")},
        {QUrl(), QStringLiteral("00000000-0000-1505-9e37-79b97f4a6910")},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(FolderBrowser::stableID(c.url), c.id) << c.url.toString().toStdString();
        // QUuid turns text it cannot parse into a null value, so this also proves that the layout
        // is well formed. It holds for the empty URL too.
        EXPECT_FALSE(QUuid(c.id).isNull());
    }
    // Non-ASCII paths hash their UTF-8 bytes; a different path gives a different identifier.
    const QString a = FolderBrowser::stableID(QUrl::fromLocalFile(QStringLiteral("/tmp/é")));
    EXPECT_EQ(a, FolderBrowser::stableID(QUrl::fromLocalFile(QStringLiteral("/tmp/é"))));
    EXPECT_NE(a, FolderBrowser::stableID(QUrl::fromLocalFile(QStringLiteral("/tmp/e"))));
    // 32 hexadecimal digits and four hyphens, without the braces QUuid writes by default.
    EXPECT_EQ(a.size(), 36);
}

class FolderBrowserTest : public ShelfViewModelTest
{
protected:
    void SetUp() override
    {
        folder = folderItem(QStringLiteral("Projects"));
        // The names test the ordering: file10 comes before file2 in a plain character sort, and
        // the dot file must not be listed at all.
        for (const char *name : {"file10.txt", "file2.txt", "B.txt", ".hidden"})
            fileItem(QStringLiteral("Projects/") + QLatin1String(name));
        // One call makes both Sub and its only child, so opening Sub later gives a listing of
        // exactly one entry.
        QDir().mkpath(filePath(QStringLiteral("Projects/Sub/inner")));
        open({folder});
        vm->setMode(ShelfViewModel::Mode::detail);
    }
    // A browser showing the folder, its first listing in.
    std::unique_ptr<FolderBrowser> browse()
    {
        // The path is set before the browser is built, so its first listing is already the one for
        // this folder.
        vm->setFolderPath({folder.url});
        auto browser = std::make_unique<FolderBrowser>(*vm);
        browser->resize(300, 400);
        browser->show();
        waitListed(*browser);
        return browser;
    }
    // Returns void because GoogleTest's fatal assertions need that. The isListed check matters
    // when the first listing is already in: no further signal would come, and the wait would run
    // out its five seconds. After a path change, tests wait on a spy of their own instead.
    static void waitListed(FolderBrowser &browser)
    {
        QSignalSpy listed(&browser, &FolderBrowser::listed);
        if (!browser.isListed())
            ASSERT_TRUE(listed.wait(5000));
    }
    ShelfItem folder;
};

TEST_F(FolderBrowserTest, ListsOneLevelInNameOrderWithoutHiddenFilesAndKeepsIdentifiers)
{
    const FolderBrowser::Listing first = FolderBrowser::list(filePath("Projects"), QDateTime::currentDateTimeUtc());
    // Digits compare as numbers and case is ignored, so B comes before file2 and file2 before
    // file10. The folder is sorted among the files, not ahead of them.
    EXPECT_EQ(namesOf(first.entries),
              (QStringList{QStringLiteral("B.txt"), QStringLiteral("file2.txt"), QStringLiteral("file10.txt"),
                           QStringLiteral("Sub")}));
    ASSERT_EQ(first.folders.size(), 1);
    // Folders are marked by identifier, not by position; index 3 is Sub.
    EXPECT_TRUE(first.folders.contains(first.entries[3].id));
    for (const ShelfItem &entry : first.entries) {
        EXPECT_EQ(entry.id, QUuid(FolderBrowser::stableID(entry.url)));
        EXPECT_FALSE(entry.bookmark);
        EXPECT_FALSE(entry.groupID);
    }

    const FolderBrowser::Listing again = FolderBrowser::list(filePath("Projects"), QDateTime::currentDateTimeUtc());
    EXPECT_EQ(again.entries[1].id, first.entries[1].id);
    ASSERT_TRUE(QFile::rename(filePath("Projects/B.txt"), filePath("Projects/C.txt")));
    const FolderBrowser::Listing renamed = FolderBrowser::list(filePath("Projects"), QDateTime::currentDateTimeUtc());
    EXPECT_NE(renamed.entries[2].id, first.entries[0].id) << "a renamed file is a new entry";

    // A missing path and a path that names a file both give an empty listing, not an error.
    EXPECT_TRUE(FolderBrowser::list(filePath("nowhere"), QDateTime::currentDateTimeUtc()).entries.isEmpty());
    EXPECT_TRUE(FolderBrowser::list(filePath("Projects/C.txt"), QDateTime::currentDateTimeUtc()).entries.isEmpty());
}

TEST_F(FolderBrowserTest, FilesAddedOnDiskAppearAndASelectedEntryStaysSelected)
{
    auto browser = browse();
    EXPECT_EQ(browser->entries().size(), 4);
    EXPECT_EQ(browser->collection()->entries().size(), 4);
    // Index 1 is file2.txt. The file added below sorts first and pushes it to index 2, so a
    // selection kept by position would end up on B.txt.
    vm->itemClicked(browser->entries()[1], {}, 1);
    ASSERT_EQ(vm->folderSelection().size(), 1);

    // The spy exists before the file does, so the signal cannot slip past it. Nothing asks for a
    // new listing here; the change on disk alone has to cause it.
    QSignalSpy listed(browser.get(), &FolderBrowser::listed);
    fileItem(QStringLiteral("Projects/A new one.txt"));
    ASSERT_TRUE(listed.wait(5000));
    EXPECT_EQ(namesOf(browser->entries()).first(), QStringLiteral("A new one.txt"));
    EXPECT_EQ(browser->collection()->entries().size(), 5);
    // The selection is kept by identifier, which the new listing gives the same entry again.
    EXPECT_EQ(vm->folderSelection().first().id, browser->entries()[2].id);
    EXPECT_EQ(browser->entries()[2].fileName(), QStringLiteral("file2.txt"));
}

TEST_F(FolderBrowserTest, AnEmptyOrVanishedFolderSaysItIsEmpty)
{
    QDir().mkpath(filePath(QStringLiteral("Projects/Empty")));
    // The last URL of the path is the folder on show, and the ones before it are its parents.
    vm->setFolderPath({folder.url, QUrl::fromLocalFile(filePath(QStringLiteral("Projects/Empty")))});
    FolderBrowser browser(*vm);
    browser.show();
    waitListed(browser);
    auto *stack = browser.findChild<QStackedLayout *>();
    ASSERT_NE(stack, nullptr);
    auto *empty = browser.findChild<QLabel *>(QStringLiteral("folderEmpty"));
    EXPECT_EQ(stack->currentWidget(), empty);
    EXPECT_EQ(empty->text(), QStringLiteral("“Empty” is empty"));

    // Back one level lists the parent; deleting it while open leaves the same line.
    QSignalSpy listed(&browser, &FolderBrowser::listed);
    vm->setFolderPath({folder.url});
    ASSERT_TRUE(listed.wait(5000));
    EXPECT_EQ(stack->currentWidget(), browser.collection());
    ASSERT_TRUE(QDir(filePath(QStringLiteral("Projects"))).removeRecursively());
    // QSignalSpy's wait looks for an emission after the call, so the listing received above does
    // not satisfy it.
    ASSERT_TRUE(listed.wait(5000));
    EXPECT_EQ(stack->currentWidget(), empty);
    EXPECT_EQ(empty->text(), QStringLiteral("“Projects” is empty"));
}

TEST_F(FolderBrowserTest, EntriesAreSmallCellsOrRowsThatNeverPeekAndOpenFoldersFurther)
{
    auto browser = browse();
    EntryCollectionView *view = browser->collection();
    EXPECT_EQ(view->entryRect(0).size(), QSize(84, 84));
    EXPECT_EQ(view->entryRect(0).top(), 8);

    // No preview, so no badges: a press anywhere on the cell is a click.
    vm->setPeekID(browser->entries()[0].id);
    EXPECT_TRUE(view->zonesOf(0).isEmpty());
    // The shelf's own selection holds the parent folder. A drag from the browser must carry only
    // the entry under the pointer, not that selection.
    vm->setSelection({folder.id});
    EXPECT_EQ(view->dragItems(0), QList<ShelfItem>{browser->entries()[0]});

    // A double click on the folder entry lists it next.
    QSignalSpy listed(browser.get(), &FolderBrowser::listed);
    // Entry rectangles are in viewport coordinates, so the events go to the viewport and not to
    // the view. Index 3 is Sub.
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, view->entryRect(3).center());
    ASSERT_EQ(vm->folderPath().size(), 2);
    ASSERT_TRUE(listed.wait(5000));
    EXPECT_EQ(namesOf(browser->entries()), QStringList{QStringLiteral("inner")});

    // In a list, the chevron of a folder's row opens it; a press elsewhere selects the row.
    vm->setFolderPath({folder.url});
    ASSERT_TRUE(listed.wait(5000));
    vm->setLayout(ShelfViewModel::Layout::list);
    // Read after the switch to the list, because the grid rectangle of the same entry no longer
    // applies.
    const QRect subRow = view->entryRect(3);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(subRow.left() + 50, subRow.center().y()));
    // value(0) gives a default item when nothing is selected, so a failure is reported here
    // instead of reading past the end.
    EXPECT_EQ(vm->folderSelection().value(0).fileName(), QStringLiteral("Sub"));
    EXPECT_EQ(vm->folderPath().size(), 1);
    // Five in from the right edge falls inside the 22 wide chevron strip, while the press at left
    // + 50 was well clear of it. The path changes during the click itself, so no listing has to be
    // awaited.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(subRow.right() - 5, subRow.center().y()));
    EXPECT_EQ(vm->folderPath().size(), 2);
}

} // namespace
