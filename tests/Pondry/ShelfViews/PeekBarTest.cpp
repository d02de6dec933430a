/*
 * Follows the peek bar through a file that is present, disappears and comes back, reading its
 * detail line and Locate button after each step. The size arrives later through the shared
 * SizeStore, so the first test waits on that store's signal. The second renames the file on disk,
 * then paints the bar and runs pending events before it looks at the state.
 */
#include "ShelfViews/PeekBar.h"

#include "ShelfViews/SizeStore.h"
#include "model/FileSize.h"

#include "Pondry/Shelves/ShelfViewModelTestFixture.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace pondry::test {
namespace {

class PeekBarTest : public ShelfViewModelTest
{
};

TEST_F(PeekBarTest, APresentItemShowsSizeFolderAndAgeWithTheSizeFillingInWhenItArrives)
{
    const ShelfItem item = fileItem("report.txt", QByteArray(1500, 'x'));
    open({item});
    PeekBar bar(*vm);
    bar.resize(320, bar.sizeHint().height());
    EXPECT_EQ(bar.sizeHint().height(), 72);
    bar.setItem(item);
    bar.grab();

    QSignalSpy sizes(&SizeStore::shared(), &SizeStore::versionChanged);
    QString line = bar.detailText();
    // Sizes measured for other views may arrive first; only this file's size ends the wait.
    for (int i = 0; i < 10 && line.startsWith(QStringLiteral("…")); ++i) {
        // Each round allows 5 seconds for a signal; after ten signals the loop ends and the
        // comparison below fails on the "…" still in the line.
        ASSERT_TRUE(sizes.wait(5000));
        line = bar.detailText();
    }
    // The inner QFileInfo gives the folder's full path, the outer one its last part.
    const QString folder = QFileInfo(QFileInfo(filePath("report.txt")).absolutePath()).fileName();
    EXPECT_TRUE(line.startsWith(FileSize::formatted(1500) + " · " + folder + " · added ")) << line.toStdString();
    EXPECT_FALSE(bar.isMissing());
    EXPECT_TRUE(bar.locateButton()->isHidden());
}

TEST_F(PeekBarTest, AFileThatGoesAwayTurnsTheBarToLocateAndBackWhenItReturns)
{
    const ShelfItem item = fileItem("moved.txt");
    open({item});
    PeekBar bar(*vm);
    bar.resize(320, 72);
    bar.setItem(item);
    bar.grab();
    ASSERT_FALSE(bar.isMissing());

    ASSERT_TRUE(QFile::rename(filePath("moved.txt"), filePath("elsewhere.txt")));
    bar.grab();
    drainEvents();
    EXPECT_TRUE(bar.isMissing());
    EXPECT_EQ(bar.detailText(), "Can't be found. It was moved or deleted.");
    EXPECT_FALSE(bar.locateButton()->isHidden());
    EXPECT_EQ(bar.locateButton()->text(), "Locate…");

    // The answer has to be queued before the click asks for it; the empty optional means no file
    // was chosen.
    dialogs->locateAnswers.push_back(std::nullopt);
    QTest::mouseClick(bar.locateButton(), Qt::LeftButton);
    ASSERT_EQ(dialogs->locateCalls.size(), 1);

    ASSERT_TRUE(QFile::rename(filePath("elsewhere.txt"), filePath("moved.txt")));
    bar.grab();
    drainEvents();
    EXPECT_FALSE(bar.isMissing());
    EXPECT_TRUE(bar.locateButton()->isHidden());
}

} // namespace
} // namespace pondry::test
