/*
 * Tests how thumbnails are requested, made and cached, on two levels. The first tests give the
 * store a Gate instead of real decoding, so they can hold requests back, count them and tell the
 * placeholder icon from the finished picture by its colour. The ThumbnailFiles tests write real
 * files into a temporary folder and call the static generate and cachedThumbnail, or a store that
 * has no generator of its own. Pictures arrive while the event loop runs, so a test waits for
 * imageArrived or for the requests to settle before it asks the store again. The shared cache is
 * checked with PNGs assembled byte by byte and with the gio program, in temporary cache folders.
 */
#include "ShelfViews/ThumbnailStore.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QMutex>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QWaitCondition>

#include <glib.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace pondry {
namespace {

// Four bytes per pixel in this format: the bound of the cache test counts on it, 16 × 16 pixels
// being 1024 bytes.
QImage filled(QSize size, QColor color)
{
    QImage image(size, QImage::Format_ARGB32);
    // A QImage made from a size starts with undefined pixels, so the fill is what makes the later
    // colour comparisons meaningful.
    image.fill(color);
    return image;
}

// Tells the icon from the thumbnail. It works on the image's own pixels, whatever the pixmap's
// device pixel ratio: a 32-point thumbnail at ratio 2 is 64 pixels wide and is read at (32, 32).
QColor centre(const QPixmap &pixmap)
{
    const QImage image = pixmap.toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

// A generator that paints every request in one colour, counts the requests per path and, while
// closed, holds them back so that a test can look at the store before anything arrives.
class Gate
{
public:
    // The returned function keeps a pointer to this Gate and may run on several pool threads at
    // once. The Gate therefore has to outlive the store that calls it, which is why the tests
    // declare it before the store.
    ThumbnailStore::Generator generator(QColor color = Qt::green)
    {
        return [this, color](const QString &path, int pixelSize) {
            {
                QMutexLocker locker(&m_mutex);
                // Noted before the wait, so a test can see a request that is still being held
                // back.
                m_calls.append(path);
                m_sizes.append(pixelSize);
                // A wait can end without the gate being open, hence the loop. Waiting gives the
                // mutex up, which lets calls() read the lists and lets a second worker come in and
                // be noted too.
                while (!m_open)
                    m_opened.wait(&m_mutex);
            }
            // Looked at after the wait, so a failing request is counted and held back like a
            // successful one.
            if (m_failing.load())
                return QImage();
            return filled(QSize(pixelSize, pixelSize), color);
        };
    }
    // Opens for good: nothing closes the gate again, so later requests pass straight through.
    void open()
    {
        // The flag changes under the mutex. Otherwise a worker that had just found the gate
        // closed, but was not waiting yet, would miss the wake-up and sleep on.
        QMutexLocker locker(&m_mutex);
        m_open = true;
        // With two store threads more than one worker can be waiting, so waking a single one would
        // not do.
        m_opened.wakeAll();
    }
    void fail() { m_failing = true; }
    QStringList calls()
    {
        // The list is copied under the mutex, so the test can compare it while workers go on
        // appending to the original.
        QMutexLocker locker(&m_mutex);
        return m_calls;
    }
    QList<int> sizes()
    {
        QMutexLocker locker(&m_mutex);
        return m_sizes;
    }
    ~Gate() { open(); }

private:
    // Guards m_open and both lists. Requests enter on pool threads while the test reads on its
    // own.
    QMutex m_mutex;
    QWaitCondition m_opened;
    bool m_open = false;
    // Atomic because the workers read it after they have let go of the mutex.
    std::atomic<bool> m_failing = false;
    QStringList m_calls;
    QList<int> m_sizes;
};

// The URI GNOME programs know a file by, and the name its thumbnails have in the shared cache.
QByteArray glibUri(const QString &path)
{
    // GLib wants an absolute path in the encoding of file names, which is why the QString goes
    // through encodeName. For a relative path it returns null, and the result is then an empty
    // array.
    gchar *uri = g_filename_to_uri(QFile::encodeName(path).constData(), nullptr, nullptr);
    const QByteArray result(uri);
    // The string belongs to the caller. It is freed after QByteArray has made its own copy, and
    // g_free accepts null.
    g_free(uri);
    return result;
}

// Hashes the bytes of the escaped URI, not the path: a space goes in as "%20". The result is 32
// lowercase hex digits and the suffix, and one different escape would give another name.
QString cacheFileName(const QString &path)
{
    return QString::fromLatin1(QCryptographicHash::hash(glibUri(path), QCryptographicHash::Md5).toHex()) + ".png";
}

// Keeps the event loop turning until no request runs, and returns false after five seconds. Tests
// that go on to count signals call processEvents() afterwards, to deliver what may still be
// queued.
bool settled(ThumbnailStore &store)
{
    return QTest::qWaitFor([&] { return store.requestsRunning() == 0; }, 5000);
}

// The fraction is cut off, not rounded: 64.99 still gives 64, and 0.4 gives 0.
TEST(ThumbnailStoreTest, KeyIsThePathAndTheWholePartOfTheSize)
{
    const struct
    {
        qreal size;
        const char *key;
    } cases[] = {{64, "/Users/a/b.pdf#64"}, {64.5, "/Users/a/b.pdf#64"}, {64.99, "/Users/a/b.pdf#64"},
                 {128, "/Users/a/b.pdf#128"}, {0.4, "/Users/a/b.pdf#0"}};
    for (const auto &c : cases)
        EXPECT_EQ(ThumbnailStore::key("/Users/a/b.pdf", c.size), QString::fromUtf8(c.key)) << c.size;
}

TEST(ThumbnailStoreTest, IconFirstOneRequestPerKeyThenTheThumbnailAtTheScreenRatio)
{
    // Closed until open() below, so the first part of the test surely sees icons.
    Gate gate;
    // At ratio 2 the sizes 32 and 64 become 64 and 128 pixels, or 16384 and 65536 bytes. Both fit
    // the bound of 1 MiB, so neither pushes the other out.
    ThumbnailStore store({.cacheBytes = 1 << 20, .threads = 2, .generator = gate.generator(), .devicePixelRatio = 2});
    QSignalSpy arrived(&store, &ThumbnailStore::imageArrived);

    const QPixmap first = store.thumbnail("/photos/a.jpg", 32);
    // Checked on its own because the centre of a null pixmap is an invalid colour. That differs
    // from green as well, so the next check could pass with no icon at all.
    EXPECT_FALSE(first.isNull());
    EXPECT_NE(centre(first), QColor(Qt::green));
    EXPECT_EQ(first.deviceIndependentSize(), QSizeF(32, 32));
    store.thumbnail("/photos/a.jpg", 32);
    store.thumbnail("/photos/a.jpg", 32.5); // the same key
    // Waits until a worker has reached the gate with the first key, then checks that three calls
    // for that key made one request.
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate.calls().size() == 1; }, 5000));
    store.thumbnail("/photos/a.jpg", 64); // another key
    EXPECT_EQ(store.requestsStarted(), 2);

    gate.open();
    // wait() returns at the first arrival. The other request may still be running, so the test
    // also waits for the store to settle and then delivers the remaining events.
    ASSERT_TRUE(arrived.wait(5000));
    ASSERT_TRUE(settled(store));
    QCoreApplication::processEvents();
    EXPECT_EQ(gate.calls(), QStringList({"/photos/a.jpg", "/photos/a.jpg"}));
    QList<int> sizes = gate.sizes();
    // Two workers may reach the gate in either order, so the sizes are sorted before the
    // comparison. The two paths are equal and need no sorting.
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(sizes, QList<int>({64, 128}));
    EXPECT_TRUE(arrived.contains(QVariantList{ThumbnailStore::key("/photos/a.jpg", 32)}));

    // 32.9 has the same key as 32, so this is the picture made for 32: 64 pixels at ratio 2, which
    // is 32 points and not 32.9.
    const QPixmap thumbnail = store.thumbnail("/photos/a.jpg", 32.9);
    EXPECT_EQ(centre(thumbnail), QColor(Qt::green));
    EXPECT_EQ(thumbnail.devicePixelRatio(), 2);
    EXPECT_EQ(thumbnail.deviceIndependentSize(), QSizeF(32, 32));
    EXPECT_EQ(store.requestsStarted(), 2);
}

