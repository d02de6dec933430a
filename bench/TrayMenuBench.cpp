// Times building the tray menu as it opens, with a library of the given shape written into a
// fresh data folder: bench_tray_menu [shelves [items per shelf]] (default 1,000 x 20, half of
// them pinned, so the menu lists every one of them), or bench_tray_menu --big (20 shelves
// holding 100,000 items). Prints the first opening, the opening once
// the shelves' names have been worked out in the background, and the median of later ones.
//
// Run it under `strace -f -c -e trace=%stat` to count the file-system calls of each thread.
#include "LibraryShapes.h"
#include "Common/AppModel.h"
#include "Common/ShellServices.h"
#include "Shell/StatusItemController.h"
#include "model/ShelfLibrary.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QTemporaryDir>
#include <QThreadPool>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace pondry;

namespace {

double openMenu(QMenu *menu)
{
    QElapsedTimer t;
    t.start();
    Q_EMIT menu->aboutToShow();
    return double(t.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const bool big = argc > 1 && qstrcmp(argv[1], "--big") == 0;
    const int shelves = big ? 20 : argc > 1 ? std::max(1, atoi(argv[1])) : 1000;
    const int itemsPerShelf = argc > 2 ? std::max(1, atoi(argv[2])) : 20;

    QTemporaryDir dir;
    ShelfLibrary library;
    // The big shape's files do not exist: their kinds come from their names alone.
    if (big)
        library = bench::bigLibrary();
    const char *extensions[] = {"pdf", "png", "txt", "zip"};
    for (int s = 0; s < (big ? 0 : shelves); ++s) {
        QList<ShelfItem> items;
        for (int i = 0; i < itemsPerShelf; ++i) {
            // Real files, so a name made from the kinds costs what it costs for a user.
            const QString path = dir.filePath(QStringLiteral("f%1-%2.%3").arg(s).arg(i).arg(extensions[(s + i / 10) % 4]));
            if (s < 50) {
                QFile file(path);
                file.open(QIODevice::WriteOnly);
            }
            items << ShelfItem::make(QUrl::fromLocalFile(path));
        }
        library.newShelf(items, ShelfSort::dateAdded);
        library.open.last().isPinned = s % 2 == 0;
    }

    AppModel model(dir.filePath(QStringLiteral("data")));
    model.setLibrary(library);
    ShellServices services;
    QElapsedTimer made;
    made.start();
    // Start-up makes the controller, which builds the menu once before it ever opens.
    StatusItemController controller(model, services);
    const double making = double(made.nsecsElapsed()) / 1e6;
    QMenu *menu = controller.menu();

    const double first = openMenu(menu);
    QThreadPool::globalInstance()->waitForDone();
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    const double named = openMenu(menu);
    std::vector<double> later, changed;
    for (int run = 0; run < 15; ++run)
        later.push_back(openMenu(menu));
    std::sort(later.begin(), later.end());
    // A change to one shelf between openings: the menu is built again as it opens.
    for (int run = 0; run < 15; ++run) {
        ShelfLibrary edited = model.library();
        edited.open.first().customName = QStringLiteral("Run %1").arg(run);
        model.setLibrary(edited);
        QCoreApplication::processEvents();
        changed.push_back(openMenu(menu));
    }
    std::sort(changed.begin(), changed.end());

    if (big)
        std::printf("tray menu with 20 shelves holding 100,000 items (%lld entries)\n", qlonglong(menu->actions().size()));
    else
        std::printf("tray menu with %d shelves x %d items (%lld entries)\n", shelves, itemsPerShelf,
                    qlonglong(menu->actions().size()));
    std::printf("making the controller       %9.3f ms\n", making);
    std::printf("first opening               %9.3f ms\n", first);
    std::printf("opening with names known    %9.3f ms\n", named);
    std::printf("later openings (median)     %9.3f ms   target < 16 ms\n", later[later.size() / 2]);
    std::printf("after a change (median)     %9.3f ms   target < 16 ms\n", changed[changed.size() / 2]);
    return 0;
}
