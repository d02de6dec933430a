#include "PondryServices/Staging.h"

#include "actions/FileOperations.h"
#include "storage/AppFolders.h"

#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QUuid>

namespace pondry::Staging {

Compressor defaultCompressor()
{
    return [](const QStringList &items, const QString &folder, QObject *context,
              std::function<void(const Expected<QString, ShareError> &)> done) {
        FileOperations::compress(items, folder, AppFolders::fromEnvironment())
            .then(context, [done = std::move(done)](const Expected<QString, FileOperationError> &archive) {
                if (!archive)
                    return done(ShareError::other(archive.error().errorDescription()));
                done(archive.value());
            });
    };
}

void stage(const QStringList &items, const QString &scratch, const Compressor &compress, QObject *context,
           std::function<void(const Expected<QString, ShareError> &)> done)
{
    if (items.size() == 1) {
        const QFileInfo info(items.first());
        if (info.isFile()) {
            QMetaObject::invokeMethod(
                context, [done = std::move(done), path = items.first()] { done(path); }, Qt::QueuedConnection);
            return;
        }
    }
    const QString folder = QDir(scratch).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    compress(items, folder, context, std::move(done));
}

} // namespace pondry::Staging
