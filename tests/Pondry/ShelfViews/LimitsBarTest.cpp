/*
 * Checks the total, the per-file maximum and the warnings that a bar shows for items about to be
 * shared. The warning rules are first tested as a plain static function, then through a live bar
 * over real files. Sizes reach the bar through the shared SizeStore, so the tests separate what is
 * shown at once from what appears after waitForTotal. Selecting an item narrows what the bar
 * counts.
 */
#include "Pondry/Shelves/ShelfViewModelTestFixture.h"

#include "ShelfViews/LimitsBar.h"
#include "ShelfViews/SizeStore.h"
#include "model/FileSize.h"

#include <QSignalSpy>

using namespace pondry;
using namespace pondry::test;

namespace {

class LimitsBarTest : public ShelfViewModelTest
{
protected:
    ~LimitsBarTest() override { bar.reset(); }

    // A sparse file: its logical size is what counts, without the disk space.
    ShelfItem sizedFile(const QString &name, qint64 size)
    {
        ShelfItem item = fileItem(name, QByteArray());
        QFile file(item.url.toLocalFile());
        // EXPECT is used because the function returns a value, which GoogleTest's fatal assertions
        // do not allow. The item is made while the file is empty, so its size has to be measured
        // from disk afterwards.
        EXPECT_TRUE(file.open(QIODevice::ReadWrite) && file.resize(size));
        return item;
    }
    void showBar(const QList<ShelfItem> &items, const ShareCapabilities &caps)
    {
        open(items);
        bar = std::make_unique<LimitsBar>(*vm, caps);
        bar->show();
    }
    // Sizes are measured off the GUI thread; the bar redraws when they arrive.
    void waitForTotal(qint64 bytes)
    {
        QSignalSpy arrived(&SizeStore::shared(), &SizeStore::versionChanged);
        // One signal may bring the size of only one file, so the text is compared again after
        // each, for at most 20 waits of 500 ms. A wait that times out just leads to another look.
        for (int i = 0; i < 20 && bar->totalText() != FileSize::formatted(bytes); ++i)
            arrived.wait(500);
        EXPECT_EQ(bar->totalText(), FileSize::formatted(bytes));
    }

    std::unique_ptr<LimitsBar> bar;
};

TEST(LimitsBarWarnings, AreListedInOrderAndEveryLimitIsStrict)
{
    ShareCapabilities all;
    all.maxItems = 2;
    all.maxItemSize = 1000;
    all.maxCombinedSize = 1500;
    const QString tooMany = QStringLiteral("Too many items (max 2).");
    const QString tooLarge = QStringLiteral("A file is larger than %1.").arg(FileSize::formatted(1000));
    const QString together = QStringLiteral("Together the files are larger than %1.").arg(FileSize::formatted(1500));
    struct Case
    {
        const char *name;
        ShareCapabilities caps;
        qsizetype count;
        qint64 largest;
        qint64 total;
        QStringList expected;
    };
    // A value equal to its limit passes and one more fails, as 1000 and 1001 show. Unknown sizes
    // come in as 0 and so give no warning, and a limit that is not exceeded leaves no gap in the
    // list.
    const Case cases[] = {
        {"no limits", ShareCapabilities(), 900, qint64(1) << 40, qint64(1) << 42, {}},
        {"all exactly at their limits", all, 2, 1000, 1500, {}},
        {"one over each", all, 3, 1001, 1501, {tooMany, tooLarge, together}},
        {"two apply", all, 3, 10, 1501, {tooMany, together}},
        {"sizes not known yet", all, 1, 0, 0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LimitsBar::warnings(c.caps, c.count, c.largest, c.total), c.expected);
    }
}

TEST_F(LimitsBarTest, APerFileMaximumShowsAndWarnsOnceTheSizeIsKnown)
{
    const qint64 limit = 262144000;
    ShareCapabilities caps;
    caps.maxItemSize = limit;
    showBar({sizedFile("exact.bin", limit), sizedFile("over.bin", limit + 1)}, caps);
    EXPECT_EQ(bar->perFileText(), QStringLiteral("Max %1 per file").arg(FileSize::formatted(limit)));
    // New files are measured off the GUI thread: until then they count as nothing.
    EXPECT_EQ(bar->totalText(), FileSize::formatted(0));
    EXPECT_TRUE(bar->shownWarnings().isEmpty());
    // The two files differ by a single byte, and that byte alone brings the warning.
    waitForTotal(2 * limit + 1);
    EXPECT_EQ(bar->shownWarnings(), QStringList{QStringLiteral("A file is larger than %1.").arg(FileSize::formatted(limit))});

    // Only the file at the limit: no warning.
    vm->setSelection({model->library().shelf(shelfID)->items.first().id});
    EXPECT_EQ(bar->totalText(), FileSize::formatted(limit));
    EXPECT_TRUE(bar->shownWarnings().isEmpty());
}

TEST_F(LimitsBarTest, TooManyItemsShowsAtOnceAndAServiceWithoutLimitsShowsOnlyTheTotal)
{
    ShareCapabilities caps;
    caps.maxItems = 1;
    showBar({fileItem("a.txt", "aaaa"), fileItem("b.txt", "bb")}, caps);
    EXPECT_EQ(bar->shownWarnings(), QStringList{QStringLiteral("Too many items (max 1).")}) << "no wait for sizes";

    // Limits can be replaced on a live bar: the item count warning goes, and only the total of 4 +
    // 2 = 6 bytes remains.
    bar->setCapabilities(ShareCapabilities());
    waitForTotal(6);
    EXPECT_TRUE(bar->perFileText().isEmpty());
    EXPECT_TRUE(bar->shownWarnings().isEmpty());
}

} // namespace
