// Times the shelf library at the size of a heavy user's data. Prints the median of several runs
// for decoding "shelves.json", encoding and writing it through the store (on the store's
// worker, never the calling thread), single operations, and closing every shelf at start-up.
//   bench_library [shelves [items per shelf]]   default 1,000 shelves of 20 items
//   bench_library --big                          20 shelves of 100,000 items, one of 50,000
#include "LibraryShapes.h"
#include "model/ShelfLibrary.h"
#include "storage/JSONStore.h"
#include "storage/Scheduler.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <malloc.h>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

using namespace pondry;

namespace {

int kShelves = 1000;
int kItemsPerShelf = 20;
bool kBig = false;
int kRuns = 21;

ShelfLibrary makeLibrary()
{
    return kBig ? bench::bigLibrary() : bench::evenLibrary(kShelves, kItemsPerShelf);
}

int itemsOn(int s)
{
    return kBig ? bench::bigShelfItems(s, kShelves) : kItemsPerShelf;
}

// Runs each debounced save at once, on a thread of its own as a timer would, and lets the
// bench wait for it to finish.
class ImmediateScheduler final : public Scheduler
{
public:
    TaskId schedule(std::chrono::milliseconds, std::function<void()> task) override
    {
        std::lock_guard lock(m_mutex);
        std::promise<void> done;
        m_done = done.get_future();
        m_threads.emplace_back([task = std::move(task), done = std::move(done)]() mutable {
            task();
            done.set_value();
        });
        return ++m_next;
    }
    void cancel(TaskId) override {}
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }

    void waitForSave()
    {
        std::future<void> done;
        {
            std::lock_guard lock(m_mutex);
            done = std::move(m_done);
        }
        done.wait();
    }
    ~ImmediateScheduler() override
    {
        for (std::thread &t : m_threads)
            t.join();
    }

private:
    std::mutex m_mutex;
    std::future<void> m_done;
    std::vector<std::thread> m_threads;
    TaskId m_next = 0;
};

