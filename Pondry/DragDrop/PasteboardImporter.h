#pragma once

#include "Common/PasteboardImportInterface.h"
#include "DragDrop/PromiseReceiver.h"

#include <functional>

namespace pondry {

// The pasteboard import as the shell and the shelves reach it.
class PasteboardImporter final : public PasteboardImportInterface
{
public:
    using PromiseSource = std::function<QList<std::shared_ptr<PromiseReceiver>>(const QMimeData *data)>;

    // `promises` finds the sources of a drop that write their files only after it; by default
    // those offering X Direct Save.
    explicit PasteboardImporter(PromiseSource promises = nullptr);

    QList<ShelfItem> items(const QMimeData *data, AppModel &model) override;
    Imported imported(const QMimeData *data, AppModel &model) override;
    void itemsLater(std::shared_ptr<const QMimeData> data, AppModel &model, QObject *context,
                    Completion done) override;
    void importLater(std::shared_ptr<const QMimeData> data, AppModel &model, QObject *context,
                     ImportCompletion done) override;
    void itemsIncludingPromises(const QMimeData *data, AppModel &model, std::shared_ptr<Scheduler> scheduler,
                                QObject *context, DropCompletion done) override;

private:
    PromiseSource m_promises;
};

} // namespace pondry
