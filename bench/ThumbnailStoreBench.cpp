// A shelf of 500 photos (JPEG, made at run time) in a grid like the detail view's, driven the
// way a view drives the thumbnail store: every paint asks for the visible cells' thumbnails and
// repaints a cell when its key arrives. Prints the first frame's time (target: under 50 ms, with
// icons standing in), how long the visible thumbnails take and how busy the cores were, the
// time to bring every thumbnail in while scrolling to the end, the longest the GUI thread went
// without turning its event loop (target: nothing over 16 ms), and the cache's bytes against
// its bound; then, as the next start would, a new store over the shared thumbnail cache the
// first run wrote, and what its first screen costs against the first run's; and what writing a
// thumbnail into that cache adds to making it. The grid here stands in for the detail view; it
// paints cells, it has no widgets per item.
#include "ShelfViews/ThumbnailStore.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPaintEvent>
#include <QScrollBar>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtConcurrent/QtConcurrentMap>

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cstdio>

using namespace pondry;

namespace {

constexpr int kPhotos = 500;
constexpr int kCell = 112; // the detail view's narrowest column
constexpr int kThumbnail = 64;

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Processor time of the calling thread: what a paint costs, whatever else the machine runs.
double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

qint64 residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

QByteArray loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray("unknown");
}

// A photo-like picture: a gradient with noise, so that JPEG has real work to do.
void writePhoto(const QString &path)
{
    QImage image(2400, 1600, QImage::Format_RGB32);
    quint32 noise = quint32(qHash(path)) | 1;
    const int tint = int(noise % 128);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            noise ^= noise << 13;
            noise ^= noise >> 17;
            noise ^= noise << 5;
            const int grain = int(noise & 31);
            line[x] = qRgb((x / 10 + tint + grain) & 255, (y / 7 + grain) & 255, (tint * 2 + (x + y) / 20 + grain) & 255);
        }
    }
    image.save(path, "JPEG", 85);
}

class Grid : public QAbstractScrollArea
{
public:
    Grid(ThumbnailStore &store, QStringList paths)
        : m_store(store)
        , m_paths(std::move(paths))
    {
        connect(&m_store, &ThumbnailStore::imageArrived, this, [this](const QString &key) {
            ++arrivals;
            arrived.insert(key);
            const int index = m_indexByKey.value(key, -1);
            if (index >= 0)
                viewport()->update(cellRect(index));
        });
        for (int i = 0; i < m_paths.size(); ++i)
            m_indexByKey.insert(ThumbnailStore::key(m_paths[i], kThumbnail), i);
    }

    int columns() const { return std::max(1, viewport()->width() / kCell); }
    int rows() const { return (int(m_paths.size()) + columns() - 1) / columns(); }
    QRect cellRect(int index) const
    {
        return QRect(index % columns() * kCell, index / columns() * kCell - verticalScrollBar()->value(), kCell, kCell);
    }
    QList<int> visible() const
    {
        QList<int> out;
        const int first = verticalScrollBar()->value() / kCell * columns();
        const int last = std::min<int>(m_paths.size() - 1, (verticalScrollBar()->value() + viewport()->height()) / kCell * columns() + columns() - 1);
        for (int i = first; i <= last; ++i)
            out.append(i);
        return out;
    }
    QString key(int index) const { return ThumbnailStore::key(m_paths[index], kThumbnail); }

    int paints = 0;
    int arrivals = 0;
    double firstPaintMs = -1;
    double firstPaintOnlyMs = 0;
    double firstPaintCpuMs = 0;
    double longestPaintMs = 0;
    QSet<QString> arrived;
    QElapsedTimer sinceShown;

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QAbstractScrollArea::resizeEvent(event);
        verticalScrollBar()->setRange(0, std::max(0, rows() * kCell - viewport()->height()));
        verticalScrollBar()->setPageStep(viewport()->height());
    }
    void scrollContentsBy(int, int) override { viewport()->update(); }
    void paintEvent(QPaintEvent *event) override
    {
        QElapsedTimer timer;
        timer.start();
        const double cpuStart = threadCpuMs();
        QPainter painter(viewport());
        painter.fillRect(event->rect(), palette().window());
        for (const int index : visible()) {
            const QRect cell = cellRect(index);
            if (!cell.intersects(event->rect()))
                continue;
            const QPixmap pixmap = m_store.thumbnail(m_paths[index], kThumbnail);
            const QSizeF size = pixmap.deviceIndependentSize().scaled(kThumbnail, kThumbnail, Qt::KeepAspectRatio);
            painter.drawPixmap(QRectF(cell.center().x() - size.width() / 2, cell.top() + 8, size.width(), size.height()),
                               pixmap, QRectF(pixmap.rect()));
            painter.drawText(QRect(cell.left() + 4, cell.top() + 80, kCell - 8, 20), Qt::AlignCenter,
                             QStringLiteral("Photo %1.jpg").arg(index));
        }
        const double took = timer.nsecsElapsed() / 1e6;
        if (firstPaintMs < 0) {
            firstPaintMs = sinceShown.nsecsElapsed() / 1e6;
            firstPaintOnlyMs = took;
            firstPaintCpuMs = threadCpuMs() - cpuStart;
        } else {
            longestPaintMs = std::max(longestPaintMs, took);
        }
        ++paints;
    }

