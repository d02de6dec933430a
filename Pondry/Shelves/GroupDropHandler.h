#pragma once

#include "model/ItemGroup.h"

#include <functional>

class QDragEnterEvent;
class QDropEvent;

namespace pondry {

// What a group's cell or row hands the drags over it to. The drop handling lives above the
// shelf views, so the program installs it (EntryCollectionView::groupDropHandlerFactory);
// without one groups take no drops and the shelf takes them instead. GUI thread only.
class GroupDropHandler
{
public:
    struct Callbacks
    {
        // The drag has rested on the group long enough to open it.
        std::function<void()> springOpen;
        // The drag came over the group (true) or left it (false).
        std::function<void(bool over)> targeted;
    };

    virtual ~GroupDropHandler() = default;
    virtual void dragEnter(QDragEnterEvent *event) = 0;
    virtual void dragLeave() = 0;
    virtual void drop(const ItemGroup &group, QDropEvent *event) = 0;
};

} // namespace pondry
