#include "Common/IncomingFiles.h"

#include <QFileInfo>
#include <QUrl>

namespace pondry::IncomingFiles {

bool isAcceptable(const QString &path)
{
    if (path.isEmpty() || path.contains(QChar(0)))
        return false;
    const QFileInfo info(path);
    return info.isAbsolute() && info.exists() && (info.isFile() || info.isDir());
}

QList<ShelfItem> items(const QStringList &paths)
{
    QList<ShelfItem> result;
    for (const QString &path : paths) {
        if (isAcceptable(path))
            result.append(ShelfItem::make(QUrl::fromLocalFile(path), ShelfItem::Origin::file));
    }
    return result;
}

} // namespace pondry::IncomingFiles
