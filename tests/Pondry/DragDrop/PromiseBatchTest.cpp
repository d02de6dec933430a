#include "DragDrop/PasteboardImport.h"
#include "DragDrop/PromiseBatch.h"

#include "support/ManualScheduler.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace pondry::test {
namespace {

using namespace std::chrono_literals;

// A source that promises names and delivers only when the test says so.
class FakeReceiver final : public PromiseReceiver
{
public:
    explicit FakeReceiver(QStringList names = {})
        : names(std::move(names))
    {}
    QStringList names;
    QString folder;
    Reader reader;
    int asked = 0;

    QStringList fileNames() const override { return names; }
    void receive(const QString &into, Reader deliver) override
    {
        ++asked;
        folder = into;
        reader = std::move(deliver);
    }
    // Writes the file into the folder it was given, as a real source would, and reports it.
    void deliver(const QString &name)
    {
        QFile file(QDir(folder).filePath(name));
        if (file.open(QIODevice::WriteOnly))
            file.write(name.toUtf8());
        reader(file.fileName(), std::nullopt);
    }
    void fail() { reader(QString(), QStringLiteral("the source gave up")); }
};

struct Resumes
{
    std::mutex lock;
    QList<PromiseBatch::Result> results;
    PromiseBatch::Continuation continuation()
    {
        return [this](const PromiseBatch::Result &result) {
            std::lock_guard guard(lock);
            results.append(result);
        };
    }
};

TEST(PromiseBatchTest, DeliveriesFromManyThreadsResumeOnceAgainstTheTimeLimit)
{
    QTemporaryDir folder;
    for (int round = 0; round < 50; ++round) {
        ManualScheduler clock;
        FakeReceiver receiver(QStringList(8, QStringLiteral("f")));
        Resumes resumes;
        auto batch = PromiseBatch::make(int(receiver.names.size()));
        batch->start(resumes.continuation(), receiver, folder.path(), PromiseBatch::timeLimit, clock);
        ASSERT_EQ(receiver.asked, 1);

        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; ++i) {
            threads.emplace_back([&, i] {
                while (!go)
                    std::this_thread::yield();
                if (i == 3)
                    receiver.reader(QString(), QStringLiteral("write failed"));
                else
                    receiver.reader(QStringLiteral("/promised/%1").arg(i), std::nullopt);
            });
        }
        // The time limit races the deliveries in half of the rounds.
        std::thread limit([&] {
            while (!go)
                std::this_thread::yield();
            if (round % 2)
                clock.advance(PromiseBatch::timeLimit);
        });
        go = true;
        for (auto &thread : threads)
            thread.join();
        limit.join();

        ASSERT_EQ(resumes.results.size(), 1) << "round " << round;
        const PromiseBatch::Result &result = resumes.results.constFirst();
        EXPECT_EQ(result.urls.size() + result.failed, 8) << "round " << round;
        EXPECT_GE(result.failed, 1);
        EXPECT_EQ(batch->urls().size(), 7);
    }
}

