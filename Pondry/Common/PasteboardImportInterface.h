#pragma once

#include "model/ShelfItem.h"
#include "storage/StorageError.h"

#include <QList>
#include <QMetaObject>
#include <QMimeData>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

namespace pondry {

class AppModel;
class Scheduler;

// Turns clipboard or drop content into shelf items: file URLs as they are, links, images and
// text first written as files into the data folder. Empty when nothing usable is there.
class PasteboardImportInterface
{
public:
    // The most text one paste, drop or copy may bring (plain or rich, in bytes as offered). A
    // larger text is refused whole: the copies made to decode and write it cost several times
    // its size in memory.
    static constexpr qsizetype maxTextBytes = 16 * 1024 * 1024;

    using Completion = std::function<void(QList<ShelfItem> items)>;

    // What an import brought, and why content that was there could not be written (a full
    // disk): alone when nothing came of it, beside the items when some of it was written and
    // the rest not. The caller tells the user what was not saved instead of that the clipboard
    // held nothing usable.
    struct Imported
    {
        QList<ShelfItem> items;
        std::optional<StorageError> notWritten;
        // File URLs that were left out because they name no file of this computer: another
        // computer's, or spelled so that no file can have the name (an escaped NUL or "/").
        QList<QUrl> namingNoFile;
        // A picture was offered, nothing else came, and the picture could not be read: why,
        // for the user. The caller tells this instead of that the clipboard held nothing.
        std::optional<QString> unreadable;
    };
    using ImportCompletion = std::function<void(Imported imported)>;

    // What a drop brought: its items, and how many promised files could not be received (0
    // when the drop needed no promises).
    struct DropResult
    {
        QList<ShelfItem> items;
        int promiseFailures = 0;
        // Nothing came because the text was beyond maxTextBytes.
        bool textTooLarge = false;
        // As Imported's: content of the drop that could not be written.
        std::optional<StorageError> notWritten;
        // As Imported's.
        QList<QUrl> namingNoFile;
    };
    using DropCompletion = std::function<void(DropResult result)>;

    virtual ~PasteboardImportInterface() = default;

    // Whether `data` offers some text beyond maxTextBytes: an import of it that brought nothing
    // was refused for the text's size, which the user is told instead of "nothing there".
    static bool offersTextBeyondLimit(const QMimeData &data)
    {
        const QStringList formats = data.formats();
        return std::any_of(formats.cbegin(), formats.cend(), [&data](const QString &format) {
            return format.startsWith(QLatin1String("text/")) && data.data(format).size() > maxTextBytes;
        });
    }

    // Content that could not be written, as alerts and logs name it: by its kind ("a copied
    // text", with `how` "copied"), never by the file name made from it, which is the start of
    // what was copied and may be a password.
    static QString describe(const StorageError &error, const QString &how)
    {
        const QString name = error.path.section(QLatin1Char('/'), -1).toLower();
        QString kind = QStringLiteral("item");
        if (name.endsWith(QLatin1String(".txt")) || name.endsWith(QLatin1String(".rtf")))
            kind = QStringLiteral("text");
        else if (name.endsWith(QLatin1String(".png")))
            kind = QStringLiteral("image");
        else if (name.endsWith(QLatin1String(".pdf")))
            kind = QStringLiteral("PDF");
        else if (name.endsWith(QLatin1String(".webloc")))
            kind = QStringLiteral("link");
        return QStringLiteral("a %1 %2").arg(how, kind);
    }

    // The picture formats the import decodes itself, in the order it takes them.
    static QStringList rasterFormats()
    {
        return {QStringLiteral("image/png"), QStringLiteral("image/jpeg"), QStringLiteral("image/tiff"),
                QStringLiteral("image/bmp"), QStringLiteral("image/gif"), QStringLiteral("image/webp")};
    }

    // What the shelf says about file URLs an import left out for naming no file.
    static QString namingNoFileMessage(const QList<QUrl> &urls)
    {
        if (urls.size() == 1) {
            // Encoded, so that an escaped NUL or line break shows as written.
            const QString encoded = QString::fromLatin1(urls.constFirst().toEncoded(QUrl::RemoveScheme));
            return QObject::tr("Left out “%1”: it names no file on this computer.")
                .arg(encoded.section(QLatin1Char('/'), -1));
        }
        return QObject::tr("Left out %1 links that name no file on this computer.").arg(urls.size());
    }

    // What `data` holds now, copied for an import that runs later: the clipboard may change in
    // the meantime.
    static std::shared_ptr<QMimeData> copyOf(const QMimeData *data)
    {
        auto copy = std::make_shared<QMimeData>();
        if (!data)
            return copy;
        // Every format read from another program is a transfer, on this thread: Qt's own image
        // format is the same bytes again, and its decoded image is made by the import, off this
        // thread, from the picture's bytes wherever it has them.
        bool imageBytes = false;
        for (const QString &format : data->formats()) {
            if (format == QLatin1String("application/x-qt-image"))
                continue;
            const QByteArray bytes = data->data(format);
            imageBytes = imageBytes || (rasterFormats().contains(format) && !bytes.isEmpty());
            copy->setData(format, bytes);
        }
        if (!imageBytes && data->hasImage())
            copy->setImageData(data->imageData());
        return copy;
    }
    virtual QList<ShelfItem> items(const QMimeData *data, AppModel &model) = 0;
    // items(), with why content that was there could not be written.
    virtual Imported imported(const QMimeData *data, AppModel &model) { return {items(data, model), std::nullopt}; }

    // The same import for content already copied out of the drag or the clipboard, with the
    // files written off the GUI thread so that a large paste does not freeze the program.
    // `done` runs later on `context`'s thread, and not at all once `context` is gone.
    virtual void itemsLater(std::shared_ptr<const QMimeData> data, AppModel &model, QObject *context,
                            Completion done)
    {
        QPointer<QObject> guard(context);
        QMetaObject::invokeMethod(
            context,
            [this, guard, data, &model, done = std::move(done)] {
                if (guard)
                    done(items(data.get(), model));
            },
            Qt::QueuedConnection);
    }

    // itemsLater() with what imported() tells.
    virtual void importLater(std::shared_ptr<const QMimeData> data, AppModel &model, QObject *context,
                             ImportCompletion done)
    {
        QPointer<QObject> guard(context);
        QMetaObject::invokeMethod(
            context,
            [this, guard, data, &model, done = std::move(done)] {
                if (guard)
                    done(imported(data.get(), model));
            },
            Qt::QueuedConnection);
    }

    // The import of a drop, called inside the drop handler: when the content yields nothing,
    // the files the drag only promises are received too (timed by `scheduler`). A drop with
    // promises returns only once they arrived or their time ran out, handling events meanwhile,
    // since a source delivers them only while the drop is unanswered: the caller must not touch
    // what may have gone during that wait. `done` runs on `context`'s thread, never once it is gone.
    virtual void itemsIncludingPromises(const QMimeData *data, AppModel &model, std::shared_ptr<Scheduler> scheduler,
                                        QObject *context, DropCompletion done)
    {
        (void)scheduler;
        importLater(copyOf(data), model, context, [done = std::move(done)](Imported imported) {
            done(DropResult{std::move(imported.items), 0, false, std::move(imported.notWritten)});
        });
    }
};

} // namespace pondry
