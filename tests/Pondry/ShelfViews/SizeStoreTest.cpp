#include "ShelfViews/SizeStore.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace pondry {
namespace {

void writeFile(const QString &path, qsizetype bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(bytes, 'x'));
}

TEST(SizeStoreTest, TotalIsIncompleteUntilTheFolderIsMeasuredThenComplete)
{
    QTemporaryDir dir;
    writeFile(dir.filePath("a"), 10);
    writeFile(dir.filePath("b"), 20);
    QDir(dir.path()).mkdir("folder");
    writeFile(dir.filePath("folder/c"), 30);
    const QList<QUrl> urls{QUrl::fromLocalFile(dir.filePath("a")), QUrl::fromLocalFile(dir.filePath("b")),
                           QUrl::fromLocalFile(dir.filePath("folder"))};

    SizeStore store;
    EXPECT_EQ(store.totalSize({}).bytes, 0);
    EXPECT_FALSE(store.totalSize({}).incomplete);

    QSignalSpy arrived(&store, &SizeStore::versionChanged);
    SizeStore::Total total = store.totalSize(urls);
    while (total.incomplete) {
        ASSERT_TRUE(arrived.count() > 0 || arrived.wait(5000));
        arrived.clear();
        total = store.totalSize(urls);
    }
    EXPECT_GE(total.bytes, 60);
    EXPECT_GE(store.version(), 1u);
}

// A shelf of many folders finishing their measurements together must not redraw once a folder.
TEST(SizeStoreTest, SizesArrivingInOneTurnRaiseTheVersionOnceOnTheNextTurn)
{
    SizeStore store;
    QSignalSpy changed(&store, &SizeStore::versionChanged);
    for (int i = 0; i < 5; ++i)
        store.sizesArrived();
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(store.version(), 0u);
    QCoreApplication::processEvents();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(store.version(), 1u);

    store.sizesArrived();
    QCoreApplication::processEvents();
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(store.version(), 2u);
}

} // namespace
} // namespace pondry
