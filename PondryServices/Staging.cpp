/*
 * Settles what path an upload gets and reports it through `done`. stage() either passes the path
 * of a lone file straight back or gives the items and a newly named folder to the compressor, and
 * `done` moves into whichever branch runs. The default compressor starts FileOperations::compress
 * and turns its outcome into the path or ShareError that `done` expects.
 */
#include "PondryServices/Staging.h"

#include "actions/FileOperations.h"
#include "storage/AppFolders.h"

#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QMetaObject>
#include <QUuid>

namespace pondry::Staging {

Compressor defaultCompressor()
{
    return [](const QStringList &items, const QString &folder, QObject *context,
              std::function<void(const Expected<QString, ShareError> &)> done) {
        // A watcher always reports from the event loop, also when the work is done before it
        // is watched, and goes with the context.
        auto *watcher = new QFutureWatcher<Expected<QString, FileOperationError>>(context);
        QObject::connect(watcher, &QFutureWatcherBase::finished, context, [watcher, done = std::move(done)] {
            // This runs inside the watcher's own signal, so it is deleted later, which also leaves
            // its result readable below.
            watcher->deleteLater();
            const Expected<QString, FileOperationError> archive = watcher->result();
            if (!archive)
                return done(ShareError::other(archive.error().errorDescription()));
            done(archive.value());
        });
        // Set after connecting, so that the finished signal cannot be missed.
        watcher->setFuture(FileOperations::compress(items, folder, AppFolders::fromEnvironment()));
    };
}

void stage(const QStringList &items, const QString &scratch, const Compressor &compress, QObject *context,
           std::function<void(const Expected<QString, ShareError> &)> done)
{
    // An empty list, a folder or a missing path falls through to the compressor; a symbolic link
    // to a file counts as a file.
    if (items.size() == 1) {
        const QFileInfo info(items.first());
        if (info.isFile()) {
            // Queued, so `done` never runs before stage() has returned.
            QMetaObject::invokeMethod(
                context, [done = std::move(done), path = items.first()] { done(path); }, Qt::QueuedConnection);
            return;
        }
    }
    // Only the name is made here, not the folder.
    const QString folder = QDir(scratch).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    compress(items, folder, context, std::move(done));
}

} // namespace pondry::Staging
