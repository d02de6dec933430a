#include "DragDrop/PasteboardImporter.h"

#include "DragDrop/PasteboardImport.h"

namespace pondry {

QList<ShelfItem> PasteboardImporter::items(const QMimeData *data, AppModel &model)
{
    return PasteboardImport::items(PasteboardSnapshot::of(data), PasteboardImport::context(model));
}

void PasteboardImporter::itemsLater(std::shared_ptr<const QMimeData> data, AppModel &model, QObject *context,
                                    Completion done)
{
    PasteboardImport::itemsLater(PasteboardSnapshot::of(data.get()), PasteboardImport::context(model), context,
                                 std::move(done));
}

} // namespace pondry
