#include "ShelfViews/ThumbnailStore.h"
#include "storage/PrivateFiles.h"

#include "Common/DrawnFileIcon.h"
#include "Common/SymbolIcon.h"
#include "storage/AppFolders.h"
#include "platform/FileUri.h"

#include <QBuffer>
#include <QColorSpace>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QImageReader>
#include <QMimeDatabase>
#include <QPainter>
#include <QPdfDocument>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <array>
#include <cmath>

#include <sys/stat.h>
#include <zlib.h>

namespace pondry {

namespace {

// The freedesktop cache's folders by the longest side their thumbnails have.
constexpr std::array<std::pair<int, const char *>, 4> cacheFolders{
    std::pair{128, "normal"}, std::pair{256, "large"}, std::pair{512, "x-large"},
    std::pair{1024, "xx-large"}};

QSize fitted(QSize size, int pixelSize)
{
    if (size.width() <= pixelSize && size.height() <= pixelSize)
        return size;
    return size.scaled(pixelSize, pixelSize, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

// Reads an image scaled down while decoding where the format can, and never bigger than asked.
QImage readScaled(QImageReader &reader, int pixelSize)
{
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid())
        reader.setScaledSize(fitted(size, pixelSize));
    QImage image = reader.read();
    if (image.isNull())
        return {};
    if (image.width() > pixelSize || image.height() > pixelSize)
        image = image.scaled(pixelSize, pixelSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

QImage firstPdfPage(const QFile &file, int pixelSize)
{
    QPdfDocument document;
    // Through the descriptor already open: the file checked is the file read.
    const QString opened = QStringLiteral("/proc/self/fd/%1").arg(file.handle());
    if (document.load(opened) != QPdfDocument::Error::None || document.pageCount() < 1)
        return {};
    const QSizeF page = document.pagePointSize(0);
    if (page.isEmpty())
        return {};
    const QSize target = page.scaled(pixelSize, pixelSize, Qt::KeepAspectRatio).toSize().expandedTo(QSize(1, 1));
    const QImage rendered = document.render(0, target);
    if (rendered.isNull())
        return {};
    // A page leaves unpainted what paper shows white: drawn as it is, its ink would vanish into
    // a dark shelf.
    QImage sheet(rendered.size(), QImage::Format_RGB32);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    painter.drawImage(0, 0, rendered);
    return sheet;
}

// The version of a file a thumbnail is made from: its byte size and modification time in ns.
QString versionOf(const QString &path)
{
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return QStringLiteral("-");
    return QString::number(qint64(info.st_size)) + QLatin1Char('#')
           + QString::number(qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec);
}

bool isWithin(const QString &path, const QString &folder)
{
    if (folder.isEmpty())
        return false;
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    const QString base = canonical.isEmpty() ? QDir::cleanPath(folder) : canonical;
    return path == base || path.startsWith(base.endsWith(QLatin1Char('/')) ? base : base + QLatin1Char('/'));
}

// Whether a thumbnail of the file may go into the shared cache: never of the cache's own files,
// nor of the program's private ones (clipboard copies, staging, received files), which nobody
// else should see listed there.
bool sharable(const QString &path, const QString &cacheRoot, const QStringList &neverCached)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (canonical.isEmpty() || isWithin(canonical, cacheRoot))
        return false;
    return std::none_of(neverCached.cbegin(), neverCached.cend(),
                        [&](const QString &folder) { return isWithin(canonical, folder); });
}

// The name a file's thumbnails have in the shared cache, the MD5 of its URI, and that URI.
struct CacheName
{
    QByteArray uri;
    QString fileName;
};

CacheName cacheName(const QString &absolute)
{
    CacheName name;
    name.uri = fileUri(QFile::encodeName(absolute));
    if (!name.uri.isEmpty())
        name.fileName = QString::fromLatin1(QCryptographicHash::hash(name.uri, QCryptographicHash::Md5).toHex())
                        + QStringLiteral(".png");
    return name;
}

void appendBigEndian(QByteArray &bytes, quint32 value)
{
    const char be[4] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
    bytes.append(be, 4);
}

// A PNG tEXt chunk. Uncompressed on purpose: GLib reads the thumbnail keys only from tEXt, and
// Qt's writer turns any text of 40 characters or more into zTXt.
void appendTextChunk(QByteArray &bytes, const QByteArray &key, const QByteArray &value)
{
    const qsizetype start = bytes.size();
    appendBigEndian(bytes, quint32(key.size() + 1 + value.size()));
    bytes.append("tEXt", 4);
    bytes.append(key);
    bytes.append('\0');
    bytes.append(value);
    const auto *typeAndData = reinterpret_cast<const Bytef *>(bytes.constData() + start + 4);
    appendBigEndian(bytes, quint32(::crc32(::crc32(0, nullptr, 0), typeAndData, uInt(bytes.size() - start - 4))));
}

// Writes a thumbnail into the shared cache as the thumbnail specification has it: a PNG named
// after the MD5 of the file's URI, saying which file and which modification it shows, readable
// by the user alone, and never seen half-written.
void writeCached(const QString &cacheRoot, const char *folder, const QString &absolute, qint64 modified,
                 qint64 bytes, const QImage &image)
{
    const CacheName name = cacheName(absolute);
    if (name.uri.isEmpty())
        return;
    const QString directory = cacheRoot + QLatin1Char('/') + QLatin1String(folder);
    for (const QString &made : {cacheRoot, directory}) {
        if (!QFileInfo::exists(made)) {
            if (!QDir().mkpath(made))
                return;
            QFile::setPermissions(made, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
    }
    const QString target = directory + QLatin1Char('/') + name.fileName;
    const QImage converted = image.hasAlphaChannel() ? image.convertToFormat(QImage::Format_ARGB32)
                                                     : image.convertToFormat(QImage::Format_RGB32);
    // The same pixels without the text the source file carried (a PNG's own "Thumb::" keys
    // would contradict ours), so that the only text is the keys put in below.
    QImage bare(converted.constBits(), converted.width(), converted.height(), converted.bytesPerLine(),
                converted.format());
    bare.setColorSpace(converted.colorSpace());
    QByteArray png;
    {
        QBuffer buffer(&png);
        if (!buffer.open(QIODevice::WriteOnly) || !bare.save(&buffer, "png"))
            return;
    }
    // The signature, then IHDR (length 13): the keys follow it, ahead of the image data.
    constexpr qsizetype afterHeader = 8 + 4 + 4 + 13 + 4;
    if (png.size() < afterHeader || png.mid(12, 4) != "IHDR")
        return;
    QByteArray tagged;
    tagged.reserve(png.size() + name.uri.size() + 128);
    tagged.append(png.constData(), afterHeader);
    appendTextChunk(tagged, "Thumb::URI", name.uri);
    appendTextChunk(tagged, "Thumb::MTime", QByteArray::number(modified));
    appendTextChunk(tagged, "Thumb::Size", QByteArray::number(bytes));
    tagged.append(png.constData() + afterHeader, png.size() - afterHeader);

    QTemporaryFile file(target + QStringLiteral(".XXXXXX")); // made 0600
    if (!file.open() || file.write(tagged) != tagged.size() || !file.flush())
        return;
    if (::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(target).constData()) == 0)
        file.setAutoRemove(false);
}

// The uncompressed text chunks (tEXt) before the image data of a PNG file: the only ones GLib
// reads the thumbnail keys from, so a thumbnail whose keys are elsewhere (as older versions and
// Qt's own writer put long ones, compressed) is made again rather than kept where GNOME programs
// cannot use it. QImageReader cannot be used: it splits keys at ':', and the thumbnail cache's
// keys are "Thumb::URI" and "Thumb::MTime".
QHash<QByteArray, QString> pngText(const QString &fileName)
{
    constexpr quint32 longestText = 64 * 1024;
    QHash<QByteArray, QString> text;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly) || file.read(8) != QByteArray::fromHex("89504e470d0a1a0a"))
        return text;
    for (;;) {
        const QByteArray header = file.read(8);
        if (header.size() != 8)
            break;
        const quint32 length = (quint32(uchar(header[0])) << 24) | (quint32(uchar(header[1])) << 16) |
                               (quint32(uchar(header[2])) << 8) | quint32(uchar(header[3]));
        const QByteArray type = header.mid(4, 4);
        if (type == "IDAT" || type == "IEND")
            break;
        if (type != "tEXt" || length > longestText) {
            if (!file.seek(file.pos() + qint64(length) + 4))
                break;
            continue;
        }
        const QByteArray data = file.read(length);
        file.read(4); // CRC
        if (data.size() != qsizetype(length))
            break;
        const qsizetype nul = data.indexOf('\0');
        if (nul > 0)
            text.insert(data.left(nul), QString::fromLatin1(data.mid(nul + 1)));
    }
    return text;
}

} // namespace

ThumbnailStore &ThumbnailStore::shared()
{
    static ThumbnailStore *store = [] {
        auto *made = new ThumbnailStore;
        // Pool threads still decoding when the program ends would outlive what they use.
        qAddPostRoutine([] { ThumbnailStore::shared().m_pool->clear(); ThumbnailStore::shared().m_pool->waitForDone(); });
        return made;
    }();
    return *store;
}

ThumbnailStore::ThumbnailStore(QObject *parent)
    : ThumbnailStore(Options{}, parent)
{
}

ThumbnailStore::ThumbnailStore(Options options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_pool(std::make_unique<QThreadPool>())
{
    m_pool->setMaxThreadCount(m_options.threads > 0 ? m_options.threads : QThread::idealThreadCount());
    m_images.setMaxCost(m_options.cacheBytes);
    if (!m_options.generator) {
        const QString root = m_options.cacheRoot.isEmpty() ? thumbnailCacheRoot() : m_options.cacheRoot;
        const QStringList neverCached =
            m_options.neverCached.isEmpty() ? QStringList{AppFolders::dataRoot()} : m_options.neverCached;
        m_options.generator = [root, neverCached](const QString &path, int pixelSize) {
            return generate(path, pixelSize, root, neverCached, true);
        };
    }
}

ThumbnailStore::~ThumbnailStore()
{
    m_pool->clear();
    m_pool->waitForDone();
}

QString ThumbnailStore::key(const QString &path, qreal size)
{
    return path + QLatin1Char('#') + QString::number(static_cast<qint64>(std::trunc(size)));
}

qreal ThumbnailStore::devicePixelRatio() const
{
    if (m_options.devicePixelRatio > 0)
        return m_options.devicePixelRatio;
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->devicePixelRatio() : 2.0;
}

QPixmap ThumbnailStore::thumbnail(const QString &path, qreal size)
{
    const QString k = key(path, size);
    const QString version = k + QLatin1Char('#') + versionOf(path);
    if (const QPixmap *image = m_images.object(version))
        return *image;

    const qreal ratio = devicePixelRatio();
    const int pixelSize = std::max(1, static_cast<int>(std::ceil(size * ratio)));
    if (!m_inFlight.contains(version) && !m_failed.contains(version)) {
        m_inFlight.insert(version);
        ++m_requestsStarted;
        // The newest request first: after a scroll, what is on screen now comes before what
        // scrolled past.
        m_pool->start(
            [this, generator = m_options.generator, k, version, path, pixelSize, ratio] {
                QImage image = generator(path, pixelSize);
                QMetaObject::invokeMethod(
                    this,
                    [this, k, version, image = std::move(image), ratio] {
                        QImage shown = image;
                        shown.setDevicePixelRatio(ratio);
                        arrived(k, version, shown);
                    },
                    Qt::QueuedConnection);
            },
            ++m_sequence);
    }
    // While a changed file's new thumbnail is made, its previous one stands in.
    if (const auto shown = m_shown.constFind(k); shown != m_shown.constEnd()) {
        if (const QPixmap *previous = m_images.object(*shown))
            return *previous;
    }
    return placeholder(k, path, pixelSize, ratio);
}

void ThumbnailStore::arrived(const QString &key, const QString &version, const QImage &image)
{
    m_inFlight.remove(version);
    const qint64 cost = qint64(image.width()) * image.height() * 4;
    // An image bigger than the whole cache could never be kept: asking again would only make it
    // again, so it counts as failed.
    if (image.isNull() || cost > m_images.maxCost()) {
        m_failed.insert(version);
        // The file no longer makes the picture shown for it: its icon instead.
        if (m_shown.remove(key))
            emit imageArrived(key);
        return;
    }
    QPixmap pixmap = QPixmap::fromImage(image);
    pixmap.setDevicePixelRatio(image.devicePixelRatio());
    m_images.insert(version, new QPixmap(pixmap), cost);
    m_shown.insert(key, version);
    m_iconNames.remove(key);
    emit imageArrived(key);
}

QPixmap ThumbnailStore::placeholder(const QString &key, const QString &path, int pixelSize, qreal ratio)
{
    auto name = m_iconNames.constFind(key);
    if (name == m_iconNames.constEnd()) {
        SymbolIcon::ensureFallbackTheme();
        QString iconName;
        if (QFileInfo(path).isDir()) {
            iconName = QStringLiteral("folder");
        } else {
            // By name only: reading the file to sniff its type is work for the pool.
            const QMimeType type = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension);
            for (const QString &candidate : {type.iconName(), type.genericIconName()}) {
                if (!candidate.isEmpty() && QIcon::hasThemeIcon(candidate)) {
                    iconName = candidate;
                    break;
                }
            }
            if (iconName.isEmpty())
                iconName = QStringLiteral("text-x-generic");
        }
        name = m_iconNames.insert(key, iconName);
    }

    const QString iconKey = *name + QLatin1Char('#') + QString::number(pixelSize);
    auto cached = m_icons.constFind(iconKey);
    if (cached != m_icons.constEnd())
        return *cached;
    QPixmap pixmap;
    const QIcon icon = QIcon::fromTheme(*name);
    if (!icon.isNull())
        pixmap = icon.pixmap(QSize(pixelSize, pixelSize));
    if (pixmap.isNull())
        pixmap = drawnFileIcon(pixelSize, *name == QLatin1String("folder"));
    pixmap.setDevicePixelRatio(ratio);
    m_icons.insert(iconKey, pixmap);
    return pixmap;
}

qint64 ThumbnailStore::cachedBytes() const
{
    return m_images.totalCost();
}

qint64 ThumbnailStore::cacheLimit() const
{
    return m_images.maxCost();
}

QString ThumbnailStore::thumbnailCacheRoot()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/thumbnails");
}

QImage ThumbnailStore::cachedThumbnail(const QString &cacheRoot, const QString &path, int pixelSize)
{
    const QFileInfo info(path);
    if (!info.exists() || cacheRoot.isEmpty())
        return {};
    const CacheName name = cacheName(info.absoluteFilePath());
    if (name.uri.isEmpty())
        return {};
    const qint64 modified = info.lastModified().toSecsSinceEpoch();

    for (const auto &[side, folder] : cacheFolders) {
        if (side < std::min(pixelSize, cacheFolders.back().first))
            continue;
        QImageReader reader(cacheRoot + QLatin1Char('/') + QLatin1String(folder) + QLatin1Char('/') + name.fileName,
                            "png");
        if (!reader.canRead())
            continue;
        // A thumbnail of another file under a colliding name, or of an older version of this
        // one, must not stand for it.
        const QHash<QByteArray, QString> text = pngText(reader.fileName());
        // Compared as spelled, as GLib compares it.
        if (text.value("Thumb::URI").toLatin1() != name.uri)
            continue;
        bool ok = false;
        if (text.value("Thumb::MTime").trimmed().toLongLong(&ok) != modified || !ok)
            continue;
        // Within one second of modification only the size tells two versions apart.
        const QString bytes = text.value("Thumb::Size").trimmed();
        if (!bytes.isEmpty() && bytes.toLongLong() != info.size())
            continue;
        QImage image = readScaled(reader, pixelSize);
        if (!image.isNull())
            return image;
    }
    return {};
}

QImage ThumbnailStore::generate(const QString &path, int pixelSize, const QString &cacheRoot,
                                const QStringList &neverCached, bool writeToCache)
{
    QImage image = cachedThumbnail(cacheRoot, path, pixelSize);
    if (!image.isNull())
        return image;
    const QFileInfo info(path);
    if (info.isDir())
        return {};
    // Made at the cache's size, so that the cached thumbnail serves every request it holds.
    int side = pixelSize;
    const char *folder = nullptr;
    if (writeToCache && !cacheRoot.isEmpty() && sharable(path, cacheRoot, neverCached)) {
        for (const auto &[folderSide, name] : cacheFolders) {
            if (folderSide >= pixelSize) {
                side = folderSide;
                folder = name;
                break;
            }
        }
    }
    const QDateTime modified = info.lastModified();
    const qint64 bytes = info.size();
    // Only a regular file is read: a FIFO on a shelf would hold this thread, and the quit
    // that waits for it, for ever.
    QFile file(path);
    if (!PrivateFiles::openRegularForReading(file))
        return {};
    QImageReader reader(&file, info.suffix().toLower().toLatin1());
    if (reader.canRead())
        image = readScaled(reader, side);
    if (image.isNull() && QMimeDatabase().mimeTypeForFile(path).inherits(QStringLiteral("application/pdf")))
        image = firstPdfPage(file, side);
    if (image.isNull())
        return {};
    // A file that changed while it was read (still being written) is not cached as it was.
    const QFileInfo after(path);
    if (folder && after.lastModified() == modified && after.size() == bytes)
        writeCached(cacheRoot, folder, info.absoluteFilePath(), modified.toSecsSinceEpoch(), bytes, image);
    if (image.width() > pixelSize || image.height() > pixelSize)
        image = image.scaled(pixelSize, pixelSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

} // namespace pondry
