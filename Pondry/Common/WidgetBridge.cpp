#include "Common/WidgetBridge.h"

#include "model/ShelfLibrary.h"
#include "storage/AppFolders.h"
#include "storage/PrivateFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QThreadPool>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>

namespace pondry::WidgetBridge {

QList<ShelfSnapshot> snapshots(const ShelfLibrary &library)
{
    QList<Shelf> shelves = library.pinnedShelves();
    for (const Shelf &shelf : library.recent) {
        if (!shelf.isPinned)
            shelves.append(shelf);
    }
    QList<ShelfSnapshot> rows;
    for (const Shelf &shelf : shelves) {
        if (rows.size() == maximumRows)
            break;
        rows.append({json::Codec<QUuid>::format(shelf.id), shelf.displayName(true), qint64(shelf.items.size()),
                     shelf.isPinned});
    }
    return rows;
}

QByteArray encode(const QList<ShelfSnapshot> &rows)
{
    return QJsonDocument(json::encode(rows).toArray()).toJson(QJsonDocument::Compact);
}

QStringList targetFolders(const AppFolders &folders)
{
    QStringList targets;
    // A data folder moved by PONDRY_DATA_DIR holds everything that run writes.
    const QString moved = qEnvironmentVariable("PONDRY_DATA_DIR");
    if (!moved.isEmpty() && QDir::isAbsolutePath(moved))
        return {folders.root()};
    const QString widgetFolder =
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)).filePath(QStringLiteral("pondry-widget"));
    // The widget makes its folder when it is installed and run; until then nobody reads a copy.
    if (QFileInfo(widgetFolder).isDir())
        targets.append(widgetFolder);
    targets.append(folders.root());
    return targets;
}

void write(const ShelfLibrary &library, const AppFolders &folders)
{
    const QByteArray bytes = encode(snapshots(library));
    for (const QString &folder : targetFolders(folders)) {
        if (PrivateFiles::makeFolder(folder))
            continue;
        PrivateFiles::writeAtomically(QDir(folder).filePath(QStringLiteral("widget.json")), bytes);
    }
}

namespace {

struct BackgroundWriter
{
    std::mutex mutex;
    std::condition_variable idle;
    std::optional<std::pair<ShelfLibrary, AppFolders>> pending;
    bool running = false;
    // One thread, so snapshots reach the disk in the order they were taken.
    QThreadPool pool;

    BackgroundWriter() { pool.setMaxThreadCount(1); }
    ~BackgroundWriter() { pool.waitForDone(); }

    void drain()
    {
        for (;;) {
            std::optional<std::pair<ShelfLibrary, AppFolders>> next;
            {
                std::lock_guard lock(mutex);
                if (!pending) {
                    running = false;
                    idle.notify_all();
                    return;
                }
                next = std::exchange(pending, std::nullopt);
            }
            write(next->first, next->second);
        }
    }
};

BackgroundWriter &backgroundWriter()
{
    static BackgroundWriter writer;
    return writer;
}

} // namespace

void writeInBackground(const ShelfLibrary &library, const AppFolders &folders)
{
    BackgroundWriter &writer = backgroundWriter();
    std::lock_guard lock(writer.mutex);
    writer.pending.emplace(library, folders);
    if (writer.running)
        return;
    writer.running = true;
    writer.pool.start([&writer] { writer.drain(); });
}

void waitForBackgroundWrites()
{
    BackgroundWriter &writer = backgroundWriter();
    std::unique_lock lock(writer.mutex);
    writer.idle.wait(lock, [&writer] { return !writer.running; });
}

} // namespace pondry::WidgetBridge
