#pragma once

#include <QCache>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QThreadPool;

namespace pondry {

// Previews of files for the shelf views. A view asks on every paint and always gets a pixmap at
// once: the file's thumbnail once it has arrived, else the file's icon (or the file's previous
// thumbnail) while the thumbnail is made in the background, exactly once per version of the
// file: its path, the size drawn, its byte size and its modification time, so that a file that
// changes (a photo still being written when it was put on a shelf) gets a new thumbnail. Views
// repaint the items whose key ("<path>#<whole size>") `imageArrived` names.
//
// Thumbnails it makes of files outside the program's data folder go to the user's shared
// thumbnail cache too, so that the next start and the file manager reuse them.
//
// Thumbnails are kept in a least-recently-used cache bounded in bytes; a key pushed out is made
// again when it is asked for again. A key whose thumbnail could not be made keeps its icon for
// the rest of the run and is never tried again.
class ThumbnailStore : public QObject
{
    Q_OBJECT

public:
    // Makes the image for a file at most `pixelSize` pixels on its longer side, on a pool
    // thread; a null image means there is none (the icon stays).
    using Generator = std::function<QImage(const QString &path, int pixelSize)>;

    struct Options
    {
        // The byte bound of the cache of thumbnails (4 bytes a pixel).
        qint64 cacheBytes = 128 * 1024 * 1024;
        // Threads making thumbnails at once; 0 means one per core.
        int threads = 0;
        // Null means `generate` with the user's thumbnail cache.
        Generator generator;
        // Pixels per device-independent pixel; 0 means the primary screen's.
        qreal devicePixelRatio = 0;
        // For the default generator: the shared cache's root (empty means the user's), and the
        // folders whose files never go into it (empty means the program's data folder).
        QString cacheRoot;
        QStringList neverCached;
    };

    static ThumbnailStore &shared();

    explicit ThumbnailStore(QObject *parent = nullptr);
    explicit ThumbnailStore(Options options, QObject *parent = nullptr);
    // Waits for the thumbnails being made; those not yet started are dropped.
    ~ThumbnailStore() override;

    // `size` is in device-independent pixels; the pixmap carries the screen's pixel ratio.
    QPixmap thumbnail(const QString &path, qreal size);

    static QString key(const QString &path, qreal size);

    // Bytes of thumbnails held now, and the most the cache holds.
    qint64 cachedBytes() const;
    qint64 cacheLimit() const;
    // Requests started over the run, and requests still running or queued.
    int requestsStarted() const { return m_requestsStarted; }
    int requestsRunning() const { return m_inFlight.size(); }

    // The freedesktop thumbnail cache's root: "$XDG_CACHE_HOME/thumbnails".
    static QString thumbnailCacheRoot();
    // The cached thumbnail of a file from a cache size of at least `pixelSize` (the largest
    // one for bigger requests), smallest first, only when it was made from this very file as it is now (its
    // URI and modification time match); null otherwise.
    static QImage cachedThumbnail(const QString &cacheRoot, const QString &path, int pixelSize);
    // What the default generator does: the cached thumbnail, else the image scaled down while
    // it is decoded, else the first page of a PDF on white; null for anything else. A thumbnail
    // it makes is also written to the cache when `cacheRoot` is given and the file lies outside
    // every folder of `neverCached` and the cache itself: at the smallest of the cache's sizes
    // that holds `pixelSize`, made at that size.
    static QImage generate(const QString &path, int pixelSize, const QString &cacheRoot,
                           const QStringList &neverCached = {}, bool writeToCache = false);

signals:
    void imageArrived(const QString &key);

private:
    void arrived(const QString &key, const QString &version, const QImage &image);
    QPixmap placeholder(const QString &key, const QString &path, int pixelSize, qreal ratio);
    qreal devicePixelRatio() const;

    Options m_options;
    std::unique_ptr<QThreadPool> m_pool;
    // By version ("<key>#<bytes>#<modified ns>"), and the version each key last showed.
    QCache<QString, QPixmap> m_images;
    QHash<QString, QString> m_shown;
    QSet<QString> m_inFlight;
    QSet<QString> m_failed;
    // The icon name each key's placeholder uses, and the icon pixmaps by name and size, so that
    // painting a placeholder again costs no MIME look-up.
    QHash<QString, QString> m_iconNames;
    QHash<QString, QPixmap> m_icons;
    int m_requestsStarted = 0;
    int m_sequence = 0;
};

} // namespace pondry
