#include "ShelfViews/SizeStore.h"

#include "model/SizeCache.h"

#include <QPointer>

namespace pondry {

SizeStore &SizeStore::shared()
{
    static SizeStore *store = new SizeStore;
    return *store;
}

SizeStore::SizeStore(QObject *parent)
    : QObject(parent)
{
}

SizeStore::Total SizeStore::totalSize(const QList<QUrl> &urls)
{
    Total total;
    for (const QUrl &url : urls) {
        QPointer<SizeStore> self(this);
        const auto bytes = SizeCache::shared().size(url, [self] {
            if (self)
                self->sizesArrived();
        });
        if (bytes)
            total.bytes += *bytes;
        else
            total.incomplete = true;
    }
    return total;
}

void SizeStore::sizesArrived()
{
    if (m_raiseQueued)
        return;
    m_raiseQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_raiseQueued = false;
            ++m_version;
            emit versionChanged();
        },
        Qt::QueuedConnection);
}

} // namespace pondry
