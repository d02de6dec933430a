#pragma once

#include <QList>
#include <QPointF>
#include <QUrl>

class QMenu;

namespace pondry {

class ShelfViewModel;

// What quick actions ask of a shelf's window beyond the view model's own host calls: tucking
// it to a side, previewing files and popping up a menu in it. The shelf window controller
// implements it beside ShelfWindowHost; a shelf whose host does not (or that has no window)
// does nothing for these actions. GUI thread only.
class ShelfWindowActions
{
public:
    virtual ~ShelfWindowActions() = default;

    // Tucks the shelf to the nearer side of its screen.
    virtual void dock() = 0;
    // Brings a tucked shelf back to its frame from before.
    virtual void undock() = 0;
    // The preview window for the files, starting at `index`.
    virtual void quickLook(const QList<QUrl> &urls, int index) = 0;
    // Pops the menu up at `point` of the panel's content, in the design's coordinates (origin at
    // its bottom left, y upwards). The caller keeps the menu alive until it closes.
    virtual void popUpMenu(QMenu *menu, const QPointF &point) = 0;

    // The window actions of the shelf's host, if it has a host that offers them.
    static ShelfWindowActions *of(const ShelfViewModel &vm);
};

} // namespace pondry