TEST(ThumbnailStoreTest, AFailedThumbnailKeepsItsIconAndIsNeverAskedForAgain)
{
    Gate gate;
    gate.fail();
    // Failing and open before the store exists, so its single request fails without being held.
    gate.open();
    ThumbnailStore store({.threads = 1, .generator = gate.generator(), .devicePixelRatio = 1});
    QSignalSpy arrived(&store, &ThumbnailStore::imageArrived);

    const QPixmap icon = store.thumbnail("/gone/file.bin", 48);
    ASSERT_TRUE(settled(store));
    QCoreApplication::processEvents();
    // Equal cache keys mean the very same pixmap, not one that merely looks alike: asking again
    // neither builds a new icon nor starts a request.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(store.thumbnail("/gone/file.bin", 48).cacheKey(), icon.cacheKey());
    // Gives a late signal or a repeated request the chance to show before the counts are checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(gate.calls().size(), 1);
    EXPECT_EQ(store.requestsStarted(), 1);
    EXPECT_EQ(arrived.count(), 0);
}

TEST(ThumbnailStoreTest, TheCacheStaysWithinItsBoundDroppingTheLeastRecentlyUsedWhichIsMadeAgain)
{
    Gate gate;
    gate.open();
    // Room for two 16 × 16 thumbnails.
    ThumbnailStore store({.cacheBytes = 2 * 16 * 16 * 4, .threads = 1, .generator = gate.generator(),
                          .devicePixelRatio = 1});
    QSignalSpy arrived(&store, &ThumbnailStore::imageArrived);
    // The count is taken before the request, so an arrival during the call itself is not missed by
    // a wait() that starts later. It suits a path that is not cached yet, since it expects a new
    // arrival.
    const auto fetch = [&](const QString &path) {
        const int before = arrived.count();
        store.thumbnail(path, 16);
        return before < arrived.count() || arrived.wait(5000);
    };

    ASSERT_TRUE(fetch("/a"));
    ASSERT_TRUE(fetch("/b"));
    EXPECT_EQ(centre(store.thumbnail("/a", 16)), QColor(Qt::green)); // "/a" is now the fresher
    // The cache is full here: two thumbnails of 1024 bytes against a bound of 2048. The third
    // needs room, and as "/a" was just read, "/b" is the one used longest ago.
    ASSERT_TRUE(fetch("/c"));
    EXPECT_LE(store.cachedBytes(), store.cacheLimit());
    EXPECT_EQ(store.requestsStarted(), 3);

    EXPECT_EQ(centre(store.thumbnail("/a", 16)), QColor(Qt::green));
    EXPECT_EQ(centre(store.thumbnail("/c", 16)), QColor(Qt::green));
    // Still three: both pictures came out of the cache.
    EXPECT_EQ(store.requestsStarted(), 3);

    // "/b" was pushed out: the icon again, and one new request that brings it back.
    EXPECT_NE(centre(store.thumbnail("/b", 16)), QColor(Qt::green));
    // Asked again while the request is on its way, which must not start a fifth one.
    store.thumbnail("/b", 16);
    EXPECT_EQ(store.requestsStarted(), 4);
    ASSERT_TRUE(arrived.wait(5000));
    EXPECT_EQ(centre(store.thumbnail("/b", 16)), QColor(Qt::green));
    EXPECT_EQ(gate.calls().count("/b"), 2);
    EXPECT_LE(store.cachedBytes(), store.cacheLimit());
}

