/*
 * Checks how a list of shelf items is ordered by name, date, size and kind. Helpers build items
 * with fresh ids and a controlled path and time, and names() reduces a sorted list to file names
 * so that an expected order reads as plain strings. Some tests use paths that need not exist,
 * while the kind and size tests build real folders and files in a temporary directory. Ties recur
 * throughout, since equal items must keep their stored order.
 */
#include "model/ShelfSort.h"

#include "model/ShelfItem.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace pondry;

namespace {

const QDateTime kT0(QDate(2024, 5, 1), QTime(9, 0, 0), Qt::UTC);

ShelfItem item(const QString &path, int secondsAfterT0 = 0)
{
    return ShelfItem(QUuid::createUuid(), QUrl::fromLocalFile(path), std::nullopt,
                     kT0.addSecs(secondsAfterT0), ShelfItem::Origin::file);
}

QStringList names(const QList<ShelfItem> &items)
{
    QStringList out;
    for (const ShelfItem &i : items)
        out << i.fileName();
    return out;
}

QList<ShelfItem> itemsNamed(const QStringList &list)
{
    QList<ShelfItem> items;
    for (const QString &name : list)
        items << item(QStringLiteral("/nonexistent-pondry-test/") + name);
    return items;
}

// The file closes as f goes out of scope, so all its bytes are written when the helper returns. A
// failed ASSERT leaves only this helper, not the calling test.
void writeBytes(const QString &path, int count)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(count, 'x'));
}

} // namespace

TEST(ShelfSort, NamesOrderNaturallyWithoutRegardToCase)
{
    const QList<ShelfItem> items =
        itemsNamed({"file10.txt", "Banana.txt", "file2.txt", "apple.txt", "Apple.txt"});
    // Digits compare as numbers, so file2 comes before file10. apple and Apple tie and stay as
    // stored.
    EXPECT_EQ(names(sorted(ShelfSort::nameAscending, items)),
              QStringList({"apple.txt", "Apple.txt", "Banana.txt", "file2.txt", "file10.txt"}));
    // Names that compare equal keep their stored order in both directions.
    EXPECT_EQ(names(sorted(ShelfSort::nameDescending, items)),
              QStringList({"file10.txt", "file2.txt", "Banana.txt", "apple.txt", "Apple.txt"}));
}

TEST(ShelfSort, DateAndSizeAreStableForTies)
{
    QList<ShelfItem> items{item("/x/late", 10), item("/x/first", 0), item("/x/second", 0)};
    EXPECT_EQ(names(sorted(ShelfSort::dateAdded, items)), QStringList({"first", "second", "late"}));

    // Larger sizes come first: second has 9, then late and first tie at 5 and keep their stored
    // order, although late has the later date.
    const QHash<QString, qint64> sizes{{"late", 5}, {"first", 5}, {"second", 9}};
    const auto sizeOf = [&](const ShelfItem &i) { return sizes.value(i.fileName()); };
    EXPECT_EQ(names(sorted(ShelfSort::size, items, sizeOf)), QStringList({"second", "late", "first"}));
}

TEST(ShelfSort, KindOrdersByRawKindThenName)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("Folder")));
    // Only Folder is created on disk, so the other kinds can come only from the file names. a.pdf
    // is stored after b.pdf and must move ahead of it within their kind.
    const QList<ShelfItem> items{item(dir.filePath("b.pdf")),   item(dir.filePath("Folder")),
                                 item(dir.filePath("z.zip")),   item(dir.filePath("a.pdf")),
                                 item(dir.filePath("Tool.app")), item(dir.filePath("notes.txt"))};
    EXPECT_EQ(names(sorted(ShelfSort::kind, items)),
              QStringList({"Tool.app", "z.zip", "Folder", "a.pdf", "b.pdf", "notes.txt"}));
}

TEST(ShelfSort, SizeMeasuresFoldersWholeAndEachItemOnce)
{
    QTemporaryDir dir;
    QDir root(dir.path());
    ASSERT_TRUE(root.mkpath(QStringLiteral("folder/sub")));
    writeBytes(root.filePath("folder/sub/a"), 300);
    writeBytes(root.filePath("small"), 100);
    // The folder counts its 300 bytes from two levels down and so beats the 100 of small. The
    // missing path sorts last.
    QList<ShelfItem> items{item(root.filePath("missing")), item(root.filePath("small")),
                           item(root.filePath("folder"))};
    EXPECT_EQ(names(sorted(ShelfSort::size, items)), QStringList({"folder", "small", "missing"}));

    // A size function whose answers change between calls, as a file growing mid-sort would:
    // with keys taken once per item each item is asked exactly once.
    for (int i = 0; i < 40; ++i)
        items << item(root.filePath(QStringLiteral("f%1").arg(i)));
    int calls = 0;
    // The answers run 1 to 6, then 0, and repeat. With 3 + 40 = 43 items exactly 43 calls are
    // allowed; asking during comparisons would take more and give contradictory answers.
    const auto unstable = [&](const ShelfItem &) { return qint64(++calls % 7); };
    const QList<ShelfItem> result = sorted(ShelfSort::size, items, unstable);
    EXPECT_EQ(calls, items.size());
    EXPECT_EQ(result.size(), items.size());
}
