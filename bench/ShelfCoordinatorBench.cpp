// Opens 50 shelves of 20 items each through the shelf coordinator, with real windows (on the
// offscreen platform unless another one is asked for), and prints the time per open and per
// library operation, and the longest the GUI thread went without turning its event loop
// while the store saved a change (target: nothing over 16 ms). The stall is measured in a
// quiet moment after one small change, against a window of the same length with no change,
// so that the shelves' own timers are not counted as saving.
#include "ShelfBench.h"

#include "Common/AppModel.h"
#include "Common/WidgetBridge.h"
#include "platform/QtScreenProvider.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace pondry;
using namespace pondry::bench;

namespace {

constexpr int kShelves = 50;
constexpr int kItemsPerShelf = 20;

struct Figures
{
    std::vector<double> ms;
    void add(double value) { ms.push_back(value); }
    double median() const
    {
        std::vector<double> sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        return sorted.empty() ? 0 : sorted[sorted.size() / 2];
    }
    double max() const { return ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
};

double timeMs(const std::function<void()> &work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return timer.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir data;
    QTemporaryDir files;

    std::vector<QList<ShelfItem>> contents;
    for (int s = 0; s < kShelves; ++s) {
        QList<ShelfItem> items;
        for (int i = 0; i < kItemsPerShelf; ++i) {
            const QString path = files.filePath(QStringLiteral("shelf %1 file %2.txt").arg(s).arg(i));
            QFile f(path);
            f.open(QIODevice::WriteOnly);
            f.write("content");
            items.append(ShelfItem::make(QUrl::fromLocalFile(path)));
        }
        contents.push_back(items);
    }

    AppModel model(data.path());
    QtScreenProvider screens;
    SilentAlerts alerts;
    const ShelfCoordinator::Environment env = shelfEnvironment(screens, alerts);
    ShelfCoordinator coordinator(model, env);

    Figures open, add, close, reopen, arrange, change;
    QList<QUuid> ids;
    for (int s = 0; s < kShelves; ++s) {
        QUuid id;
        open.add(timeMs([&] { id = coordinator.newShelf(contents[s]); }));
        ids.append(id);
        QCoreApplication::processEvents();
    }
    for (int s = 0; s < kShelves; ++s) {
        const QString path = files.filePath(QStringLiteral("extra %1.txt").arg(s));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write("more");
        f.close();
        add.add(timeMs([&] { coordinator.addItems({ShelfItem::make(QUrl::fromLocalFile(path))}, ids[s]); }));
    }
    for (int round = 0; round < 5; ++round)
        arrange.add(timeMs([&] { coordinator.arrangeShelves(); }));
    // The recent list keeps 20 unpinned shelves: close as many, so that each can come back.
    for (int s = 0; s < 20; ++s)
        close.add(timeMs([&] { coordinator.close(ids[s], false); }));
    for (int s = 0; s < 20; ++s)
        reopen.add(timeMs([&] { coordinator.open(ids[s]); }));

    // Quiet first: windows painted, saves done.
    longestStall(3000);
    const double baseline = longestStall(1500);
    double saving = 0;
    for (int round = 0; round < 5; ++round) {
        change.add(timeMs([&] {
            ShelfLibrary library = model.library();
            library.update(ids[round], [round](Shelf &shelf) { shelf.customName = QStringLiteral("Renamed %1").arg(round); });
            model.setLibrary(library);
        }));
        // The save runs 0.5 s after the change, on the store's worker.
        saving = std::max(saving, longestStall(1500));
    }
    const double flush = timeMs([&] { model.flushStores(); });
    Figures widget;
    for (int round = 0; round < 5; ++round)
        widget.add(timeMs([&] { WidgetBridge::write(model.library(), model.folders()); }));

    std::printf("shelf coordinator, %d shelves of %d items (%d in the library at the end)\n", kShelves,
                kItemsPerShelf + 1, int(model.library().open.size() + model.library().recent.size()));
    std::printf("  open a new shelf with its window    median %7.3f ms   max %7.3f ms\n", open.median(), open.max());
    std::printf("  add an item (library operation)     median %7.3f ms   max %7.3f ms\n", add.median(), add.max());
    std::printf("  close a shelf                       median %7.3f ms   max %7.3f ms\n", close.median(), close.max());
    std::printf("  reopen a shelf from the recent list median %7.3f ms   max %7.3f ms\n", reopen.median(), reopen.max());
    std::printf("  arrange all shelves                 median %7.3f ms   max %7.3f ms\n", arrange.median(),
                arrange.max());
    std::printf("  rename a shelf (library write)      median %7.3f ms   max %7.3f ms\n", change.median(), change.max());
    std::printf("  longest GUI-thread stall while the store saves: %.3f ms (%.3f ms in the same time without a "
                "change)%s\n",
                saving, baseline, saving > 16 ? "  OVER 16 ms" : "");
    std::printf("  widget snapshot, written on the GUI thread when the recent list changes: median %.3f ms, max "
                "%.3f ms\n",
                widget.median(), widget.max());
    std::printf("  writing every store at quit (flush, blocking by design): %.3f ms\n", flush);
    coordinator.closeAll();
    return 0;
}
