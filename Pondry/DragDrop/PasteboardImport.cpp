#include "DragDrop/PasteboardImport.h"

#include "Common/AppModel.h"
#include "Common/DiagnosticLog.h"
#include "DragDrop/PromiseBatch.h"
#include "platform/FileUri.h"
#include "storage/FileNameValidator.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QEventLoop>
#include <QFileInfo>
#include <QImageReader>
#include <QMimeData>
#include <QPointer>
#include <QRegularExpression>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <sys/stat.h>

namespace pondry {

namespace {

const QString uriList = QStringLiteral("text/uri-list");
const QString mozUrl = QStringLiteral("text/x-moz-url");
const QString plainUtf8 = QStringLiteral("text/plain;charset=utf-8");
const QString plain = QStringLiteral("text/plain");
const QString pdf = QStringLiteral("application/pdf");
const QStringList rtfFormats{QStringLiteral("text/rtf"), QStringLiteral("application/rtf"),
                             QStringLiteral("text/richtext")};
// Raster formats Qt decodes itself; the first one offered is the image.
const QStringList imageFormats = PasteboardImportInterface::rasterFormats();

bool isWebScheme(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

QList<QUrl> urlsOf(const QByteArray &list)
{
    QList<QUrl> urls;
    for (const QByteArray &line : list.split('\n')) {
        const QByteArray entry = line.trimmed();
        if (entry.isEmpty() || entry.startsWith('#'))
            continue;
        const QUrl url = QUrl::fromEncoded(entry, QUrl::StrictMode);
        if (url.isValid())
            urls.append(url);
    }
    return urls;
}

// A local file URL (no host, or "localhost") of something that exists, as a path. A file URL
// that names no file of this computer is added to `namingNoFile`.
std::optional<QString> localPath(const QUrl &url, QList<QUrl> &namingNoFile)
{
    if (url.scheme() != QLatin1String("file"))
        return std::nullopt;
    const FileUrlPath file = localPathOfFileUrl(url);
    if (!file.error.isEmpty()) {
        // Encoded: the decoded form would carry an escaped NUL or line break into the log.
        DiagnosticLog::log(QStringLiteral("skipped “%1”: %2").arg(QString::fromLatin1(url.toEncoded()), file.error),
                           QStringLiteral("ingest"));
        namingNoFile.append(url);
        return std::nullopt;
    }
    const QString &path = file.path;
    // Regular files and folders, through links too; a FIFO, a device or a socket is no item:
    // whatever reads its bytes later (a thumbnail, a size, an upload) would wait on it or never
    // reach its end. A dangling link is kept, as the file may come back.
    const QByteArray native = QFile::encodeName(path);
    struct stat st{};
    if (::stat(native.constData(), &st) == 0)
        return S_ISREG(st.st_mode) || S_ISDIR(st.st_mode) ? std::optional<QString>(path) : std::nullopt;
    if (::lstat(native.constData(), &st) == 0 && S_ISLNK(st.st_mode))
        return path;
    return std::nullopt;
}

QString decodeText(const QByteArray &bytes)
{
    // Browsers write this format as UTF-16, with or without a byte-order mark.
    if (bytes.size() >= 2 && bytes.size() % 2 == 0 && bytes.contains('\0')) {
        if (static_cast<uchar>(bytes.at(0)) == 0xFE && static_cast<uchar>(bytes.at(1)) == 0xFF) {
            QString text;
            for (qsizetype i = 2; i + 1 < bytes.size(); i += 2)
                text.append(QChar(char16_t((uchar(bytes.at(i)) << 8) | uchar(bytes.at(i + 1)))));
            return text;
        }
        const qsizetype skip =
            (static_cast<uchar>(bytes.at(0)) == 0xFF && static_cast<uchar>(bytes.at(1)) == 0xFE) ? 2 : 0;
        return QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData() + skip),
                                  (bytes.size() - skip) / 2);
    }
    return QString::fromUtf8(bytes);
}

// The link and its title from a browser's "URL newline title".
std::optional<std::pair<QUrl, QString>> mozLink(const PasteboardSnapshot &content)
{
    if (!content.has(mozUrl))
        return std::nullopt;
    QString text = decodeText(content.data(mozUrl));
    text.remove(QChar(0));
    const QStringList lines = text.split(QLatin1Char('\n'));
    const QUrl url(lines.value(0).trimmed(), QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return std::pair{url, lines.value(1).trimmed()};
}

// The plain text's UTF-8 bytes as the writer wrote them (shared, not copied, where they can
// be). On X, "text/plain" is what Qt reads from UTF8_STRING (or STRING, turned into UTF-8),
// which carries the text unchanged; "text/plain;charset=utf-8" is the MIME form, in which GTK
// writes every line end as CRLF, and which its own readers turn back into LF. So the first is
// taken when there, and the second's CRLF become LF, as a GTK program pasting it would have it.
std::optional<QByteArray> plainTextBytes(const PasteboardSnapshot &content)
{
    if (content.has(plain) && (!content.data(plain).isEmpty() || !content.has(plainUtf8)))
        return content.data(plain);
    if (content.has(plainUtf8)) {
        const QByteArray bytes = content.data(plainUtf8);
        return bytes.contains("\r\n") ? QByteArray(bytes).replace("\r\n", "\n") : bytes;
    }
    return std::nullopt;
}

// The first write of an import that failed: when no later kind of the content could be
// written either, it is why the import brought nothing.
using WriteFailure = std::optional<StorageError>;

std::optional<ShelfItem> written(const WriteResult &result, ShelfItem::Origin origin, WriteFailure *failure = nullptr)
{
    if (!result.ok()) {
        if (failure && !*failure)
            *failure = result.error;
        return std::nullopt;
    }
    return ShelfItem::make(QUrl::fromLocalFile(result.path), origin);
}

std::optional<ShelfItem> webLink(const PasteboardSnapshot &content, const AppFolders &folders, WriteFailure *failure)
{
    QList<QUrl> candidates = urlsOf(content.data(uriList));
    const auto moz = mozLink(content);
    if (moz)
        candidates.append(moz->first);
    for (const QUrl &url : candidates) {
        if (!isWebScheme(url) || url.host().isEmpty())
            continue;
        std::optional<QString> title;
        if (moz && moz->first == url && !FileNameValidator::sanitize(moz->second).isEmpty())
            title = moz->second;
        return written(folders.saveWebloc(url, title), ShelfItem::Origin::link, failure);
    }
    return std::nullopt;
}

// The picture of the content: decoded, or, for a PNG too large for Qt to decode, its bytes as
// they came; else, when a picture was offered all the same, why it could not be read.
struct OfferedPicture
{
    QList<QImage> images;
    QByteArray png;
    std::optional<QString> unreadable;
};

OfferedPicture pictureOf(const PasteboardSnapshot &content)
{
    if (!content.image.isNull())
        return {{content.image}, {}, std::nullopt};
    std::optional<QString> unreadable;
    for (const QString &format : imageFormats) {
        if (!content.has(format))
            continue;
        const QByteArray bytes = content.data(format);
        if (bytes.isEmpty()) {
            // Qt gives nothing when the other program did not deliver in time.
            if (!unreadable)
                unreadable = QStringLiteral("its data did not arrive from the app that offered it");
            continue;
        }
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        const QImage image = reader.read();
        if (!image.isNull())
            return {{image}, {}, std::nullopt};
        // Qt refuses to decode a picture whose pixels take more memory than its reader
        // allows (a limit against pictures made to exhaust memory), though the PNG itself may
        // be small. Its size is read from the header alone.
        buffer.seek(0);
        QImageReader header(&buffer);
        const QSize size = header.size();
        const int bits = header.imageFormat() == QImage::Format_Invalid
                             ? 32
                             : QImage::toPixelFormat(header.imageFormat()).bitsPerPixel();
        const qint64 limit = qint64(QImageReader::allocationLimit()) << 20;
        const bool tooLarge = size.isValid() && limit > 0 && qint64(size.width()) * size.height() * bits / 8 > limit;
        if (tooLarge && header.format() == "png") {
            // Read whole at a small size, which Qt allows, to know it is a picture indeed.
            buffer.seek(0);
            QImageReader whole(&buffer);
            whole.setScaledSize(size.scaled(256, 256, Qt::KeepAspectRatio));
            if (!whole.read().isNull())
                return {{}, bytes, std::nullopt};
        }
        if (!unreadable || unreadable->startsWith(QLatin1String("its data did not arrive"))) {
            unreadable = tooLarge && header.format() != "png"
                             ? QStringLiteral("at %1 × %2 pixels it is too large to open").arg(size.width()).arg(size.height())
                             : QStringLiteral("it is damaged or in a form Pondry can't read");
        }
    }
    return {{}, {}, unreadable};
}

std::optional<ShelfItem> richText(const PasteboardSnapshot &content, const PasteboardImport::Context &context,
                                  WriteFailure *failure);

std::optional<ShelfItem> pngItem(const QImage &image, int index, const AppFolders &folders, const QDateTime &now,
                                 WriteFailure *failure)
{
    if (image.isNull())
        return std::nullopt;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG") || png.isEmpty())
        return std::nullopt;
    QString name = QStringLiteral("Image ") + PasteboardImport::formattedDate(now);
    if (index >= 1)
        name += QLatin1Char(' ') + QString::number(index + 1);
    name += QStringLiteral(".png");
    return written(folders.saveData(png, name, AppFolders::Kind::clipboardImages), ShelfItem::Origin::image, failure);
}

} // namespace

PasteboardImport::Context PasteboardImport::context(const AppModel &model, const QDateTime &now)
{
    return Context{model.folders(), model.settings().forcePlainText, now};
}

bool PasteboardImport::textTooLarge(const PasteboardSnapshot &content)
{
    QStringList textFormats{plainUtf8, plain};
    textFormats += rtfFormats;
    return std::any_of(content.formats.cbegin(), content.formats.cend(), [&](const auto &format) {
        return format.second.size() > maxTextBytes && textFormats.contains(format.first);
    });
}

QString PasteboardImport::formattedDate(const QDateTime &date)
{
    return date.toLocalTime().toString(QStringLiteral("yyyy-MM-dd 'at' HH.mm.ss"));
}

QStringList PasteboardImport::acceptedTypes()
{
    QStringList types{uriList, mozUrl, plainUtf8, plain};
    types += rtfFormats;
    types += imageFormats;
    types << QStringLiteral("application/x-qt-image") << pdf;
    return types;
}

bool PasteboardImport::accepts(const QStringList &formats)
{
    const QStringList accepted = acceptedTypes();
    return std::any_of(formats.cbegin(), formats.cend(),
                       [&](const QString &format) { return accepted.contains(format); });
}

std::optional<ShelfItem> PasteboardImport::saveImageAsPNG(const QImage &image, int index, const AppFolders &folders,
                                                          const QDateTime &now)
{
    return pngItem(image, index, folders, now, nullptr);
}

QList<ShelfItem> PasteboardImport::items(const PasteboardSnapshot &content, const Context &context)
{
    return imported(content, context).items;
}

PasteboardImport::Imported PasteboardImport::imported(const PasteboardSnapshot &content, const Context &context)
{
    WriteFailure failure;
    QList<QUrl> namingNoFile;
    std::optional<QString> unreadable;
    // What was there but could not be written or read is told only when nothing else came of it.
    const auto result = [&](QList<ShelfItem> items) {
        const bool none = items.isEmpty();
        return Imported{items, none ? failure : std::nullopt, namingNoFile,
                        none && !failure ? unreadable : std::nullopt};
    };

    // Files and folders where they are; other hosts' files and vanished paths are skipped.
    QList<ShelfItem> files;
    for (const QUrl &url : urlsOf(content.data(uriList))) {
        if (const auto path = localPath(url, namingNoFile))
            files.append(ShelfItem::make(QUrl::fromLocalFile(*path), ShelfItem::Origin::file));
    }
    if (!files.isEmpty())
        return result(files);

    if (auto link = webLink(content, context.folders, &failure))
        return result({*link});

    if (const QByteArray bytes = content.data(pdf); !bytes.isEmpty()) {
        const QString name = QStringLiteral("Scan ") + formattedDate(context.now) + QStringLiteral(".pdf");
        if (auto item = written(context.folders.saveData(bytes, name, AppFolders::Kind::clipboardImages),
                                ShelfItem::Origin::image, &failure))
            return result({*item});
    }

    const OfferedPicture picture = pictureOf(content);
    if (!picture.images.isEmpty()) {
        // A disk that fills part-way through the images keeps those written before: they are
        // the paste, and what came after them is told as not saved beside them.
        WriteFailure lost;
        QList<ShelfItem> pasted;
        for (int i = 0; i < picture.images.size(); ++i) {
            if (auto item = pngItem(picture.images.at(i), i, context.folders, context.now, &lost))
                pasted.append(*item);
        }
        return Imported{pasted, lost ? lost : (pasted.isEmpty() ? failure : std::nullopt), namingNoFile};
    }
    if (!picture.png.isEmpty()) {
        const QString name = QStringLiteral("Image ") + formattedDate(context.now) + QStringLiteral(".png");
        if (auto item = written(context.folders.saveData(picture.png, name, AppFolders::Kind::clipboardImages),
                                ShelfItem::Origin::image, &failure))
            return result({*item});
        return result({});
    }
    unreadable = picture.unreadable;

    if (textTooLarge(content)) {
        DiagnosticLog::log(QStringLiteral("refused a paste or drop of text beyond %1 MiB").arg(maxTextBytes >> 20),
                           QStringLiteral("ingest"));
        return result({});
    }
    if (auto item = richText(content, context, &failure))
        return result({*item});

    // A text can be up to the limit: it is decoded only when it could be a link (which has no
    // space) or when its bytes are not UTF-8 as they stand, and otherwise written from the bytes
    // the snapshot holds.
    const std::optional<QByteArray> bytes = plainTextBytes(content);
    if (!bytes || bytes->isEmpty())
        return result({});
    if (!bytes->contains(' ')) {
        const QUrl url(QString::fromUtf8(*bytes).trimmed(), QUrl::StrictMode);
        if (url.isValid() && isWebScheme(url) && !url.host().isEmpty()) {
            if (auto item = written(context.folders.saveWebloc(url), ShelfItem::Origin::link, &failure))
                return result({*item});
        }
    }
    // Decoding drops a byte-order mark and replaces what is not UTF-8: such a text is written as
    // it decodes, as before.
    if (bytes->isValidUtf8() && !bytes->startsWith("\xEF\xBB\xBF")) {
        if (auto item = written(context.folders.saveUtf8Text(*bytes), ShelfItem::Origin::text, &failure))
            return result({*item});
        return result({});
    }
    const QString text = QString::fromUtf8(*bytes);
    if (text.isEmpty())
        return result({});
    if (auto item = written(context.folders.saveText(text), ShelfItem::Origin::text, &failure))
        return result({*item});
    return result({});
}

namespace {

std::optional<ShelfItem> richText(const PasteboardSnapshot &content, const PasteboardImport::Context &context,
                                  WriteFailure *failure)
{
    if (context.forcePlainText)
        return std::nullopt;
    QByteArray rtf;
    for (const QString &format : rtfFormats) {
        if (content.has(format)) {
            rtf = content.data(format);
            break;
        }
    }
    const std::optional<QByteArray> text = plainTextBytes(content);
    if (rtf.isEmpty() || !text)
        return std::nullopt;
    static const QRegularExpression breaks(QStringLiteral("[\\n\\r\\x{000B}\\x{000C}\\x{0085}\\x{2028}\\x{2029}]"));
    // Only the start of the text names the file.
    QString name = FileNameValidator::sanitize(
        FileNameValidator::leadingCharacters(FileNameValidator::leadingText(*text), 40).split(breaks).value(0));
    if (name.isEmpty())
        name = QStringLiteral("Text");
    return written(context.folders.saveData(rtf, name + QStringLiteral(".rtf"), AppFolders::Kind::textFiles),
                   ShelfItem::Origin::text, failure);
}

} // namespace

void PasteboardImport::itemsLater(PasteboardSnapshot content, Context context, QObject *receiver,
                                  std::function<void(QList<ShelfItem>)> done)
{
    importLater(std::move(content), std::move(context), receiver,
                [done = std::move(done)](Imported imported) { done(std::move(imported.items)); });
}

void PasteboardImport::importLater(PasteboardSnapshot content, Context context, QObject *receiver,
                                   std::function<void(Imported)> done)
{
    QPointer<QObject> guard(receiver);
    (void)QtConcurrent::run(QThreadPool::globalInstance(), [content = std::move(content), context = std::move(context),
                                                            guard, done = std::move(done)]() mutable {
        Imported result = PasteboardImport::imported(content, context);
        // The receiver is only looked at on its own thread.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, result = std::move(result), done = std::move(done)] {
                if (guard)
                    done(result);
            },
            Qt::QueuedConnection);
    });
}

