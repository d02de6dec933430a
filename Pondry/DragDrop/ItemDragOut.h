#pragma once

#include "model/ShelfItem.h"

#include <QList>
#include <QPixmap>
#include <QPoint>
#include <QPointF>
#include <QUuid>

#include <functional>

class QDrag;
class QMimeData;
class QWidget;

namespace pondry {

class ShelfViewModel;

// Dragging items out of a shelf into other programs or onto another shelf. The views call
// movedFarEnough() while a button is held on an item and start() once it says yes; start()
// runs the drag to its end and tells the shelf's view model how it ended.
//
// Qt fixes the allowed actions when the drag starts and turns Shift into Move itself, so the
// choice is made from the keys held at the press: with `copyOnDragOut` or Shift, only Copy is
// offered; otherwise Copy, Move and Link, Copy being what a plain drop does.
class ItemDragOut
{
public:
    // A press that moves further than this (in points) becomes a drag; up to it, a click.
    static constexpr double threshold = 3;
    static constexpr int imageSize = 64;
    static constexpr int pitch = 90;

    static bool movedFarEnough(const QPointF &press, const QPointF &now);
    static Qt::DropActions allowedActions(bool copyOnDragOut, Qt::KeyboardModifiers pressModifiers);
    // Where each item's image sits, relative to the pointer: a grid of ⌈√n⌉ columns, the first
    // image centred on the pointer.
    static QList<QPoint> imageOrigins(int count);
    // The one picture the drag shows, and where the pointer is on it. An image that is null or
    // wholly transparent shows as a plain page.
    static QPixmap composedImage(const QList<QPixmap> &images, QPoint *hotSpot);
    // The items' file URLs, and the marker by which shelves know a drag of their own.
    static QMimeData *mimeData(const QUuid &shelfID, const QList<ShelfItem> &items);

    // The image of an item, at imageSize; the file's icon by default.
    static std::function<QPixmap(const ShelfItem &item, int size)> imageProvider;

    // Runs a prepared drag with the allowed actions and the default one; QDrag::exec normally.
    static std::function<Qt::DropAction(QDrag &drag, Qt::DropActions allowed, Qt::DropAction preferred)> exec;

    // Runs the drag from `source`; nothing happens for no items. Returns what the destination
    // did (IgnoreAction when the drag was cancelled or refused), after handing it to
    // `dragOutEnded` of the view model if it is still there.
    static Qt::DropAction start(ShelfViewModel &viewModel, const QList<ShelfItem> &items, QWidget *source,
                                Qt::KeyboardModifiers pressModifiers);
};

} // namespace pondry
