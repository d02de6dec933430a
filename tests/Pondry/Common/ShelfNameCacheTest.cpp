#include "Common/ShelfNameCache.h"

#include <QSignalSpy>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>

namespace pondry {
namespace {

Shelf shelfOf(const QStringList &paths, std::optional<QString> name = std::nullopt)
{
    QList<ShelfItem> items;
    for (const QString &path : paths)
        items << ShelfItem::make(QUrl::fromLocalFile(path));
    return Shelf(QUuid::createUuid(), name, items, std::nullopt, false, ShelfSort::dateAdded,
                 QDateTime(QDate(2024, 5, 1), QTime(9, 0), Qt::UTC));
}

TEST(ShelfNameCache, KindNamesAreWorkedOutOffTheCallingThreadOncePerContent)
{
    std::atomic<int> calls = 0;
    const Qt::HANDLE caller = QThread::currentThreadId();
    std::atomic<bool> offThread = true;
    ShelfNameCache cache([&](const Shelf &shelf) {
        ++calls;
        if (QThread::currentThreadId() == caller)
            offThread = false;
        return QStringLiteral("named %1").arg(shelf.items.size());
    });
    QSignalSpy arrived(&cache, &ShelfNameCache::namesArrived);

    Shelf shelf = shelfOf({"/a/1.txt", "/a/2.txt"});
    EXPECT_EQ(cache.name(shelf, true), "2 Items");
    EXPECT_EQ(cache.name(shelf, true), "2 Items"); // asked again while on its way: no second job
    ASSERT_TRUE(arrived.wait(5000));
    EXPECT_EQ(cache.name(shelf, true), "named 2");
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(offThread);

    // New content is a new name; the old one is not shown meanwhile.
    shelf.items << ShelfItem::make(QUrl::fromLocalFile("/a/3.txt"));
    EXPECT_EQ(cache.name(shelf, true), "3 Items");
    ASSERT_TRUE(arrived.wait(5000));
    EXPECT_EQ(cache.name(shelf, true), "named 3");
    EXPECT_EQ(calls, 2);

    // As many items as before, one of them another file: also new content.
    shelf.items.last() = ShelfItem::make(QUrl::fromLocalFile("/a/4.txt"));
    EXPECT_EQ(cache.name(shelf, true), "3 Items");
    ASSERT_TRUE(arrived.wait(5000));
    EXPECT_EQ(cache.name(shelf, true), "named 3");
    EXPECT_EQ(calls, 3);

    // The same files in a list of their own: the name stands.
    Shelf same = shelf;
    same.items.clear();
    for (const ShelfItem &item : shelf.items)
        same.items << ShelfItem::make(item.url);
    EXPECT_EQ(cache.name(same, true), "named 3");
    EXPECT_EQ(calls, 3);

    cache.retain({});
    EXPECT_EQ(cache.name(shelf, true), "3 Items");
    // That asked for a job again, whose namer uses this test's locals.
    QThreadPool::globalInstance()->waitForDone();
}

TEST(ShelfNameCache, NamesThatNeedNoFilesAreAnsweredAtOnce)
{
    ShelfNameCache cache([](const Shelf &) -> QString {
        ADD_FAILURE() << "no file access expected";
        return {};
    });
    EXPECT_EQ(cache.name(shelfOf({"/a/1.txt", "/a/2.txt"}, QStringLiteral("Trip")), true), "Trip");
    EXPECT_EQ(cache.name(shelfOf({"/a/only.txt"}), true), "only.txt");
    EXPECT_EQ(cache.name(shelfOf({}), true), "Empty Shelf");
    EXPECT_EQ(cache.name(shelfOf({"/a/1.txt", "/a/2.txt"}), false), "Shelf");
    QCoreApplication::processEvents();
}

} // namespace
} // namespace pondry