namespace {

// Receives the promises one receiver after the other, each only once the previous finished.
struct PromiseRun : std::enable_shared_from_this<PromiseRun>
{
    QList<std::shared_ptr<PromiseReceiver>> promises;
    std::shared_ptr<Scheduler> scheduler;
    QString folder;
    QPointer<QObject> receiver;
    std::function<void(PasteboardImport::DropResult)> done;
    QList<QUrl> collected;
    QList<QUrl> namingNoFile;
    int failed = 0;
    // The drop's content that could not be written before its promises were asked for.
    std::optional<StorageError> notWritten;
    qsizetype next = 0;

    void step()
    {
        if (!receiver)
            return;
        if (next >= promises.size()) {
            DiagnosticLog::log(QStringLiteral("promised drop: %1 received, %2 failed").arg(collected.size()).arg(failed),
                               QStringLiteral("ingest"));
            PasteboardImport::DropResult result;
            result.promiseFailures = failed;
            result.namingNoFile = namingNoFile;
            for (const QUrl &url : collected)
                result.items.append(ShelfItem::make(url, ShelfItem::Origin::promise));
            if (result.items.isEmpty())
                result.notWritten = notWritten;
            done(result);
            return;
        }
        const std::shared_ptr<PromiseReceiver> source = promises.at(next++);
        const std::shared_ptr<PromiseBatch> batch = PromiseBatch::make(int(source->fileNames().size()));
        std::shared_ptr<PromiseRun> self = shared_from_this();
        batch->start(
            [self, source](const PromiseBatch::Result &result) {
                // Deliveries and the time limit end a batch on their own threads.
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    [self, result] {
                        self->collected += result.urls;
                        self->failed += result.failed;
                        self->step();
                    },
                    Qt::QueuedConnection);
            },
            *source, folder, PromiseBatch::timeLimit, *scheduler);
    }
};

} // namespace

