#pragma once

#include "Shelves/ShelfViewModel.h"

#include <QString>

#include <optional>

class QMimeData;
class QObject;

namespace pondry {

// The private format that a drag out of a shelf carries: which shelf, and which of its items.
// Only a drag started in this process counts as one, so another program cannot pass its drag
// off as a shelf's own.
struct ShelfDragMarker
{
    static const QString format;

    static void write(QMimeData &data, const ShelfViewModel::ShelfDrag &drag);
    // The shelf drag, when `source` (the drop event's source: set only for drags that this
    // process started) is there and the marker can be read.
    static std::optional<ShelfViewModel::ShelfDrag> read(const QMimeData *data, const QObject *source);
};

} // namespace pondry
