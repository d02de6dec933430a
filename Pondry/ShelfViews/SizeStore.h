#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

namespace pondry {

// Byte totals of lists of files and folders for the shelf views, answered at once from the size
// cache. A total that misses a folder still being measured is flagged incomplete; when the
// measurement arrives `version` rises and every view showing a total asks again.
class SizeStore : public QObject
{
    Q_OBJECT

public:
    struct Total
    {
        qint64 bytes = 0;
        bool incomplete = false;
    };

    static SizeStore &shared();

    explicit SizeStore(QObject *parent = nullptr);

    Total totalSize(const QList<QUrl> &urls);
    quint64 version() const { return m_version; }

    // The size cache's completion. Many folders finishing together raise `version` once, on the
    // next turn of the event loop, so views recompute once per turn rather than once a folder.
    void sizesArrived();

signals:
    void versionChanged();

private:
    quint64 m_version = 0;
    bool m_raiseQueued = false;
};

} // namespace pondry