TEST(PromiseBatchTest, TheTimeLimitCountsWhatNeverCameAsFailedAndIgnoresLateFiles)
{
    QTemporaryDir folder;
    ManualScheduler clock;
    FakeReceiver receiver({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    Resumes resumes;
    auto batch = PromiseBatch::make(3);
    batch->start(resumes.continuation(), receiver, folder.path(), PromiseBatch::timeLimit, clock);
    receiver.deliver(QStringLiteral("a"));
    clock.advance(PromiseBatch::timeLimit - 1ms);
    EXPECT_TRUE(resumes.results.isEmpty());
    clock.advance(1ms);
    ASSERT_EQ(resumes.results.size(), 1);
    EXPECT_EQ(resumes.results.constFirst().urls, QList<QUrl>{QUrl::fromLocalFile(folder.filePath(QStringLiteral("a")))});
    EXPECT_EQ(resumes.results.constFirst().failed, 2);

    // Late: kept in the folder, but the drop has moved on.
    receiver.deliver(QStringLiteral("b"));
    EXPECT_EQ(resumes.results.size(), 1);
    EXPECT_EQ(batch->urls().size(), 2);
    EXPECT_TRUE(QFile::exists(folder.filePath(QStringLiteral("b"))));
}

TEST(PromiseBatchTest, ASourceThatNamesNoFilesIsDoneAtItsFirstDelivery)
{
    QTemporaryDir folder;
    ManualScheduler clock;
    FakeReceiver receiver;
    Resumes resumes;
    auto batch = PromiseBatch::make(0);
    EXPECT_EQ(batch->expected(), 1);
    batch->start(resumes.continuation(), receiver, folder.path(), PromiseBatch::timeLimit, clock);
    receiver.deliver(QStringLiteral("only"));
    ASSERT_EQ(resumes.results.size(), 1);
    EXPECT_EQ(resumes.results.constFirst().failed, 0);
    clock.advance(PromiseBatch::timeLimit);
    EXPECT_EQ(resumes.results.size(), 1);
}

class PromisedDropTest : public ::testing::Test
{
protected:
    QTemporaryDir data;
    QTemporaryDir files;
    std::shared_ptr<ManualScheduler> clock = std::make_shared<ManualScheduler>();
    QObject receiver;
    std::optional<PasteboardImport::DropResult> result;

    void importDrop(PasteboardSnapshot content, QList<std::shared_ptr<PromiseReceiver>> promises)
    {
        result.reset();
        PasteboardImport::itemsIncludingPromises(std::move(content), {AppFolders(data.path()), false, QDateTime::currentDateTime()},
                                                 std::move(promises), clock, &receiver,
                                                 [this](PasteboardImport::DropResult r) { result = r; });
    }
    // Lets queued work and the import's thread run without moving the clock.
    bool settle(const std::function<bool()> &until)
    {
        return QTest::qWaitFor(until);
    }
};

TEST_F(PromisedDropTest, OrdinaryFilesWinOverPromisesAndNeedNoWait)
{
    const QString path = files.filePath(QStringLiteral("plain.txt"));
    QFile(path).open(QIODevice::WriteOnly);
    auto source = std::make_shared<FakeReceiver>(QStringList{QStringLiteral("x")});
    PasteboardSnapshot content;
    content.formats.append({QStringLiteral("text/uri-list"), QUrl::fromLocalFile(path).toEncoded()});
    importDrop(content, {source});
    ASSERT_TRUE(settle([&] { return result.has_value(); }));
    ASSERT_EQ(result->items.size(), 1);
    EXPECT_EQ(result->items.constFirst().origin, ShelfItem::Origin::file);
    EXPECT_EQ(result->promiseFailures, 0);
    EXPECT_EQ(source->asked, 0);
}

TEST_F(PromisedDropTest, PromisedFilesBecomeItemsAndFailuresAreCounted)
{
    auto source = std::make_shared<FakeReceiver>(QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")});
    importDrop({}, {source});
    ASSERT_TRUE(settle([&] { return source->asked == 1; }));
    EXPECT_EQ(QFileInfo(source->folder).dir().path(), AppFolders(data.path()).folder(AppFolders::Kind::promises));
    source->deliver(QStringLiteral("one.txt"));
    source->fail();
    source->deliver(QStringLiteral("three.txt"));
    ASSERT_TRUE(settle([&] { return result.has_value(); }));
    ASSERT_EQ(result->items.size(), 2);
    EXPECT_EQ(result->items.at(0).fileName(), QStringLiteral("one.txt"));
    EXPECT_EQ(result->items.at(1).fileName(), QStringLiteral("three.txt"));
    for (const ShelfItem &item : result->items)
        EXPECT_EQ(item.origin, ShelfItem::Origin::promise);
    EXPECT_EQ(result->promiseFailures, 1);

    // The next drop, with nothing promised, starts from no failures.
    PasteboardSnapshot text;
    text.formats.append({QStringLiteral("text/plain"), "words"});
    importDrop(text, {});
    ASSERT_TRUE(settle([&] { return result.has_value(); }));
    EXPECT_EQ(result->promiseFailures, 0);
}

TEST_F(PromisedDropTest, HangingSourcesAreCutOffOneAfterTheOther)
{
    auto first = std::make_shared<FakeReceiver>(QStringList{QStringLiteral("a")});
    auto second = std::make_shared<FakeReceiver>(QStringList{QStringLiteral("b"), QStringLiteral("c")});
    importDrop({}, {first, second});
    ASSERT_TRUE(settle([&] { return first->asked == 1; }));
    EXPECT_EQ(second->asked, 0);
    clock->advance(PromiseBatch::timeLimit);
    ASSERT_TRUE(settle([&] { return second->asked == 1; }));
    // Both write into the one folder of this drop.
    EXPECT_EQ(second->folder, first->folder);
    second->deliver(QStringLiteral("b"));
    clock->advance(PromiseBatch::timeLimit);
    ASSERT_TRUE(settle([&] { return result.has_value(); }));
    ASSERT_EQ(result->items.size(), 1);
    EXPECT_EQ(result->promiseFailures, 2);
}

} // namespace
} // namespace pondry::test
