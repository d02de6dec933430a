/*
 * Keeps one process-wide pointer in a function-local static, null at first, that setShared
 * overwrites and shared reads.
 */
#include "Shelves/ShelfActionsInterface.h"

namespace pondry {

namespace {
ShelfActionsInterface *&slot()
{
    static ShelfActionsInterface *actions = nullptr;
    return actions;
}
} // namespace

ShelfActionsInterface *ShelfActionsInterface::shared()
{
    return slot();
}

void ShelfActionsInterface::setShared(ShelfActionsInterface *actions)
{
    slot() = actions;
}

} // namespace pondry
