#pragma once

#include "model/DockEdge.h"

#include <QPointF>
#include <QRectF>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace pondry {

// What the shelf coordinator asks of one shelf's window: the window controller in the program,
// a recording double in tests. Frames are in the shelves' bottom-left coordinates. GUI thread.
class ShelfWindow
{
public:
    virtual ~ShelfWindow() = default;

    virtual QUuid shelfID() const = 0;

    // Places the panel (its saved frame, else at the point or where the settings say), shows it
    // and docks it again when its shelf was docked.
    virtual void present(std::optional<QPointF> at) = 0;
    // Fades the panel out and hides it, then calls `done`; the window may go after that.
    virtual void fadeOutAndClose(std::function<void()> done) = 0;

    // The panel's frame; while a frame change slides, the frame it ends at.
    virtual QRectF frame() const = 0;
    virtual bool isVisible() const = 0;
    // A frame change of the program's own, animated; neither saved nor snapped.
    virtual void moveTo(const QRectF &frame) = 0;
    // Raised above the other windows without taking the keyboard focus.
    virtual void orderFront() = 0;
    // Raised and given the keyboard focus.
    virtual void makeKeyAndOrderFront() = 0;
    virtual bool isKey() const = 0;

    virtual std::optional<DockEdge> dockedEdge() const = 0;
    // Docks to the edge (none: the nearer one) and retracts.
    virtual void dock(std::optional<DockEdge> edge) = 0;
    virtual void undock() = 0;
    virtual void expand() = 0;

    // After items were added while the shelf had this window: docks on the first time when the
    // settings ask for that.
    virtual void noteFirstDrop() = 0;

    // Through the shelf's view model: its message line, its detail mode, its end.
    virtual void notify(const QString &message) = 0;
    virtual void showDetail() = 0;
    virtual void tearDown() = 0;
    virtual void removeOutsideClickMonitors() = 0;
};

} // namespace pondry
