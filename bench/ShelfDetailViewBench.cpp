// A shelf of 10,000 small files in the detail view, as a grid and as a list: the time from
// creating the view to its first frame, the cost of each scroll step (three lines, one wheel
// notch) from the top to the end, and the widgets the view owns, which must not grow with the
// shelf (cells and rows are painted). The same is measured for a shelf of 1,000 files, so that
// what grows with the shelf shows. The longest stall of the event loop while the open view
// idles covers the view model's periodic check of the files.
#include "ShelfBench.h"

#include "Common/AppModel.h"
#include "ShelfViews/DetailView.h"
#include "ShelfViews/EntryCollectionView.h"
#include "Shelves/ShelfViewModel.h"
#include "model/ShelfLibrary.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace pondry;
using pondry::bench::longestStall;

namespace {

struct Figures
{
    std::vector<double> ms;
    double at(double fraction) const
    {
        if (ms.empty())
            return 0;
        std::vector<double> sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        return sorted[std::min(sorted.size() - 1, std::size_t(fraction * double(sorted.size())))];
    }
    double max() const { return ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
    double mean(std::size_t from, std::size_t to) const
    {
        to = std::min(to, ms.size());
        if (from >= to)
            return 0;
        double sum = 0;
        for (std::size_t i = from; i < to; ++i)
            sum += ms[i];
        return sum / double(to - from);
    }
};

// Counts the paints of a widget, so that the first frame is known to be drawn.
class PaintCounter : public QObject
{
public:
    int paints = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return QObject::eventFilter(watched, event);
    }
};

struct Run
{
    double openMs = 0;
    int steps = 0;
    Figures step;
    int widgetsBefore = 0;
    int widgetsOpen = 0;
    int widgetsAfterScroll = 0;
    double idleStallMs = 0;
};

Run measure(AppModel &model, const QUuid &shelfID, ShelfViewModel::Layout layout, bool idle)
{
    Run run;
    ShelfViewModel vm(shelfID, model);
    vm.setMode(ShelfViewModel::Mode::detail);
    vm.setLayout(layout);
    QCoreApplication::processEvents();
    run.widgetsBefore = int(QApplication::allWidgets().size());

    PaintCounter counter;
    QElapsedTimer timer;
    timer.start();
    auto view = std::make_unique<DetailView>(vm);
    view->collection()->viewport()->installEventFilter(&counter);
    view->resize(420, 640);
    view->show();
    while (counter.paints == 0 && timer.elapsed() < 10000)
        QCoreApplication::processEvents();
    run.openMs = timer.nsecsElapsed() / 1e6;
    run.widgetsOpen = int(QApplication::allWidgets().size()) - run.widgetsBefore;

    // One wheel notch: three lines of the view's step, painted before the next one.
    QScrollBar *bar = view->collection()->verticalScrollBar();
    const int notch = 3 * bar->singleStep();
    while (bar->value() < bar->maximum()) {
        timer.restart();
        bar->setValue(std::min(bar->maximum(), bar->value() + notch));
        view->collection()->viewport()->repaint();
        run.step.ms.push_back(timer.nsecsElapsed() / 1e6);
    }
    run.steps = int(run.step.ms.size());
    QCoreApplication::processEvents();
    run.widgetsAfterScroll = int(QApplication::allWidgets().size()) - run.widgetsBefore;
    if (idle)
        run.idleStallMs = longestStall(2500);
    return run;
}

QUuid makeShelf(AppModel &model, const QString &folder, int count)
{
    QList<ShelfItem> items;
    items.reserve(count);
    for (int i = 0; i < count; ++i) {
        const QString path = folder + QStringLiteral("/note %1.txt").arg(i, 5, 10, QLatin1Char('0'));
        QFile file(path);
        if (!file.exists() && file.open(QIODevice::WriteOnly))
            file.write("a small file\n");
        items.append(ShelfItem::make(QUrl::fromLocalFile(path)));
    }
    ShelfLibrary library = model.library();
    const QUuid id = library.newShelf(items, ShelfSort::dateAdded);
    model.setLibrary(library);
    return id;
}

void print(const char *name, int items, const Run &r)
{
    std::printf("  %-4s %6d items: first frame %7.1f ms; %5d scroll steps: median %.3f ms, p99 %.3f ms, max %.3f ms "
                "(first 100 %.3f ms, last 100 %.3f ms); widgets %d when open, %d after scrolling to the end",
                name, items, r.openMs, r.steps, r.step.at(0.5), r.step.at(0.99), r.step.max(), r.step.mean(0, 100),
                r.step.mean(r.step.ms.size() > 100 ? r.step.ms.size() - 100 : 0, r.step.ms.size()), r.widgetsOpen,
                r.widgetsAfterScroll);
    if (r.idleStallMs > 0)
        std::printf("; longest stall idling 2.5 s: %.1f ms", r.idleStallMs);
    std::printf("\n");
}

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir cache;
    qputenv("XDG_CACHE_HOME", cache.path().toUtf8());
    QApplication app(argc, argv);
    QTemporaryDir data;
    QTemporaryDir files;

    // The program is running when a shelf opens: fonts, style and backing stores are warm.
    {
        QLabel warm(QStringLiteral("note 00000.txt"));
        warm.resize(200, 100);
        warm.show();
        warm.grab();
        QCoreApplication::processEvents();
    }

    AppModel model(data.path());
    QElapsedTimer making;
    making.start();
    const QUuid small = makeShelf(model, files.path(), 1000);
    const QUuid large = makeShelf(model, files.path(), 10000);
    std::printf("made 10,000 small files and two shelves in %.1f s\n", making.elapsed() / 1000.0);

    std::printf("detail view, 420 x 640, offscreen; a scroll step is one wheel notch painted at once\n");
    // Warm-up: the first view loads the file-type icons once for the whole program.
    measure(model, small, ShelfViewModel::Layout::grid, false);
    for (const auto &[name, layout] : {std::pair{"grid", ShelfViewModel::Layout::grid},
                                       std::pair{"list", ShelfViewModel::Layout::list}}) {
        print(name, 1000, measure(model, small, layout, false));
        print(name, 10000, measure(model, large, layout, true));
    }
    return 0;
}
