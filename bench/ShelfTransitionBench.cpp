// A shelf of 300 photos (with their thumbnails made beforehand) switched from the pile to the
// grid and back, with the real shelf window, its root view and the motion on: the longest turn
// of the GUI thread's event loop (from waking up to being about to wait again) while the
// change moves, which is what a dropped frame is made of (target: under 16 ms). The same is
// printed for a turn of the loop while the open grid idles, as the floor of the machine.
#include "ShelfBench.h"

#include "Common/AppModel.h"
#include "ShelfViews/DesktopAnimationSetting.h"
#include "ShelfViews/ShelfMotion.h"
#include "ShelfViews/ShelfRootView.h"
#include "ShelfViews/ThumbnailStore.h"
#include "Shelves/DropContainerView.h"
#include "Shelves/ShelfPanel.h"
#include "Shelves/ShelfViewModel.h"
#include "model/ShelfLibrary.h"
#include "platform/QtScreenProvider.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QColor>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace pondry;
using namespace pondry::bench;

namespace {

constexpr int kPhotos = 300;

// Every turn of the loop from `awake` to `aboutToBlock`, while it runs.
class TurnMeter
{
public:
    TurnMeter()
    {
        QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
        QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, dispatcher, [this] {
            m_awakeAt = m_clock.nsecsElapsed();
        });
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, dispatcher, [this] {
            if (m_recording && m_awakeAt >= 0)
                m_turns.push_back((m_clock.nsecsElapsed() - m_awakeAt) / 1e6);
            m_awakeAt = -1;
        });
        m_clock.start();
    }
    // Runs the loop for `ms` and returns the turns it took.
    std::vector<double> record(int ms)
    {
        m_turns.clear();
        m_recording = true;
        longestStall(ms);
        m_recording = false;
        return m_turns;
    }

private:
    QElapsedTimer m_clock;
    qint64 m_awakeAt = -1;
    bool m_recording = false;
    std::vector<double> m_turns;
};

void print(const char *what, std::vector<double> turns)
{
    std::sort(turns.begin(), turns.end());
    const double worst = turns.empty() ? 0 : turns.back();
    const double median = turns.empty() ? 0 : turns[turns.size() / 2];
    std::printf("  %-22s %4zu turns of the event loop: longest %6.2f ms, median %5.2f ms\n", what, turns.size(), worst,
                median);
}

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    DesktopAnimationSetting::shared().setOverride(true);
    QTemporaryDir data;
    QTemporaryDir files;

    std::printf("Making %d photos of 3000×2000 and their thumbnails…\n", kPhotos);
    QList<ShelfItem> items;
    QImage photo(3000, 2000, QImage::Format_RGB32);
    for (int i = 0; i < kPhotos; ++i) {
        photo.fill(QColor::fromHsv((i * 37) % 360, 160, 200));
        QPainter(&photo).fillRect(400 + i, 300, 1200, 900, Qt::white);
        const QString path = files.filePath(QStringLiteral("photo %1.jpg").arg(i, 3, 10, QLatin1Char('0')));
        photo.save(path, "JPEG", 80);
        items.append(ShelfItem::make(QUrl::fromLocalFile(path)));
    }

    AppModel model(data.path());
    QtScreenProvider screens;
    SilentAlerts alerts;
    ShelfCoordinator::Environment env = shelfEnvironment(screens, alerts);
    env.makeWindow = [](const QUuid &id, ShelfCoordinator &coordinator) {
        ShelfWindowController::Environment w; // with its animations, as the program has them
        return std::make_unique<ShelfWindowController>(id, coordinator, w);
    };
    DropContainerView::contentBuilder = [](ShelfViewModel &vm, QWidget *parent) -> QWidget * {
        return new ShelfRootView(vm, parent);
    };
    ShelfCoordinator coordinator(model, env);
    const QUuid shelfID = coordinator.newShelfAt(items, QPointF(200, 200));
    auto *window = dynamic_cast<ShelfWindowController *>(coordinator.controller(shelfID));
    if (!window) {
        std::fprintf(stderr, "no shelf window\n");
        return 1;
    }
    ShelfViewModel &vm = *window->viewModel();
    longestStall(500);

    // Thumbnails cached: every size the pile, the grid, the list and the peek bar ask for, made
    // and waited for.
    ThumbnailStore &thumbnails = ThumbnailStore::shared();
    for (const qreal size : {120.0, 112 * 0.66, 32.0, 40.0}) {
        for (const ShelfItem &item : std::as_const(items))
            thumbnails.thumbnail(item.url.toLocalFile(), size);
    }
    QElapsedTimer made;
    made.start();
    longestStall([&] { return thumbnails.requestsRunning() == 0; }, 300000);
    std::printf("  thumbnails made in %.1f s\n", made.elapsed() / 1000.0);

    TurnMeter meter;
    const int settle = ShelfMotion::springDurationMs() + 400;
    std::printf("Pile and grid of a %d-photo shelf, each change measured over %d ms (machine shared, load noisy):\n",
                kPhotos, settle);
    print("idle, pile", meter.record(500));
    std::vector<double> toGrid;
    std::vector<double> toPile;
    for (int round = 0; round < 5; ++round) {
        QElapsedTimer change;
        change.start();
        ShelfMotion::animate([&] { vm.setMode(ShelfViewModel::Mode::detail); });
        const double changeMs = change.nsecsElapsed() / 1e6;
        const std::vector<double> in = meter.record(settle);
        toGrid.insert(toGrid.end(), in.begin(), in.end());
        std::printf("    round %d: the change itself %.2f ms, then the longest turn %.2f ms\n", round + 1, changeMs,
                    in.empty() ? 0.0 : *std::max_element(in.begin(), in.end()));
        ShelfMotion::animate([&] { vm.setMode(ShelfViewModel::Mode::stack); });
        const std::vector<double> out = meter.record(settle);
        toPile.insert(toPile.end(), out.begin(), out.end());
    }
    print("pile → grid (5 times)", toGrid);
    print("grid → pile (5 times)", toPile);
    ShelfMotion::animate([&] { vm.setMode(ShelfViewModel::Mode::detail); });
    meter.record(settle);
    print("idle, grid", meter.record(500));
    return 0;
}