// GoogleTest builds a new fixture for each test, so a test starts with an empty folder, and
// QTemporaryDir removes it with its contents at the end.
class ThumbnailFiles : public ::testing::Test
{
protected:
    // Without a format Qt chooses one by the suffix, so a name without a suffix has to pass it. A
    // subfolder in the name must exist already. The function returns a value, so it uses EXPECT: a
    // fatal ASSERT can only stand in a function returning void.
    QString write(const QString &name, const QImage &image, const char *format = nullptr)
    {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(image.save(path, format));
        return path;
    }

    QTemporaryDir dir;
};

TEST_F(ThumbnailFiles, MadeFromTheFileItselfScaledDownOrNothing)
{
    const QString wide = write("wide.jpg", filled({400, 200}, Qt::blue));
    const QString small = write("small.png", filled({20, 10}, Qt::blue));
    const QString named = write("no extension", filled({300, 300}, Qt::blue), "png");
    QPdfWriter pdf(dir.filePath("letter.pdf"));
    pdf.setPageSize(QPageSize(QPageSize::A4));
    {
        // The PDF is completed when the painter ends, so the painter has a block of its own that
        // closes before the file is read.
        QPainter painter(&pdf);
        painter.drawText(100, 100, "page one");
    }
    QFile text(dir.filePath("notes.txt"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("just words\n");
    text.close();
    QFile broken(dir.filePath("broken.jpg"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // Begins like a JPEG file and then cannot be decoded, so recognising the content is not
    // enough. The space after the last escape also ends it, as a hex escape takes in every hex
    // digit that follows.
    broken.write("\xFF\xD8\xFF\xE0 not really a jpeg");
    broken.close();

    // The picture is fitted into a 64-pixel square with its proportions kept: 400 × 200 becomes 64
    // × 32, and A4, 210 × 297 mm, becomes 45 × 64.
    const struct
    {
        QString path;
        QSize expected; // empty: no thumbnail
    } cases[] = {
        {wide, {64, 32}},
        {small, {20, 10}}, // never enlarged
        {named, {64, 64}}, // found by content
        {dir.filePath("letter.pdf"), {45, 64}}, // A4 upright
        {dir.filePath("notes.txt"), {}},
        {dir.filePath("broken.jpg"), {}},
        {dir.filePath("missing.png"), {}},
        {dir.path(), {}},
    };
    for (const auto &c : cases) {
        // That folder does not exist, so the result has to come from the file itself.
        const QImage image = ThumbnailStore::generate(c.path, 64, dir.filePath("no-cache"));
        // A default QSize is -1 × -1, which counts as empty and so marks the cases without a
        // thumbnail.
        if (c.expected.isEmpty()) {
            EXPECT_TRUE(image.isNull()) << c.path.toStdString();
        } else {
            ASSERT_FALSE(image.isNull()) << c.path.toStdString();
            EXPECT_EQ(image.size(), c.expected) << c.path.toStdString();
        }
    }
}

// Opening a FIFO for reading waits for a writer: a thumbnail of one held a pool thread, and the
// quit that waits for the pool, for ever.
TEST_F(ThumbnailFiles, AFifoOrADeviceIsNeverWaitedOn)
{
    // The suffix is that of a picture, so the name alone gives no reason to turn the file down.
    const QString fifo = dir.filePath("pipe.png");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Reached through a link the pipe is still a pipe, so the kind of the link's target is what
    // has to count.
    ASSERT_TRUE(QFile::link(fifo, dir.filePath("link to pipe.jpg")));
    for (const QString &path : {fifo, dir.filePath("link to pipe.jpg"), QStringLiteral("/dev/zero")}) {
        SCOPED_TRACE(path.toStdString());
        std::atomic<bool> done = false;
        QImage image;
        // Runs on a thread of its own, because a blocked open could not be given up from within
        // the same thread.
        std::thread reader([&] {
            image = ThumbnailStore::generate(path, 64, dir.filePath("no-cache"));
            done = true;
        });
        // At most 500 waits of 10 ms, about five seconds.
        for (int i = 0; i < 500 && !done; ++i)
            QThread::msleep(10);
        // Kept as a constant: the reader finishes once it is let go below, and by then done would
        // no longer tell that it had been stuck.
        const bool waited = !done;
        if (waited) {
            // Lets the stuck reader go, so the test fails instead of hanging.
            const int writer = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
            // O_NONBLOCK keeps this open from waiting in its turn: with nobody reading the pipe it
            // fails at once and there is nothing to close. Otherwise the close gives the reader
            // its end of file.
            if (writer >= 0)
                ::close(writer);
        }
        // Joined before the image is read, so the thread has finished writing it. Destroying a
        // thread that was not joined would also end the whole program.
        reader.join();
        EXPECT_FALSE(waited) << "the thumbnail waited on a file that is not a regular one";
        EXPECT_TRUE(image.isNull());
    }
}

TEST_F(ThumbnailFiles, APhotoTakenSidewaysIsTurnedUpright)
{
    QImageWriter writer(dir.filePath("sideways.jpg"));
    if (!writer.supportsOption(QImageIOHandler::ImageTransformation))
        GTEST_SKIP() << "this Qt writes no orientation into JPEG files";
    // The pixels are saved lying, 200 × 100, with a note in the file that they are to be turned.
    writer.setTransformation(QImageIOHandler::TransformationRotate90);
    ASSERT_TRUE(writer.write(filled({200, 100}, Qt::blue)));

    const QImage image = ThumbnailStore::generate(dir.filePath("sideways.jpg"), 64, {});
    // Turned it is 100 × 200, which fits the square as 32 × 64. Ignoring the orientation would
    // give 64 × 32.
    EXPECT_EQ(image.size(), QSize(32, 64));
}

// The freedesktop cache holds a thumbnail under the MD5 of the file's URI; it may only stand for
// the file when it says it was made from this file as it is now.
// A PNG as GNOME's thumbnailer writes it: the keys in uncompressed tEXt chunks after IHDR.
QByteArray pngWithText(const QImage &image, const QList<std::pair<QByteArray, QByteArray>> &keys)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "png");
    // The signature takes 8 bytes and the IHDR chunk 25: length 4, type 4, data 13, checksum 4. A
    // PNG has to begin with these two, so the text goes in right behind them.
    const qsizetype afterHeader = 8 + 25;
    // PNG stores its numbers with the highest byte first, whatever the machine does: 300 becomes
    // 00 00 01 2C.
    const auto bigEndian = [](quint32 word) {
        const char bytes[4] = {char(word >> 24), char(word >> 16), char(word >> 8), char(word)};
        return QByteArray(bytes, 4);
    };
    QByteArray chunks;
    for (const auto &[key, value] : keys) {
        // In a tEXt chunk a zero byte parts the key from its value.
        const QByteArray typeAndData = "tEXt" + key + '\0' + value;
        // The checksum covers the chunk's type and data but not its length.
        const quint32 crc = ::crc32(0, reinterpret_cast<const Bytef *>(typeAndData.constData()), uInt(typeAndData.size()));
        // The length counts the data alone, so the four bytes of the type come off. "Thumb::MTime"
        // with ten digits makes 12 + 1 + 10 = 23.
        chunks += bigEndian(quint32(typeAndData.size() - 4)) + typeAndData + bigEndian(crc);
    }
    return png.left(afterHeader) + chunks + png.mid(afterHeader);
}

// The cached picture is red and the photo blue, so the colour of the result tells which of the two
// it was made from.
TEST_F(ThumbnailFiles, TheSharedThumbnailCacheIsUsedOnlyForTheSameFileUnchanged)
{
    const QString photo = write("my photo.png", filled({300, 300}, Qt::blue));
    const QString other = write("other.png", filled({300, 300}, Qt::blue));
    const QString uri = QString::fromLatin1(glibUri(photo));
    const QString md5 = QCryptographicHash::hash(uri.toLatin1(), QCryptographicHash::Md5).toHex();
    // In whole seconds, as the cache's key holds it. One second less is enough to stand for an
    // older version.
    const qint64 mtime = QFileInfo(photo).lastModified().toSecsSinceEpoch();

    const struct
    {
        const char *name;
        const char *folder;
        int side;
        QString uri;
        QString mtime;
        int asked;
        bool used;
        // Keys as Qt writes them: compressed (zTXt) from 40 characters on, which GLib does not
        // read, so GNOME programs would never take the thumbnail; it is made again as they read it.
        bool compressed = false;
    } cases[] = {
        {"matching", "normal", 128, uri, QString::number(mtime), 100, true},
        {"larger folder for a larger request", "large", 256, uri, QString::number(mtime), 200, true},
        {"too small for the request", "normal", 128, uri, QString::number(mtime), 200, false},
        {"another file's", "normal", 128, QString::fromLatin1(glibUri(other)), QString::number(mtime), 100, false},
        {"older version", "normal", 128, uri, QString::number(mtime - 1), 100, false},
        {"no modification time", "normal", 128, uri, QString(), 100, false},
        {"no URI", "normal", 128, QString(), QString::number(mtime), 100, false},
        {"unreadable time", "normal", 128, uri, "soon", 100, false},
        {"compressed URI", "normal", 128, uri, QString::number(mtime), 100, false, true},
    };
    for (const auto &c : cases) {
        // A new cache for each case, so a thumbnail from an earlier one cannot answer for it.
        QTemporaryDir cache;
        ASSERT_TRUE(QDir(cache.path()).mkpath(c.folder));
        // The name is the photo's in the case of another file too, so there only the URI inside
        // the PNG gives the mismatch away.
        const QString thumbnail = cache.filePath(QString(c.folder) + "/" + md5 + ".png");
        if (c.compressed) {
            ASSERT_GE(c.uri.size(), 40) << "long enough for Qt to compress it";
            QImage cached = filled({c.side, c.side}, Qt::red);
            cached.setText("Thumb::URI", c.uri);
            cached.setText("Thumb::MTime", c.mtime);
            ASSERT_TRUE(cached.save(thumbnail));
        } else {
            QList<std::pair<QByteArray, QByteArray>> keys;
            // An empty value leaves the key out altogether: the case is a missing key, not a blank
            // one.
            if (!c.uri.isEmpty())
                keys.append({"Thumb::URI", c.uri.toLatin1()});
            if (!c.mtime.isEmpty())
                keys.append({"Thumb::MTime", c.mtime.toLatin1()});
            QFile file(thumbnail);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            // The file object goes out of scope at the end of this block, which writes the data
            // out before generate() looks for it.
            file.write(pngWithText(filled({c.side, c.side}, Qt::red), keys));
        }

        const QImage image = ThumbnailStore::generate(photo, c.asked, cache.path());
        ASSERT_FALSE(image.isNull()) << c.name;
        EXPECT_EQ(image.pixelColor(5, 5), c.used ? QColor(Qt::red) : QColor(Qt::blue)) << c.name;
        // A reused thumbnail is scaled down when it is larger than asked: 128 becomes 100 and 256
        // becomes 200. One made from the 300-pixel photo has the size asked for.
        EXPECT_EQ(image.width(), c.used ? std::min(c.side, c.asked) : c.asked) << c.name;
        // Asked directly, the cache has to give the same verdict, so a picture cannot come out
        // right by a fallback that hides a wrong lookup.
        EXPECT_EQ(ThumbnailStore::cachedThumbnail(cache.path(), photo, c.asked).isNull(), !c.used) << c.name;
    }
}

TEST_F(ThumbnailFiles, TheStoreShowsTheRealThumbnailOfAPhoto)
{
    const QString photo = write("photo.jpg", filled({640, 480}, QColor(200, 0, 0)));
    // No generator is passed, so the picture comes from the store's own way of making one.
    ThumbnailStore store({.threads = 2, .devicePixelRatio = 1});
    QSignalSpy arrived(&store, &ThumbnailStore::imageArrived);
    store.thumbnail(photo, 64);
    ASSERT_TRUE(arrived.wait(5000));
    const QPixmap thumbnail = store.thumbnail(photo, 64);
    EXPECT_EQ(thumbnail.size(), QSize(64, 48));
    // JPEG is lossy and scaling rounds, so the red of 200 is only expected to come close.
    EXPECT_GT(centre(thumbnail).red(), 180);
}

// A photo put on a shelf while it is still being written: the thumbnail made of the first part
// must give way to the real picture once the file is whole.
TEST_F(ThumbnailFiles, APhotoStillBeingWrittenGetsItsRealPictureOnceFinished)
{
    // Red above and blue below. The first third of the file cannot show the lower half, so blue
    // near the bottom proves that the whole file was read.
    QImage picture = filled({640, 480}, QColor(220, 0, 0));
    {
        QPainter painter(&picture);
        painter.fillRect(0, 240, 640, 240, QColor(0, 0, 220));
    }
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
        ASSERT_TRUE(picture.save(&buffer, "jpg", 90));
    }
    const QString path = dir.filePath("arriving.jpg");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // What a reader finds here, a partial picture or an error, is left open. The test asks only
    // about what follows.
    file.write(bytes.left(bytes.size() / 3));
    // Without the flush the bytes could stay in QFile's buffer, and the store would find an empty
    // file.
    file.flush();

    QTemporaryDir cache;
    ThumbnailStore store({.threads = 1, .devicePixelRatio = 1, .cacheRoot = cache.path()});
    QSignalSpy arrived(&store, &ThumbnailStore::imageArrived);
    store.thumbnail(path, 64);
    ASSERT_TRUE(settled(store));
    QCoreApplication::processEvents();

    file.write(bytes.mid(bytes.size() / 3));
    file.close();
    // Taken after the first request has settled, so an arrival for the unfinished file cannot pass
    // for the new one.
    const int before = arrived.count();
    // Same path and size, hence the same key: the store has to notice that the file has changed.
    store.thumbnail(path, 64);
    ASSERT_TRUE(QTest::qWaitFor([&] { return arrived.count() > before; }, 5000));
    const QImage shown = store.thumbnail(path, 64).toImage();
    ASSERT_EQ(shown.size(), QSize(64, 48));
    // Row 44 of 48 lies well inside the blue half, away from the edge where scaling mixes the
    // colours.
    const QColor bottom = shown.pixelColor(32, 44);
    EXPECT_GT(bottom.blue(), 150) << "the lower half of the finished photo";
    EXPECT_LT(bottom.red(), 80);
    // The next start takes the finished photo's thumbnail from the shared cache, not the first part's.
    const QImage cached = ThumbnailStore::cachedThumbnail(cache.path(), path, 64);
    ASSERT_FALSE(cached.isNull());
    // The cached picture can be larger than the 64 asked for, so the spot is worked out from its
    // own size.
    EXPECT_GT(cached.pixelColor(cached.width() / 2, cached.height() - 4).blue(), 150);
}

// Thumbnails made once go to the shared cache at the smallest of its sizes that holds the size
// drawn, as the next start and the file manager read them; never of the program's own files or
// of the cache's.
TEST_F(ThumbnailFiles, ThumbnailsMadeGoToTheSharedCacheExceptOfPrivateFiles)
{
    QTemporaryDir cache;
    const QString privateFolder = dir.filePath("data");
    ASSERT_TRUE(QDir().mkpath(privateFolder));
    const QString photo = write("photo.png", filled({800, 600}, Qt::blue));
    const QString copied = write("data/clipboard copy.png", filled({800, 600}, Qt::blue));
    const QString poster = write("poster.png", filled({2000, 1500}, Qt::blue));
    // The test puts a picture of its own in here before any thumbnail is made, to have a source
    // file that lies inside the cache.
    ASSERT_TRUE(QDir().mkpath(cache.filePath("normal")));
    const QString inCache = cache.filePath("normal/someone.png");
    ASSERT_TRUE(filled({100, 100}, Qt::blue).save(inCache));

    // Where a thumbnail of the file would be in that folder, whether it exists or not.
    const auto cachedFile = [&](const QString &path, const char *folder) {
        return cache.filePath(QString(folder) + "/" + cacheFileName(path));
    };
    const struct
    {
        const char *what;
        QString path;
        int asked;
        const char *folder; // null: nothing written
        // The longer side of the stored picture. At 1000 pixels the photo keeps its own 800, as it
        // is not enlarged, and a poster drawn at 1500 is larger than the biggest cache folder
        // takes.
        int side;
    } cases[] = {
        {"a photo drawn at 100 px", photo, 100, "normal", 128},
        {"the same drawn at 200 px", photo, 200, "large", 256},
        {"the same drawn at 1000 px", photo, 1000, "xx-large", 800},
        {"a poster drawn beyond every size", poster, 1500, nullptr, 0},
        {"a file of the data folder", copied, 100, nullptr, 0},
        {"a file of the cache", inCache, 64, nullptr, 0},
    };
    // The cases share one cache and the photo's sizes grow, so the 128 pixels stored first are too
    // few for the request at 200 and a larger one has to be written.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QImage image = ThumbnailStore::generate(c.path, c.asked, cache.path(), {privateFolder}, true);
        ASSERT_FALSE(image.isNull());
        // What is returned keeps to the size asked for, even when the stored picture is larger,
        // such as 128 for 100.
        EXPECT_LE(std::max(image.width(), image.height()), c.asked);
        if (!c.folder) {
            // Looks through the four size folders, since a thumbnail written by mistake could be
            // in any of them.
            for (const char *folder : {"normal", "large", "x-large", "xx-large"})
                EXPECT_FALSE(QFileInfo::exists(cachedFile(c.path, folder))) << folder;
            continue;
        }
        const QString written = cachedFile(c.path, c.folder);
        ASSERT_TRUE(QFileInfo::exists(written));
        const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                                                | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
        // Masks out the owner's own rights. What is left has to be nothing, however generous the
        // process's default for new files is.
        EXPECT_EQ(QFileInfo(written).permissions() & others, QFileDevice::Permissions()) << "the user's alone";
        const QImage stored(written);
        EXPECT_EQ(std::max(stored.width(), stored.height()), c.side);
        EXPECT_EQ(stored.text("Thumb::URI"), QString::fromLatin1(glibUri(c.path)));
        EXPECT_EQ(stored.text("Thumb::MTime"), QString::number(QFileInfo(c.path).lastModified().toSecsSinceEpoch()));
        EXPECT_FALSE(ThumbnailStore::cachedThumbnail(cache.path(), c.path, c.asked).isNull()) << "read back";
    }
    // The two are the picture the test put there and the photo's 128-pixel thumbnail. Hidden files
    // are listed too, so a temporary file with a leading dot would be counted.
    EXPECT_EQ(QDir(cache.filePath("normal")).entryList(QDir::Files | QDir::Hidden).size(), 2)
        << "nothing half-written is left beside the thumbnails";
}

