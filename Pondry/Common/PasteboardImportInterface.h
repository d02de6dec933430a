#pragma once

#include "model/ShelfItem.h"

#include <QList>

class QMimeData;

namespace pondry {

class AppModel;

// Turns clipboard or drop content into shelf items: file URLs as they are, links, images and
// text first written as files into the data folder. Empty when nothing usable is there.
class PasteboardImportInterface
{
public:
    virtual ~PasteboardImportInterface() = default;
    virtual QList<ShelfItem> items(const QMimeData *data, AppModel &model) = 0;
};

} // namespace pondry
