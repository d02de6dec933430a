#include "PondryServices/Staging.h"

#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QUuid>

namespace pondry::Staging {

Compressor defaultCompressor()
{
    return [](const QStringList &, const QString &, QObject *context,
              std::function<void(const Expected<QString, ShareError> &)> done) {
        QMetaObject::invokeMethod(
            context,
            [done = std::move(done)] { done(ShareError::other(QStringLiteral("Could not compress: no archive tool"))); },
            Qt::QueuedConnection);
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