// What GIO makes of a file's thumbnail with `cacheHome` as the user's cache: the thumbnail it
// finds and whether it takes it for the file as it is now.
struct GioThumbnail
{
    QString path;
    bool valid = false;
    // The program's output, or why it could not be had, for the message of a failed check.
    QString said;
};

GioThumbnail gioThumbnail(const QString &cacheHome, const QString &file)
{
    GioThumbnail result;
    const QString gio = QStandardPaths::findExecutable("gio");
    // Without the program the result stays invalid, so the calling test fails and says why instead
    // of passing unchecked.
    if (gio.isEmpty()) {
        result.said = "no gio on PATH (Debian's libglib2.0-bin)";
        return result;
    }
    QProcess process;
    // Starts from the test's own environment and changes two entries, so the program still finds
    // its libraries and settings.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_CACHE_HOME", cacheHome);
    // Local files only: no file system daemons over the session bus.
    environment.insert("GIO_USE_VFS", "local");
    process.setProcessEnvironment(environment);
    process.start(gio, {"info", "-a", "thumbnail::path,thumbnail::is-valid", file});
    // On a timeout the process goes out of scope, and QProcess then kills it.
    if (!process.waitForFinished(30000)) {
        result.said = "gio did not finish";
        return result;
    }
    result.said = QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
    // The attributes are printed indented, so a line is trimmed before it is compared.
    for (const QString &line : result.said.split('\n')) {
        const QString trimmed = line.trimmed();
        // Everything after the first ": " is taken, so a path that contains the same characters
        // stays whole.
        if (trimmed.startsWith("thumbnail::path: "))
            result.path = trimmed.section(": ", 1);
        else if (trimmed == "thumbnail::is-valid: TRUE")
            result.valid = true;
    }
    return result;
}

