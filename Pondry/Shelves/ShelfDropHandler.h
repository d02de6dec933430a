#pragma once

class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;

namespace pondry {

// What a shelf panel's drop view hands drags to. The drop handling lives above the shelf
// windows, so the program installs it (DropContainerView::dropHandlerFactory); without one the
// panel takes no drops. Positions are the drop view's own. GUI thread only.
class ShelfDropHandler
{
public:
    virtual ~ShelfDropHandler() = default;
    virtual void dragEnter(QDragEnterEvent *event) = 0;
    virtual void dragMove(QDragMoveEvent *event) = 0;
    virtual void dragLeave() = 0;
    virtual void drop(QDropEvent *event) = 0;
};

} // namespace pondry
