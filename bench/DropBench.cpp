// A drop of 10,000 files onto a shelf: the time from the drop's content to the items being in
// the library (target: under 300 ms), split into copying the drop, the import and the add, and
// then how long until "shelves.json" holds them after the debounced save.
#include "ShelfBench.h"

#include "Common/AppModel.h"
#include "DragDrop/PasteboardImport.h"
#include "platform/QtScreenProvider.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

using namespace pondry;
using namespace pondry::bench;

namespace {

constexpr int kFiles = 10000;

} // namespace

int main(int argc, char **argv)
{
    // The platform plugin is chosen when QApplication is constructed, so the variable has to be
    // set before that. A value already in the environment wins, which lets the same program run
    // against a real display.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir data;
    QTemporaryDir files;

    QList<QUrl> urls;
    for (int i = 0; i < kFiles; ++i) {
        const QString path = files.filePath(QStringLiteral("dropped-file-%1.txt").arg(i));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write("content");
        urls.append(QUrl::fromLocalFile(path));
    }
    QMimeData drop;
    drop.setUrls(urls);

    AppModel model(data.path());
    QtScreenProvider screens;
    SilentAlerts alerts;
    const ShelfCoordinator::Environment env = shelfEnvironment(screens, alerts);
    ShelfCoordinator coordinator(model, env);
    const QUuid shelf = coordinator.newShelf({});
    // Events queued while the shelf was made are handled here, before the clock starts, so their
    // cost is not counted as part of the drop.
    QCoreApplication::processEvents();

    QElapsedTimer clock;
    clock.start();
    const PasteboardSnapshot content = PasteboardSnapshot::of(&drop);
    // All three readings come from one running clock, so each is a total since the start and a
    // step's own time is a difference. Readings of 20, 120 and 150 ms print as copy 20, import
    // 100, add 30 and total 150.
    const double copied = clock.nsecsElapsed() / 1e6;
    const QList<ShelfItem> items = PasteboardImport::items(content, PasteboardImport::context(model));
    const double imported = clock.nsecsElapsed() / 1e6;
    coordinator.addItems(items, shelf);
    const double added = clock.nsecsElapsed() / 1e6;

    const QString store = model.folders().file(QStringLiteral("shelves.json"));
    // The marker is the last file's name, dropped-file-9999.txt, which no other dropped file's
    // name contains.
    const QByteArray marker = QFileInfo(urls.constLast().toLocalFile()).fileName().toUtf8();
    QElapsedTimer saving;
    saving.start();
    // The wait keeps the event loop turning, which a debounced save needs in order to run. A store
    // that cannot be opened yet counts as not saved, and the next poll tries again.
    const bool saved = QTest::qWaitFor(
        [&] {
            QFile f(store);
            return f.open(QIODevice::ReadOnly) && f.readAll().contains(marker);
        },
        20000);

    std::printf("drop of %d files: copy %.1f ms, import %.1f ms, add to library %.1f ms, total %.1f ms (target < 300 ms)\n",
                kFiles, copied, imported - copied, added - imported, added);
    if (saved)
        std::printf("in shelves.json %.0f ms after the add (debounced save included)\n", saving.nsecsElapsed() / 1e6);
    else
        std::printf("shelves.json did not show the drop within 20 s\n");
    // The exit code does not depend on the targets; the printed figures have to be read.
    return 0;
}
