#pragma once

// Stand-ins for the subsystems the watchers hand their finds to, recording what they were given.

#include "Common/AppModel.h"
#include "Common/PasteboardImportInterface.h"
#include "Common/ShelfCoordinatorInterface.h"

#include <QList>
#include <QMimeData>
#include <QUrl>

namespace pondry::test {

// Opens shelves in the model's library as the real coordinator does, without windows.
class RecordingCoordinator : public ShelfCoordinatorInterface
{
public:
    explicit RecordingCoordinator(AppModel &model)
        : m_model(model)
    {}

    QList<QList<ShelfItem>> newShelves;
    QList<QList<ShelfItem>> incoming;

    QUuid newShelf(const QList<ShelfItem> &items, std::optional<QPoint>) override
    {
        newShelves.append(items);
        ShelfLibrary library = m_model.library();
        const QUuid id = library.newShelf(items, m_model.settings().defaultSort);
        m_model.setLibrary(library);
        return id;
    }
    void addIncoming(const QList<ShelfItem> &items, bool) override { incoming.append(items); }
    bool reopenLastClosed() override { return false; }
    void closeAll() override {}
    void close(const QUuid &, bool) override {}
    void summonToMouse(const QUuid &) override {}
    void open(const QUuid &) override {}
    void show(const QUuid &, std::optional<QPointF>) override {}
    std::optional<QUuid> frontmostShelfID() const override { return std::nullopt; }
    void arrangeShelves() override {}

private:
    AppModel &m_model;
};

// The part of the pasteboard import the history relies on: file URLs as they are, text written
// as a new file each time.
class TextAndFileImport : public PasteboardImportInterface
{
public:
    QList<ShelfItem> items(const QMimeData *data, AppModel &model) override
    {
        QList<ShelfItem> out;
        if (data->hasUrls()) {
            for (const QUrl &url : data->urls())
                out.append(ShelfItem::make(url));
        } else if (data->hasText()) {
            const WriteResult written = model.folders().saveText(data->text());
            if (written.ok())
                out.append(ShelfItem::make(QUrl::fromLocalFile(written.path), ShelfItem::Origin::text));
        }
        return out;
    }
};

} // namespace pondry::test