void PasteboardImport::itemsIncludingPromises(PasteboardSnapshot content, Context context,
                                              QList<std::shared_ptr<PromiseReceiver>> promises,
                                              std::shared_ptr<Scheduler> scheduler, QObject *receiver,
                                              std::function<void(DropResult)> done)
{
    const AppFolders folders = context.folders;
    const bool tooLarge = textTooLarge(content);
    QPointer<QObject> guard(receiver);
    importLater(std::move(content), std::move(context), receiver,
                [folders, promises, scheduler, guard, tooLarge, done = std::move(done)](Imported imported) {
                    const QList<ShelfItem> &items = imported.items;
                    if (!items.isEmpty() || promises.isEmpty() || !scheduler) {
                        done(DropResult{items, 0, items.isEmpty() && tooLarge, imported.notWritten,
                                        imported.namingNoFile});
                        return;
                    }
                    auto run = std::make_shared<PromiseRun>();
                    run->promises = promises;
                    run->scheduler = scheduler;
                    run->folder = folders.uniqueFolder(AppFolders::Kind::promises);
                    run->receiver = guard;
                    run->done = done;
                    run->notWritten = imported.notWritten;
                    run->namingNoFile = imported.namingNoFile;
                    run->step();
                });
}

void PasteboardImport::receiveDrop(const QMimeData *data, Context context,
                                   QList<std::shared_ptr<PromiseReceiver>> promises,
                                   std::shared_ptr<Scheduler> scheduler, QObject *receiver,
                                   std::function<void(DropResult)> done)
{
    const bool awaitPromises = !promises.isEmpty() && scheduler && receiver;
    auto imported = std::make_shared<bool>(false);
    auto waiting = std::make_shared<QPointer<QEventLoop>>();
    itemsIncludingPromises(PasteboardSnapshot::of(data), std::move(context), std::move(promises), std::move(scheduler),
                           receiver, [imported, waiting, done = std::move(done)](DropResult result) {
                               *imported = true;
                               if (*waiting)
                                   (*waiting)->quit();
                               done(std::move(result));
                           });
    if (!awaitPromises || *imported)
        return;
    QEventLoop loop;
    *waiting = &loop;
    // A receiver gone meanwhile ends the import without an answer; stop waiting for it then.
    QObject::connect(receiver, &QObject::destroyed, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace pondry
