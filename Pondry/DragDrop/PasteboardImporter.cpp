/*
 * Turns each import request into a call on PasteboardImport, giving it plain values in place of
 * Qt's clipboard or drag object and the model. The two direct calls hand back their result, the
 * two later ones pass it to a callback, and the drop path also looks for promised files.
 */
#include "DragDrop/PasteboardImporter.h"

#include "DragDrop/DirectSaveReceiver.h"
#include "DragDrop/PasteboardImport.h"

namespace pondry {

// An empty function is replaced by the X Direct Save lookup, so the drop path can call m_promises
// without checking it.
PasteboardImporter::PasteboardImporter(PromiseSource promises)
    : m_promises(promises ? std::move(promises) : PromiseSource(&DirectSaveReceiver::promisesOf))
{}

QList<ShelfItem> PasteboardImporter::items(const QMimeData *data, AppModel &model)
{
    return PasteboardImport::items(PasteboardSnapshot::of(data), PasteboardImport::context(model));
}

PasteboardImporter::Imported PasteboardImporter::imported(const QMimeData *data, AppModel &model)
{
    return PasteboardImport::imported(PasteboardSnapshot::of(data), PasteboardImport::context(model));
}

void PasteboardImporter::importLater(std::shared_ptr<const QMimeData> data, AppModel &model, QObject *context,
                                     ImportCompletion done)
{
    // Both arguments are built before the call, so the data and the model are read on the calling
    // thread and the worker sees only copies.
    PasteboardImport::importLater(PasteboardSnapshot::of(data.get()), PasteboardImport::context(model), context,
                                  std::move(done));
}

void PasteboardImporter::itemsLater(std::shared_ptr<const QMimeData> data, AppModel &model, QObject *context,
                                    Completion done)
{
    PasteboardImport::itemsLater(PasteboardSnapshot::of(data.get()), PasteboardImport::context(model), context,
                                 std::move(done));
}

void PasteboardImporter::itemsIncludingPromises(const QMimeData *data, AppModel &model,
                                                std::shared_ptr<Scheduler> scheduler, QObject *context,
                                                DropCompletion done)
{
    // The promise sources are looked up for every drop, even one whose ordinary content turns out
    // to be enough.
    PasteboardImport::receiveDrop(data, PasteboardImport::context(model), m_promises(data),
                                  std::move(scheduler), context, std::move(done));
}

} // namespace pondry
