/*
 * Checks a cache that measures file and folder sizes in the background. The first ask for a path
 * returns nothing and starts a measurement; once its completion has run, later asks answer at once
 * until the modification time changes or the path is marked stale. GatedMeasure holds a
 * measurement open so that a test can act while it runs, and Done counts completions. Waiting goes
 * through qWaitFor because completions need the main thread's event loop to turn.
 */
#include "model/SizeCache.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <semaphore>

using namespace pondry;

namespace {

void writeBytes(const QString &path, int count)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(count, 'x'));
}

// Works on folders too, which QFile cannot open.
void setModified(const QString &path, const QDateTime &when)
{
    // UTIME_OMIT leaves the access time alone. The modification time is set to whole seconds, so
    // tests must move it by at least one second to make a difference.
    const timespec times[2] = {{0, UTIME_OMIT}, {time_t(when.toSecsSinceEpoch()), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

// A measurement the test lets finish when it chooses.
struct GatedMeasure
{
    // Starts at zero, so a measurement blocks until the test releases it, and each release lets
    // exactly one through.
    std::counting_semaphore<16> gate{0};
    std::atomic<int> calls{0};
    // Read on the measuring thread after the gate opens, so tests change it only while no
    // measurement is running.
    qint64 answer = 42;

    SizeCache::Measure function()
    {
        return [this](const QString &) {
            ++calls;
            gate.acquire();
            return answer;
        };
    }
};

// The callback keeps a pointer to this object, which must therefore outlive any pending
// completion. One completion on another thread turns onMainThread false for good.
struct Done
{
    int count = 0;
    bool onMainThread = true;
    SizeCache::Completion callback()
    {
        return [this] {
            ++count;
            onMainThread = onMainThread && QThread::currentThread() == qApp->thread();
        };
    }
};

} // namespace

TEST(SizeCache, MeasuresOnceThenAnswersAtOnce)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("a.bin");
    writeBytes(file, 123);
    SizeCache cache;
    Done first, second;

    EXPECT_EQ(cache.size(QUrl::fromLocalFile(file), first.callback()), std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.count == 1; }));
    EXPECT_TRUE(first.onMainThread);
    EXPECT_EQ(cache.size(QUrl::fromLocalFile(file), second.callback()), 123);
    // Gives a wrongly queued second completion the chance to arrive before the count is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(second.count, 0);
}

TEST(SizeCache, ConcurrentAsksForOnePathStartOneMeasurement)
{
    GatedMeasure measure;
    SizeCache cache(measure.function());
    const QUrl url = QUrl::fromLocalFile("/nonexistent-pondry-test/x");
    Done first, second;
    EXPECT_EQ(cache.size(url, first.callback()), std::nullopt);
    // The first measurement is still held at the gate, so this ask joins it. Its completion is
    // dropped: only the first asker is told.
    EXPECT_EQ(cache.size(url, second.callback()), std::nullopt);
    measure.gate.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.count == 1; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(second.count, 0);
    EXPECT_EQ(measure.calls, 1);
    EXPECT_EQ(cache.size(url, {}), 42);
}

TEST(SizeCache, ANewModificationTimeMeasuresAgain)
{
    QTemporaryDir dir;
    QDir root(dir.path());
    ASSERT_TRUE(root.mkpath("folder/deep"));
    const QString file = root.filePath("folder/deep/a.bin");
    writeBytes(file, 10);
    // Starts well in the past, so that the times set below cannot coincide with the time of a
    // fresh write.
    const QDateTime t0 = QDateTime::currentDateTimeUtc().addSecs(-100);
    setModified(file, t0);
    setModified(root.filePath("folder"), t0);

    SizeCache cache;
    Done done;
    const QUrl folder = QUrl::fromLocalFile(root.filePath("folder"));
    const QUrl fileUrl = QUrl::fromLocalFile(file);
    cache.size(folder, done.callback());
    cache.size(fileUrl, done.callback());
    ASSERT_TRUE(QTest::qWaitFor([&] { return done.count == 2; }));

    // The file grows without touching its folder's time: the folder's size stays as measured.
    writeBytes(file, 25);
    // Opening for writing truncates, so the file now holds 25 bytes, not 35. Moving its time on by
    // one second is what makes its cached 10 out of date.
    setModified(file, t0.addSecs(1));
    setModified(root.filePath("folder"), t0);
    EXPECT_EQ(cache.size(folder, {}), 10);
    EXPECT_EQ(cache.size(fileUrl, done.callback()), std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return done.count == 3; }));
    EXPECT_EQ(cache.size(fileUrl, {}), 25);
}

TEST(SizeCache, AnUnreadableTimeIsCachedAsTheDistantPastUntilTheFileAppears)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("later.bin");
    std::atomic<int> calls{0};
    SizeCache cache([&](const QString &p) {
        ++calls;
        return QFileInfo(p).exists() ? QFileInfo(p).size() : 0;
    });
    Done done;
    EXPECT_EQ(cache.size(QUrl::fromLocalFile(path), done.callback()), std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return done.count == 1; }));
    // A measured 0 is a real answer, distinct from having none. This callback must not run, since
    // the wait for a count of 2 below relies on it.
    EXPECT_EQ(cache.size(QUrl::fromLocalFile(path), done.callback()), 0);
    EXPECT_EQ(calls, 1);

    writeBytes(path, 8);
    EXPECT_EQ(cache.size(QUrl::fromLocalFile(path), done.callback()), std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return done.count == 2; }));
    EXPECT_EQ(cache.size(QUrl::fromLocalFile(path), {}), 8);
}

TEST(SizeCache, ACacheGoneBeforeItsMeasurementEndsStillCompletes)
{
    GatedMeasure measure;
    auto cache = std::make_unique<SizeCache>(measure.function());
    Done done;
    EXPECT_EQ(cache->size(QUrl::fromLocalFile("/nonexistent-pondry-test/y"), done.callback()), std::nullopt);
    // The measurement is still blocked here and is released only afterwards, so destroying the
    // cache must not wait for it or the test would hang.
    cache.reset();
    measure.gate.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return done.count == 1; }));
}

// A folder whose file grew keeps its own time: marked stale, it is measured again while its old
// figure stands in, and a measurement that was running when the change came counts as stale too.
TEST(SizeCache, AStaleSizeIsMeasuredAgainWhileTheOldFigureStandsIn)
{
    GatedMeasure measure;
    SizeCache cache(measure.function());
    QTemporaryDir dir;
    const QUrl folder = QUrl::fromLocalFile(dir.path());
    Done done;
    EXPECT_EQ(cache.size(folder, done.callback()), std::nullopt);
    measure.gate.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return done.count == 1; }));

    measure.answer = 50;
    cache.markStale(dir.path());
    // Returns the old 42 and starts the second measurement, which will yield 50. The next ask
    // finds it running and starts no other.
    EXPECT_EQ(cache.size(folder, done.callback()), 42);
    EXPECT_EQ(cache.size(folder, {}), 42) << "one measurement at a time";
    // The folder changes again while it is being measured.
    cache.markStale(dir.path());
    measure.gate.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return done.count == 2; }));
    measure.answer = 60;
    // The 50 was stored but is already stale, because the folder was marked again during that
    // measurement. This ask returns it and starts the third, which yields 60.
    EXPECT_EQ(cache.size(folder, done.callback()), 50);
    measure.gate.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return done.count == 3; }));
    EXPECT_EQ(cache.size(folder, {}), 60);
    EXPECT_EQ(measure.calls, 3);
}