private:
    ThumbnailStore &m_store;
    QStringList m_paths;
    QHash<QString, int> m_indexByKey;
};

// Runs the event loop until `done` or the time-out, with a 1 ms heartbeat that records the
// longest gap between turns.
struct StallMeter
{
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 worst = 0;
    int overBudget = 0;

    bool runUntil(const std::function<bool()> &done, int timeoutMs)
    {
        clock.start();
        last = clock.nsecsElapsed();
        QTimer beat;
        beat.setTimerType(Qt::PreciseTimer);
        beat.setInterval(1);
        QObject::connect(&beat, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            worst = std::max(worst, now - last);
            if (now - last > 16'000'000)
                ++overBudget;
            last = now;
        });
        beat.start();
        QEventLoop loop;
        QTimer check;
        QObject::connect(&check, &QTimer::timeout, &loop, [&] {
            if (done())
                loop.quit();
        });
        check.start(5);
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        loop.exec();
        return done();
    }
};

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // A private, empty thumbnail cache: every thumbnail is made from its photo.
    QTemporaryDir cache;
    qputenv("XDG_CACHE_HOME", cache.path().toUtf8());
    QApplication app(argc, argv);

    QTemporaryDir folder;
    QStringList paths;
    for (int i = 0; i < kPhotos; ++i)
        paths.append(folder.filePath(QStringLiteral("Photo %1.jpg").arg(i)));
    QElapsedTimer making;
    making.start();
    QtConcurrent::blockingMap(paths, writePhoto);
    std::printf("made %d JPEG photos of 2400 x 1600 in %.1f s\n", kPhotos, making.elapsed() / 1000.0);

    // The program is running when a shelf opens: fonts, style and backing stores are warm.
    {
        QLabel warm(QStringLiteral("Photo 0.jpg"));
        warm.resize(200, 100);
        warm.show();
        warm.grab();
        QCoreApplication::processEvents();
    }

    // What the first frame costs the GUI thread alone: the same grid over a store whose pool
    // makes nothing, so no decoding competes for the processor.
    double quietFirstPaintMs = 0;
    double quietFirstPaintCpuMs = 0;
    {
        ThumbnailStore quiet({.threads = 1, .generator = [](const QString &, int) { return QImage(); }});
        QStringList other = paths;
        for (QString &path : other)
            path += QStringLiteral(".other");
        Grid grid(quiet, other);
        grid.resize(720, 560);
        grid.show();
        while (grid.paints == 0)
            QCoreApplication::processEvents();
        quietFirstPaintMs = grid.firstPaintOnlyMs;
        quietFirstPaintCpuMs = grid.firstPaintCpuMs;
    }

    ThumbnailStore &store = ThumbnailStore::shared();
    Grid grid(store, paths);
    grid.resize(720, 560);
    const double cpuBefore = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    grid.sinceShown.start();
    grid.show();
    while (grid.paints == 0 && wall.elapsed() < 5000)
        QCoreApplication::processEvents();
    const double firstFrameMs = grid.firstPaintMs;

    const QList<int> firstScreen = grid.visible();
    StallMeter visibleMeter;
    const bool visibleDone = visibleMeter.runUntil(
        [&] {
            return std::all_of(firstScreen.begin(), firstScreen.end(),
                               [&](int i) { return grid.arrived.contains(grid.key(i)); });
        },
        60000);
    const double visibleMs = wall.nsecsElapsed() / 1e6;
    const double visibleCpu = cpuSeconds() - cpuBefore;

    // Scroll a page at a time, as someone paging down would, until the end; then wait for the
    // rest.
    StallMeter scrollMeter;
    QTimer pager;
    QObject::connect(&pager, &QTimer::timeout, &grid, [&] {
        QScrollBar *bar = grid.verticalScrollBar();
        bar->setValue(std::min(bar->maximum(), bar->value() + bar->pageStep()));
    });
    pager.start(100);
    const bool allDone = scrollMeter.runUntil([&] { return grid.arrived.size() == kPhotos; }, 120000);
    pager.stop();
    const double allMs = wall.nsecsElapsed() / 1e6;
    const double allCpu = cpuSeconds() - cpuBefore;

    // The next start: a store of its own (nothing in memory) over the same shared cache, which
    // the first run wrote; its first screen should cost a small part of the first run's.
    double secondCpu = 0, secondMs = 0;
    bool secondDone = false;
    {
        ThumbnailStore next;
        Grid again(next, paths);
        again.resize(720, 560);
        const double before = cpuSeconds();
        QElapsedTimer clock;
        clock.start();
        again.show();
        StallMeter meter;
        secondDone = meter.runUntil(
            [&] {
                return again.paints > 0 && std::all_of(firstScreen.begin(), firstScreen.end(),
                                                       [&](int i) { return again.arrived.contains(again.key(i)); });
            },
            60000);
        secondMs = clock.nsecsElapsed() / 1e6;
        secondCpu = cpuSeconds() - before;
    }

    // What writing into the shared cache adds to a thumbnail: small pictures made on this thread
    // with and without the write, alternated, so that decoding costs little beside the write;
    // in processor time of this thread (the kernel's part included), which a busy machine
    // disturbs less than the clock.
    double withWriteUs = 0, withoutWriteUs = 0, withWriteWallUs = 0, withoutWriteWallUs = 0;
    constexpr int kSmall = 200;
    constexpr int kRounds = 7;
    {
        QTemporaryDir smallFolder;
        QStringList small;
        for (int i = 0; i < kSmall; ++i) {
            small.append(smallFolder.filePath(QStringLiteral("Holiday in the mountains %1.png").arg(i)));
            QImage picture(300, 200, QImage::Format_RGB32);
            picture.fill(QColor::fromHsv(i % 360, 200, 200));
            picture.save(small.last(), "PNG");
        }
        QList<double> with, without, withWall, withoutWall;
        for (int round = 0; round < kRounds; ++round) {
            for (const bool write : {round % 2 == 0, round % 2 != 0}) {
                QTemporaryDir roundCache; // empty: every thumbnail is made, and written when asked
                QElapsedTimer clock;
                clock.start();
                const double cpuStart = threadCpuMs();
                for (const QString &path : small)
                    ThumbnailStore::generate(path, 100, roundCache.path(), {}, write);
                (write ? with : without).append((threadCpuMs() - cpuStart) * 1e3 / kSmall);
                (write ? withWall : withoutWall).append(clock.nsecsElapsed() / 1e3 / kSmall);
            }
        }
        for (QList<double> *figures : {&with, &without, &withWall, &withoutWall})
            std::sort(figures->begin(), figures->end());
        withWriteUs = with[kRounds / 2];
        withoutWriteUs = without[kRounds / 2];
        withWriteWallUs = withWall[kRounds / 2];
        withoutWriteWallUs = withoutWall[kRounds / 2];
    }

    std::printf("cores: %d\n", QThread::idealThreadCount());
    std::printf("first frame with icons: %.1f ms from show (target < 50 ms), of which painting %.1f ms "
                "(%.1f ms of processor time); %d cells visible; later paints at most %.1f ms\n",
                firstFrameMs, grid.firstPaintOnlyMs, grid.firstPaintCpuMs, int(firstScreen.size()), grid.longestPaintMs);
    std::printf("the very first frame, loading the icon theme, with no thumbnails being made alongside: "
                "%.1f ms (%.1f ms of processor time)\n",
                quietFirstPaintMs, quietFirstPaintCpuMs);
    std::printf("visible thumbnails: %s in %.0f ms, %.1f cores busy on average\n", visibleDone ? "all" : "NOT all",
                visibleMs, visibleCpu / (visibleMs / 1000.0));
    std::printf("every thumbnail while paging to the end: %s (%d) in %.0f ms, %.1f cores busy on average\n",
                allDone ? "all" : "NOT all", int(grid.arrived.size()), allMs, allCpu / (allMs / 1000.0));
    std::printf("longest event-loop stall: %.1f ms first screen, %.1f ms scrolling (target <= 16 ms); "
                "%d and %d gaps over 16 ms\n",
                visibleMeter.worst / 1e6, scrollMeter.worst / 1e6, visibleMeter.overBudget, scrollMeter.overBudget);
    std::printf("the next start's first screen, from the shared cache: %s in %.0f ms, %.0f ms of processor time "
                "against the first start's %.0f ms: %.1f %% (target under 10 %%)\n",
                secondDone ? "all" : "NOT all", secondMs, secondCpu * 1000, visibleCpu * 1000,
                visibleCpu > 0 ? 100.0 * secondCpu / visibleCpu : 0.0);
    std::printf("a 300 x 200 picture's thumbnail made and written to the shared cache: %.0f us of processor time "
                "(%.0f us elapsed), made alone: %.0f us (%.0f us); writing adds %.0f us (medians of %d alternated "
                "rounds of %d)\n",
                withWriteUs, withWriteWallUs, withoutWriteUs, withoutWriteWallUs, withWriteUs - withoutWriteUs, kRounds,
                kSmall);
    std::printf("load average while measuring: %s\n", loadAverage().constData());
    std::printf("thumbnail cache: %.1f MiB held, bound %.1f MiB; resident set %.1f MiB; %d requests, %d paints\n",
                store.cachedBytes() / 1048576.0, store.cacheLimit() / 1048576.0, residentKiB() / 1024.0,
                store.requestsStarted(), grid.paints);
    return visibleDone && allDone && secondDone ? 0 : 1;
}