// The shared cache is only shared when GNOME programs read what Pondry writes and Pondry reads
// what they write: the same URI hashed for the name (GLib's spelling, which escapes "[", "]"
// and ";"), and the keys where GLib reads them (uncompressed tEXt, whatever the URI's length).
TEST_F(ThumbnailFiles, TheSharedCacheIsReadAlikeByGioAndPondry)
{
    // The 200-pixel request goes to the "large" folder, so both folders and their two sizes are
    // covered.
    const struct
    {
        const char *what;
        QString name;
        int asked;
        const char *folder;
    } cases[] = {
        {"plain", "a.png", 100, "normal"},
        {"long", "Holiday in the mountains/IMG_20240712_184455.png", 100, "normal"},
        {"non-ASCII", QString::fromUtf8("Été à Zürich/Ünïcode ü 写真.png"), 200, "large"},
        {"bracketed", "IMG_br[1];x.jpg", 100, "normal"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString photo = dir.filePath(c.name);
        // Some names contain a folder, which has to exist before the photo can be saved.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(photo).path()));
        ASSERT_TRUE(filled({400, 300}, Qt::blue).save(photo));
        if (QString(c.what) == "long") {
            ASSERT_GE(glibUri(photo).size(), 40) << "long enough for Qt to compress it";
        }
        const QFileInfo info(photo);

        // Written by Pondry, found and accepted by GIO.
        QTemporaryDir ours;
        // GIO looks for a folder called "thumbnails" inside the user's cache. Pondry is therefore
        // given that folder, while gioThumbnail() gets the one above it.
        const QString ourRoot = ours.filePath("thumbnails");
        ASSERT_FALSE(ThumbnailStore::generate(photo, c.asked, ourRoot, {}, true).isNull());
        const QString written = ourRoot + "/" + c.folder + "/" + cacheFileName(photo);
        EXPECT_TRUE(QFileInfo::exists(written));
        const GioThumbnail read = gioThumbnail(ours.path(), photo);
        EXPECT_EQ(read.path, written) << read.said.toStdString();
        EXPECT_TRUE(read.valid) << read.said.toStdString();

        // Written as GNOME's thumbnailer writes it, reused by Pondry as it is.
        QTemporaryDir theirs;
        const QString theirRoot = theirs.filePath("thumbnails");
        ASSERT_TRUE(QDir().mkpath(theirRoot + "/" + c.folder));
        const QString thumbnail = theirRoot + "/" + c.folder + "/" + cacheFileName(photo);
        const int side = QString(c.folder) == "normal" ? 128 : 256;
        // 128 × 96 or 256 × 192, the proportions of the 400 × 300 photo. Red marks it as the other
        // program's work.
        const QByteArray png = pngWithText(filled({side, side * 3 / 4}, Qt::red),
                                           {{"Thumb::URI", glibUri(photo)},
                                            {"Thumb::MTime", QByteArray::number(info.lastModified().toSecsSinceEpoch())},
                                            {"Thumb::Size", QByteArray::number(info.size())},
                                            {"Software", "GNOME::ThumbnailFactory"}});
        QFile file(thumbnail);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(png), png.size());
        // Closed here because the object lives on: the data has to be on disk before gio and
        // Pondry read it.
        file.close();
        const GioThumbnail theirsRead = gioThumbnail(theirs.path(), photo);
        // Checked first, so that a badly built PNG is not taken for Pondry turning down a good
        // one.
        ASSERT_TRUE(theirsRead.valid) << "the fixture is a thumbnail GIO accepts: " << theirsRead.said.toStdString();
        const QImage reused = ThumbnailStore::generate(photo, c.asked, theirRoot, {}, true);
        ASSERT_FALSE(reused.isNull());
        // Compared by name, "#ff0000", which leaves out differences in how two QColor objects
        // store the same colour.
        EXPECT_EQ(reused.pixelColor(reused.width() / 2, reused.height() / 2).name(), QColor(Qt::red).name())
            << "made again";
        QFile after(thumbnail);
        ASSERT_TRUE(after.open(QIODevice::ReadOnly));
        // Byte for byte: a thumbnail written anew with the same picture and keys would still be
        // noticed.
        EXPECT_EQ(after.readAll(), png) << "rewritten";
    }
}

// A PDF's page leaves its paper unpainted: the thumbnail shows it on white, as a page.
TEST_F(ThumbnailFiles, APdfsFirstPageIsDrawnOnWhite)
{
    QPdfWriter pdf(dir.filePath("letter.pdf"));
    pdf.setPageSize(QPageSize(QPageSize::A4));
    {
        QPainter painter(&pdf);
        painter.drawText(100, 100, "page one");
    }
    const QImage image = ThumbnailStore::generate(dir.filePath("letter.pdf"), 64, {});
    ASSERT_FALSE(image.isNull());
    // Two corners away from the text, which stands near the top left. At 45 × 64 they are (2, 61)
    // and (42, 2), and transparent paper would fail the comparison.
    EXPECT_EQ(image.pixelColor(2, image.height() - 3), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(image.width() - 3, 2), QColor(Qt::white));
}

} // namespace
} // namespace pondry
