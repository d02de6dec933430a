#pragma once

#include "Common/PasteboardImportInterface.h"
#include "DragDrop/PasteboardSnapshot.h"
#include "DragDrop/PromiseReceiver.h"
#include "model/ShelfItem.h"
#include "storage/AppFolders.h"
#include "storage/Scheduler.h"

#include <QDateTime>
#include <QImage>
#include <QList>
#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace pondry {

class AppModel;

// The one road by which dropped or pasted content becomes shelf items. File and folder URLs
// are taken as they are; a web link, a PDF, images, rich text and plain text are first written
// into their own new folder of the data folder and then held as file items. The first kind of
// content present wins, in that order.
//
// The import reads nothing but its arguments, so it runs on any thread; the program runs it off
// the GUI thread (itemsLater), since pasted content has no size limit.
class PasteboardImport
{
public:
    // What the import needs of the application, read once on the GUI thread.
    struct Context
    {
        AppFolders folders;
        bool forcePlainText = false;
        // The moment written into generated names, in the user's time zone.
        QDateTime now;
    };

    static Context context(const AppModel &model, const QDateTime &now = QDateTime::currentDateTime());

    static constexpr qsizetype maxTextBytes = PasteboardImportInterface::maxTextBytes;
    // Whether the content's text is beyond that limit.
    static bool textTooLarge(const PasteboardSnapshot &content);

    // The new items, possibly none. Never fails: content that cannot be written is skipped and
    // the next kind is tried.
    static QList<ShelfItem> items(const PasteboardSnapshot &content, const Context &context);

    using Imported = PasteboardImportInterface::Imported;
    // items(), and why content that was there could not be written: when every write of it
    // failed, or beside the images written before the disk filled. Telling "could not be
    // saved" apart from "nothing usable" is the caller's.
    static Imported imported(const PasteboardSnapshot &content, const Context &context);

    // Runs items() on the thread pool; `done` runs on the GUI thread, never once `receiver` (a
    // GUI-thread object) is gone.
    static void itemsLater(PasteboardSnapshot content, Context context, QObject *receiver,
                           std::function<void(QList<ShelfItem>)> done);
    // imported() on the thread pool, as itemsLater().
    static void importLater(PasteboardSnapshot content, Context context, QObject *receiver,
                            std::function<void(Imported)> done);

    using DropResult = PasteboardImportInterface::DropResult;

    // The drop-time import: items() first; only when that yields nothing, the promised files of
    // each receiver in turn (each cut off after the time limit) into one new "Promises" folder
    // of this drop. `done` runs on the GUI thread, never once `receiver` is gone.
    static void itemsIncludingPromises(PasteboardSnapshot content, Context context,
                                       QList<std::shared_ptr<PromiseReceiver>> promises,
                                       std::shared_ptr<Scheduler> scheduler, QObject *receiver,
                                       std::function<void(DropResult)> done);

    // itemsIncludingPromises() for a drop being handled now: the content is copied before this
    // returns. With promises (and a scheduler to time them) it returns only once `done` has run
    // or `receiver` is gone, handling events meanwhile, because X sources deliver promised files
    // only while the drop is unanswered; the caller must not touch anything that may have gone
    // during that wait.
    static void receiveDrop(const QMimeData *data, Context context, QList<std::shared_ptr<PromiseReceiver>> promises,
                            std::shared_ptr<Scheduler> scheduler, QObject *receiver,
                            std::function<void(DropResult)> done);

    // The image as "Image <date>.png" (the second and later of a paste numbered from 2) in a new
    // folder of "Images from Clipboard"; nothing when it cannot be encoded or written.
    static std::optional<ShelfItem> saveImageAsPNG(const QImage &image, int index, const AppFolders &folders,
                                                   const QDateTime &now);

    // "yyyy-MM-dd 'at' HH.mm.ss" in the user's time zone, for generated names.
    static QString formattedDate(const QDateTime &date);

    // The drag formats a shelf takes.
    static QStringList acceptedTypes();
    // Whether any format of the drag is one the import can use.
    static bool accepts(const QStringList &formats);
};

} // namespace pondry
