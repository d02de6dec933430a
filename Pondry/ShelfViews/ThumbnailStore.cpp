#include "ShelfViews/ThumbnailStore.h"

#include <QFileIconProvider>
#include <QFileInfo>
#include <QIcon>

#include <cmath>

namespace pondry {

ThumbnailStore &ThumbnailStore::shared()
{
    static ThumbnailStore *store = new ThumbnailStore;
    return *store;
}

ThumbnailStore::ThumbnailStore(QObject *parent)
    : QObject(parent)
{
}

ThumbnailStore::~ThumbnailStore() = default;

QString ThumbnailStore::key(const QString &path, qreal size)
{
    return path + QLatin1Char('#') + QString::number(static_cast<qint64>(std::trunc(size)));
}

QPixmap ThumbnailStore::thumbnail(const QString &path, qreal size)
{
    const int side = std::max(1, static_cast<int>(std::ceil(size)));
    return QFileIconProvider().icon(QFileInfo(path)).pixmap(side, side);
}

} // namespace pondry
