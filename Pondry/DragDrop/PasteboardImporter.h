#pragma once

#include "Common/PasteboardImportInterface.h"

namespace pondry {

// The pasteboard import as the shell and the shelves reach it.
class PasteboardImporter final : public PasteboardImportInterface
{
public:
    QList<ShelfItem> items(const QMimeData *data, AppModel &model) override;
    void itemsLater(std::shared_ptr<const QMimeData> data, AppModel &model, QObject *context,
                    Completion done) override;
};

} // namespace pondry
