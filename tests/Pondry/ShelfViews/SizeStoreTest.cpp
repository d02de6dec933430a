#include "ShelfViews/SizeStore.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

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
    const QList<EncodedUrl> urls{QUrl::fromLocalFile(dir.filePath("a")), QUrl::fromLocalFile(dir.filePath("b")),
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

// A shelf's whole list is totalled off the GUI thread; a view asking again while it runs gets
// the newest list's total and no older one.
TEST(SizeStoreTest, LongListsAreTotalledOnAWorkerAndOnlyTheNewestListIsAnswered)
{
    QTemporaryDir dir;
    QList<EncodedUrl> files;
    for (int i = 0; i < SizeStore::inlineLimit + 3; ++i) {
        writeFile(dir.filePath(QStringLiteral("f%1").arg(i)), 10);
        files.append(QUrl::fromLocalFile(dir.filePath(QStringLiteral("f%1").arg(i))));
    }
    const auto first = [&](qsizetype n) { return files.mid(0, n); };
    const qsizetype longest = files.size();
    SizeStore store;
    // Measured once, so that every total below is complete.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !store.totalSize(files).incomplete; }, 5000));
    QObject view;
    QList<qint64> answers;
    const auto ask = [&](const QList<EncodedUrl> &urls) {
        store.requestTotal(urls, &view, [&](const SizeStore::Total &total) {
            EXPECT_FALSE(total.incomplete);
            answers.append(total.bytes);
        });
    };

    // A short list is answered before the call returns.
    ask(first(2));
    EXPECT_EQ(answers, QList<qint64>{20});
    answers.clear();

    // Three long lists in a row: the first is running, the third replaces the second.
    ask(first(longest - 2));
    ask(first(longest - 1));
    ask(files);
    EXPECT_TRUE(answers.isEmpty()) << "not totalled on the caller's thread";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !answers.isEmpty(); }, 5000));
    EXPECT_EQ(answers, QList<qint64>{10 * longest});
    answers.clear();

    // The same list asked again while it runs: both answers count, as sizes keep arriving.
    ask(files);
    ask(files);
    ASSERT_TRUE(QTest::qWaitFor([&] { return answers.size() == 2; }, 5000));
    answers.clear();

    // A short list asked after a long one wins over it.
    ask(files);
    ask(first(1));
    EXPECT_EQ(answers, QList<qint64>{10});
    bool later = false;
    QObject other;
    store.requestTotal(files, &other, [&](const SizeStore::Total &) { later = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return later; }, 5000)) << "one worker, in order";
    EXPECT_EQ(answers, QList<qint64>{10});

    // Nothing is answered to a receiver that went away, even when a new one takes its address
    // while its list is still being totalled.
    auto gone = std::make_unique<QObject>();
    bool called = false;
    store.requestTotal(files, gone.get(), [&](const SizeStore::Total &) { called = true; });
    gone.reset();
    auto reborn = std::make_unique<QObject>();
    int rebornAnswers = 0;
    store.requestTotal(first(longest - 1), reborn.get(), [&](const SizeStore::Total &) { ++rebornAnswers; });
    later = false;
    store.requestTotal(files, &other, [&](const SizeStore::Total &) { later = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return later; }, 5000));
    EXPECT_FALSE(called);
    EXPECT_EQ(rebornAnswers, 1);
}

} // namespace
} // namespace pondry
