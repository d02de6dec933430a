#pragma once

#include "model/DockEdge.h"
#include "model/ShelfItem.h"

#include <QList>
#include <QRectF>

#include <optional>

class QWidget;

namespace pondry {

// What a shelf's view model needs of the window that shows it and, through that window, of the
// shelf coordinator. The shelf's window controller implements it; tests use a recording fake.
//
// Frames are in the design's coordinates: origin at the bottom left of the desktop, y upwards,
// one point per pixel. GUI thread only.
//
// The view model holds its host weakly: the host either owns the view model (so the model goes
// first) or hands it a null host before it goes away.
class ShelfWindowHost
{
public:
    virtual ~ShelfWindowHost() = default;

    // The panel's current frame; while a frame change slides, the frame it ends at.
    virtual QRectF panelFrame() const = 0;
    // The visible frame (without panels and docks) of the panel's screen, else of the main
    // screen; nothing when no screen is known at all.
    virtual std::optional<QRectF> screenVisibleFrame() const = 0;
    // The edge the shelf is docked to, while it is docked.
    virtual std::optional<DockEdge> dockedEdge() const = 0;
    // The frame moved, and shrunk when needed, so that it lies on a screen.
    virtual QRectF clampToScreen(const QRectF &frame) const = 0;
    // Moves the panel to the frame as the program's own change, animated when asked: the move
    // and the window-system reports that follow it are neither saved as the shelf's frame nor
    // snapped.
    virtual void movePanel(const QRectF &frame, bool animate) = 0;
    // Replaces the outside-click watch for the view model's current mode.
    virtual void updateOutsideClickMonitors() = 0;

    // The coordinator closes this shelf (its items stay on it unless `clearingItems`). The view
    // model asks last, touching nothing of itself afterwards, so the close may delete it at once.
    virtual void closeShelf(bool clearingItems) = 0;
    // The coordinator adds the items to this shelf with its usual duplicate handling and notices.
    virtual void addItems(const QList<ShelfItem> &items) = 0;

    // The window that dialogs of this shelf (locate, rename group) belong to; may be null.
    virtual QWidget *dialogParent() const = 0;
};

} // namespace pondry
