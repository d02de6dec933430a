/*
 * Drives a DetailView against a ShelfViewModel and checks both directions. Edits to the shelf,
 * selection, open group and folder path must show up in the summary text and in which content
 * widget is current, while clicks on the buttons, cells and empty space must arrive in the view
 * model. Each test first calls openView, since the view needs an open shelf in detail mode. Totals
 * can depend on sizes measured in the background by the shared SizeStore, so a test either reads
 * the label at once to catch the interim text or goes through settledSummary to wait for the
 * number.
 */
#include "Pondry/Shelves/ShelfViewModelTestFixture.h"

#include "ShelfViews/DetailView.h"
#include "ShelfViews/EntryCollectionView.h"
#include "ShelfViews/FolderBrowser.h"
#include "ShelfViews/SizeStore.h"
#include "model/FileSize.h"

#include <QAbstractButton>
#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

using namespace pondry;
using namespace pondry::test;

namespace {

class DetailViewTest : public ShelfViewModelTest
{
protected:
    // The mode is set before the view is built, so the view starts out in detail mode instead of
    // switching to it. The fixed 300 by 400 size keeps the cell positions that the click tests
    // rely on the same from run to run.
    void openView(const QList<ShelfItem> &items)
    {
        open(items);
        vm->setMode(ShelfViewModel::Mode::detail);
        view = std::make_unique<DetailView>(*vm);
        view->resize(300, 400);
    }
    // The summary once every size it needs has been measured.
    QString settledSummary()
    {
        // The spy serves as a wake-up: each wait returns as soon as the store reports a new
        // version, or after 200 ms without one.
        QSignalSpy arrived(&SizeStore::shared(), &SizeStore::versionChanged);
        // The text is read again after each arrival, because one new version need not complete the
        // total. Fifty rounds of 200 ms bound the wait at about ten seconds; after that the
        // interim text is returned and the caller's comparison fails instead of hanging. A summary
        // that is already settled returns without waiting.
        for (int i = 0; i < 50 && view->summaryLabel()->text().contains(QStringLiteral("Calculating")); ++i)
            arrived.wait(200);
        return view->summaryLabel()->text();
    }
    // Holds a reference to the view model of the base fixture. As a member of the derived class it
    // is destroyed first, so the view does not outlive that model.
    std::unique_ptr<DetailView> view;
};

TEST_F(DetailViewTest, SummaryCountsItemsWithTheirSizeOrTheSelection)
{
    const ShelfItem one = fileItem("one.bin", QByteArray(1500, 'x'));
    openView({one});
    EXPECT_EQ(settledSummary(), QStringLiteral("1 item · ") + FileSize::formatted(1500));

    // The list keeps the first file and gains six of 1000 bytes: 1500 + 6 × 1000 = 7500 bytes in 7
    // items.
    QList<ShelfItem> items{one};
    for (int i = 0; i < 6; ++i)
        items.append(fileItem(QStringLiteral("more%1.bin").arg(i), QByteArray(1000, 'y')));
    editShelf([&](Shelf &shelf) { shelf.items = items; });
    EXPECT_EQ(settledSummary(), QStringLiteral("7 items · ") + FileSize::formatted(7500));

    // A selection replaces the size with a count, so the label can be read at once. Clearing it
    // must bring the total back without an interim text, as all seven sizes are already known.
    vm->setSelection({items[2].id, items[4].id});
    EXPECT_EQ(view->summaryLabel()->text(), QStringLiteral("Selected: 2 of 7"));
    vm->setSelection({});
    EXPECT_EQ(view->summaryLabel()->text(), QStringLiteral("7 items · ") + FileSize::formatted(7500));

    // While a folder is browsed the toolbar still speaks of the shelf.
    const ShelfItem folder = folderItem("Inside");
    // Puts a file on disk inside the folder. The returned item is dropped because the shelf is to
    // hold the folder alone.
    fileItem("Inside/a.txt");
    editShelf([&](Shelf &shelf) { shelf.items = {folder}; });
    vm->setFolderPath({folder.url});
    EXPECT_NE(view->folderBrowser(), nullptr);
    EXPECT_EQ(view->currentContent(), view->folderBrowser());
    // Compares just the start of the text: the count must be that of the shelf, whatever size the
    // folder is measured at.
    EXPECT_TRUE(settledSummary().startsWith(QStringLiteral("1 item · ")));

    // The view outlives its shelf here and must fall back to an empty count and a size of zero.
    closeShelfInLibrary();
    EXPECT_EQ(view->summaryLabel()->text(), QStringLiteral("0 items · ") + FileSize::formatted(0));
}

// A shelf of thousands of files would stall the GUI thread for a file-system call an item.
TEST_F(DetailViewTest, ALargeShelfsTotalArrivesFromTheWorker)
{
    QList<ShelfItem> items;
    // The bound is inclusive, so this makes inlineLimit + 1 files, the smallest list that is over
    // the limit.
    for (int i = 0; i <= SizeStore::inlineLimit; ++i)
        items.append(fileItem(QStringLiteral("big%1.bin").arg(i), QByteArray(100, 'x')));
    openView(items);
    const QString count = QStringLiteral("%1 items · ").arg(items.size());
    // Read before the event loop runs again, so a result from the worker cannot have reached the
    // label yet.
    EXPECT_EQ(view->summaryLabel()->text(), count + QStringLiteral("Calculating size…"));
    EXPECT_EQ(settledSummary(), count + FileSize::formatted(100 * items.size()));

    // One item more: the old total is not shown for the new list.
    items.append(fileItem(QStringLiteral("one-more.bin"), QByteArray(100, 'x')));
    editShelf([&](Shelf &shelf) { shelf.items = items; });
    const QString newCount = QStringLiteral("%1 items · ").arg(items.size());
    EXPECT_EQ(view->summaryLabel()->text(), newCount + QStringLiteral("Calculating size…"));
    EXPECT_EQ(settledSummary(), newCount + FileSize::formatted(100 * items.size()));
}

// Files change on disk under a shelf that stays as it is: the total follows at the next check
// of the shelf's files, without a click or a layout switch to ask again.
TEST_F(DetailViewTest, TheTotalFollowsFilesThatGrowOrGoAway)
{
    // The sizes to follow: 60,000 + 900,000 = 960,000 at first; 866,000 appended gives 926,000 +
    // 900,000 = 1,826,000; with the second file removed 926,000 remain.
    const ShelfItem growing = fileItem("growing.jpg", QByteArray(60'000, 'x'));
    const ShelfItem doomed = fileItem("doomed.bin", QByteArray(900'000, 'y'));
    openView({growing, doomed});
    EXPECT_EQ(settledSummary(), QStringLiteral("2 items · ") + FileSize::formatted(960'000));

    {
        // The inner scope closes the file and so flushes the appended bytes before the check looks
        // at its size.
        QFile file(growing.url.toLocalFile());
        ASSERT_TRUE(file.open(QIODevice::Append));
        // Written within the same tick of the file system's clock, the size alone tells.
        file.write(QByteArray(866'000, 'x'));
    }
    // Moves the fixture's time on by one interval, which makes the periodic check of the files
    // due. Nothing else in the test tells the view to measure again.
    advance(ShelfViewModel::missingFileInterval);
    EXPECT_EQ(settledSummary(), QStringLiteral("2 items · ") + FileSize::formatted(1'826'000));

    // The file goes but its item stays on the shelf, so the count remains 2 while the total loses
    // 900,000 bytes.
    ASSERT_TRUE(QFile::remove(doomed.url.toLocalFile()));
    advance(ShelfViewModel::missingFileInterval);
    EXPECT_EQ(settledSummary(), QStringLiteral("2 items · ") + FileSize::formatted(926'000));
}

TEST_F(DetailViewTest, LayoutSwitchAndOptionsButtonWriteToTheViewModel)
{
    openView({fileItem("a.txt"), fileItem("b.txt")});
    EXPECT_EQ(view->gridButton()->toolTip(), QStringLiteral("Show as a grid"));
    EXPECT_EQ(view->listButton()->toolTip(), QStringLiteral("Show as a list"));
    EXPECT_EQ(view->optionsButton()->toolTip(), QStringLiteral("Name, color and options for this shelf"));
    EXPECT_EQ(view->collection()->layout().mode, EntryLayout::Mode::grid);

    view->listButton()->click();
    EXPECT_EQ(vm->layout(), ShelfViewModel::Layout::list);
    EXPECT_EQ(view->collection()->layout().mode, EntryLayout::Mode::list);
    EXPECT_EQ(view->collection()->entryRect(0).height(), 40);
    QSignalSpy changed(vm.get(), &ShelfViewModel::layoutChanged);
    // A second click on the active layout's button must leave the layout as it is; a button that
    // merely toggled would go back to the grid here.
    view->listButton()->click();
    EXPECT_EQ(vm->layout(), ShelfViewModel::Layout::list);
    view->gridButton()->click();
    EXPECT_EQ(vm->layout(), ShelfViewModel::Layout::grid);
    EXPECT_EQ(view->collection()->entryRect(0).size(), QSize(112, 112));

    view->optionsButton()->click();
    EXPECT_TRUE(vm->showCustomize());
}

TEST_F(DetailViewTest, ContentIsTheEntriesNoContentOrTheFolderBrowser)
{
    const ShelfItem a = fileItem("a.txt");
    const ShelfItem b = fileItem("b.txt");
    const ShelfItem folder = folderItem("Folder");
    openView({a, b, folder});
    EXPECT_EQ(view->currentContent(), view->collection());
    EXPECT_EQ(view->collection()->entries().size(), 3);

    // A group is one entry; opening it shows its members; a group whose members are gone shows
    // "No content" and keeps the toolbar.
    const QUuid groupID = QUuid::createUuid();
    // The library is taken as a copy, changed and handed back whole; the view model sees the
    // grouping once setLibrary is called.
    ShelfLibrary library = model->library();
    library.groupItems({a.id, b.id}, shelfID, groupID, QStringLiteral("Pair"));
    model->setLibrary(library);
    EXPECT_EQ(view->collection()->entries().size(), 2);
    vm->setOpenGroup(groupID);
    EXPECT_EQ(view->collection()->entries().size(), 2);
    // The count is 2 both before and after opening: first the group and the folder, then the
    // members a and b. That the first entry is no longer a group is what tells the two states
    // apart.
    EXPECT_FALSE(view->collection()->entries()[0].isGroup());
    // Takes a and b off the shelf while their group is still the open one, which leaves the view
    // with no entries although the shelf holds a folder.
    editShelf([&](Shelf &shelf) { shelf.items = {folder}; });
    auto *noContent = view->findChild<QLabel *>(QStringLiteral("noContent"));
    EXPECT_EQ(view->currentContent(), noContent);
    EXPECT_EQ(noContent->text(), QStringLiteral("No content"));
    // The view itself has not been shown, so isVisible would be false for any child. isVisibleTo
    // asks whether the label would appear once the view does.
    EXPECT_TRUE(view->summaryLabel()->isVisibleTo(view.get()));

    vm->setOpenGroup(std::nullopt);
    vm->setFolderPath({folder.url});
    ASSERT_NE(view->folderBrowser(), nullptr);
    EXPECT_EQ(view->currentContent(), view->folderBrowser());
    vm->setFolderPath({});
    // The browser exists just while a folder path is set, so callers must expect a null pointer
    // outside of it.
    EXPECT_EQ(view->folderBrowser(), nullptr);
    EXPECT_EQ(view->currentContent(), view->collection());
}

TEST_F(DetailViewTest, ATapOnEmptySpaceClearsTheSelectionAndAClickOnACellSelectsIt)
{
    const ShelfItem a = fileItem("a.txt");
    const ShelfItem b = fileItem("b.txt");
    openView({a, b});
    view->show();
    EntryCollectionView *cells = view->collection();
    QTest::mouseClick(cells->viewport(), Qt::LeftButton, {}, cells->entryRect(1).center());
    EXPECT_EQ(vm->selection(), QSet<QUuid>{b.id});
    // Two pixels from the right edge and at y 300 the point is clear of both 112-pixel cells, so
    // this is a click on empty space.
    QTest::mouseClick(cells->viewport(), Qt::LeftButton, {}, QPoint(cells->viewport()->width() - 2, 300));
    EXPECT_TRUE(vm->selection().isEmpty());

    vm->setSelection({a.id});
    // The click is delivered to the DetailView itself and not to the label, so it checks the
    // view's own handling of the toolbar area.
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, view->summaryLabel()->geometry().center());
    EXPECT_TRUE(vm->selection().isEmpty()) << "the toolbar's empty space counts too";
}

TEST_F(DetailViewTest, AShelfOfTenThousandItemsMakesNoWidgetPerItem)
{
    QList<ShelfItem> items;
    items.reserve(10000);
    // The items are built from paths alone, without creating ten thousand files on disk.
    for (int i = 0; i < 10000; ++i)
        items.append(ShelfItem::make(QUrl::fromLocalFile(QStringLiteral("/nonexistent/file%1.txt").arg(i))));
    openView(items);
    const int widgets = view->findChildren<QWidget *>().size();
    // The bound is far below the item count, so even one widget for each hundred items would break
    // it. The grab afterwards makes the view paint with the full list.
    EXPECT_LT(widgets, 40);
    EXPECT_EQ(view->collection()->entries().size(), 10000);
    EXPECT_FALSE(view->grab().isNull());
}

} // namespace