// Resident memory of this process in bytes, after handing freed heap back to the system.
qint64 residentBytes()
{
    malloc_trim(0);
    QFile status(QStringLiteral("/proc/self/statm"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = status.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * 4096 : 0;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double millis(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

void print(const char *what, const std::vector<double> &runs, const char *target = "")
{
    std::printf("%-44s %9.3f ms  (best %.3f, first %.3f)%s\n", what, median(runs),
                *std::min_element(runs.begin(), runs.end()), runs.front(), target);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], "--big") == 0) {
        kBig = true;
        kShelves = 20;
        kRuns = 5;
    } else {
        if (argc > 1)
            kShelves = std::max(2, atoi(argv[1]));
        if (argc > 2)
            kItemsPerShelf = std::max(1, atoi(argv[2]));
        if (qlonglong(kShelves) * kItemsPerShelf > 200000)
            kRuns = 5;
    }
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("shelves.json"));

    const ShelfLibrary library = makeLibrary();
    const QByteArray bytes = json::toBytes(library);
    qlonglong itemCount = 0;
    for (int s = 0; s < kShelves; ++s)
        itemCount += itemsOn(s);
    std::printf("library: %d shelves, %lld items (%lld open, %lld recent), %.1f MB of JSON\n\n",
                kShelves, itemCount, qlonglong(library.open.size()),
                qlonglong(library.recent.size()), bytes.size() / 1e6);

    // Start-up's read, first in the process as there: the file through the store into a value.
    std::vector<double> storeRead;
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
            std::fprintf(stderr, "cannot write to the temporary folder\n");
            return 1;
        }
    }
    for (int run = 0; run < kRuns; ++run) {
        QElapsedTimer t;
        t.start();
        const auto loaded = JSONStore<ShelfLibrary>::read(path, ShelfLibrary(), &ShelfLibrary::salvage);
        storeRead.push_back(millis(t));
        if (loaded.problem || loaded.value.open.size() != library.open.size()) {
            std::fprintf(stderr, "the store did not read the library\n");
            return 1;
        }
    }

    // What the decoded library keeps resident, against the size of its file.
    qint64 residentGrowth = 0;
    {
        const qint64 before = residentBytes();
        ShelfLibrary kept;
        json::fromBytes(bytes, kept);
        residentGrowth = residentBytes() - before;
    }

    std::vector<double> decode, encode, call, save;
    for (int run = 0; run < kRuns; ++run) {
        QElapsedTimer t;
        t.start();
        ShelfLibrary decoded;
        const bool read = json::fromBytes(bytes, decoded);
        decode.push_back(millis(t));
        if (!read || !(decoded == library)) {
            std::fprintf(stderr, "decoding gave a different library\n");
            return 1;
        }

        t.restart();
        const QByteArray encoded = json::toBytes(library);
        encode.push_back(millis(t));
        Q_UNUSED(encoded);
    }

    // The disk's share: the same bytes through an atomic, synced write and nothing else.
    std::vector<double> writeOnly;
    for (int run = 0; run < kRuns; ++run) {
        QElapsedTimer t;
        t.start();
        QSaveFile file(QDir(dir.path()).filePath(QStringLiteral("plain.json")));
        // flush() before commit(): a write the full disk refused surfaces only there.
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush() || !file.commit()) {
            std::fprintf(stderr, "cannot write to the temporary folder\n");
            return 1;
        }
        writeOnly.push_back(millis(t));
    }

    auto scheduler = std::make_shared<ImmediateScheduler>();
    {
        JSONStore<ShelfLibrary> store(path, ShelfLibrary(), 0.5, scheduler);
        ShelfLibrary value = library;
        for (int run = 0; run < kRuns; ++run) {
            value.open.first().customName = QStringLiteral("Run %1").arg(run);
            QElapsedTimer t;
            t.start();
            store.setValue(value);
            call.push_back(millis(t));
            scheduler->waitForSave();
            save.push_back(millis(t));
        }
    }
    ShelfLibrary written;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !json::fromBytes(file.readAll(), written)
        || written.open.first().customName != QStringLiteral("Run %1").arg(kRuns - 1)) {
        std::fprintf(stderr, "the store did not write the last value\n");
        return 1;
    }

    // One operation as the application does it: copy the library, change the copy, keep it.
    std::vector<double> add, addLongest, closeOne, newOne, group;
    const QUuid middle = library.open[library.open.size() / 2].id;
    // The shelf with the most items (50,000 in the big shape), open.
    const auto fewer = [](const Shelf &a, const Shelf &b) { return a.items.size() < b.items.size(); };
    const Shelf &longestOpen = *std::max_element(library.open.cbegin(), library.open.cend(), fewer);
    const Shelf &longestClosed = *std::max_element(library.recent.cbegin(), library.recent.cend(), fewer);
    const Shelf &longestShelf = fewer(longestOpen, longestClosed) ? longestClosed : longestOpen;
    const QUuid longest = longestShelf.id;
    const qsizetype longestItems = longestShelf.items.size();
    ShelfLibrary kept = library;
    if (!kept.shelf(longest))
        (void)kept.restore(longest, [](const QUrl &) { return true; });
    for (int run = 0; run < kRuns; ++run) {
        const QList<ShelfItem> incoming{ShelfItem::make(QUrl::fromLocalFile(QStringLiteral("/tmp/new %1.txt").arg(run)))};
        ShelfLibrary copy = library;
        QElapsedTimer t;
        t.start();
        copy.add(incoming, middle);
        add.push_back(millis(t));

        // As the program adds: a copy of the library it keeps, changed, kept in its place.
        copy = kept;
        t.restart();
        copy.add(incoming, longest);
        addLongest.push_back(millis(t));
        kept = copy;

        copy = library;
        t.restart();
        copy.close(middle, false, QDateTime::currentDateTimeUtc());
        closeOne.push_back(millis(t));

        copy = library;
        t.restart();
        copy.newShelf(incoming, ShelfSort::dateAdded);
        newOne.push_back(millis(t));

        copy = library;
        const Shelf *shelf = copy.shelf(middle);
        const qsizetype pair = shelf->items.size() > 11 ? 10 : 0;
        const QSet<QUuid> chosen{shelf->items[pair].id, shelf->items[pair + 1].id};
        t.restart();
        copy.groupItems(chosen, middle, QUuid::createUuid(), QStringLiteral("Pair"));
        group.push_back(millis(t));
    }

    // Start-up closes whatever the last run left open: every shelf of the library, reopened.
    std::vector<double> closeAll;
    for (int run = 0; run < kRuns; ++run) {
        ShelfLibrary copy = library;
        for (Shelf &shelf : copy.recent) {
            shelf.closedAt.reset();
            copy.open.append(shelf);
        }
        copy.recent.clear();
        QElapsedTimer t;
        t.start();
        copy.closeAll();
        closeAll.push_back(millis(t));
    }

    print("decode shelves.json", decode);
    print("read shelves.json through the store", storeRead);
    print("encode only (calling thread, for reference)", encode);
    print("setValue on the calling thread", call);
    print("encode+write on the store's worker", save, "   target < 50 ms");
    print("  of which the synced write (reference)", writeOnly);
    print("operation: add one item", add, "   target < 1 ms");
    std::printf("%-44s %9lld items\n", "  the longest shelf holds", qlonglong(longestItems));
    print("  to the longest shelf, one after another", addLongest, "   target < 1 ms");
    print("operation: close a shelf", closeOne, "   target < 1 ms");
    print("operation: new shelf", newOne, "   target < 1 ms");
    print("operation: group two items", group, "   target < 1 ms");
    print("close every shelf (start-up)", closeAll, "   target < 20 ms at 10,000 shelves");
    std::printf("%-44s %9.0f B a item, %.2f x the JSON\n", "resident growth of the decoded library",
                double(residentGrowth) / double(itemCount), double(residentGrowth) / double(bytes.size()));
    return 0;
}
