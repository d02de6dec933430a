#pragma once

#include "actions/ActionID.h"
#include "model/ShelfItem.h"

#include <QList>

namespace pondry {

class ShelfViewModel;

// Carries a quick action out on shelf items. It reports its own messages through the view
// model's notify, and calls back into the view model for what belongs to the shelf (removing
// items, starting a share). GUI thread only.
class ShelfActionsInterface
{
public:
    virtual ~ShelfActionsInterface() = default;
    virtual void perform(ActionID action, const QList<ShelfItem> &items, ShelfViewModel &vm) = 0;

    // The executor of the process; null until the quick actions are wired in, and then actions
    // do nothing.
    static ShelfActionsInterface *shared();
    // Not owned. Pass nullptr to unset.
    static void setShared(ShelfActionsInterface *actions);
};

} // namespace pondry
