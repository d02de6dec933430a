/*
 * Reaches a shelf's window actions through its view model's host.
 */
#include "Shelves/ShelfWindowActions.h"

#include "Shelves/ShelfViewModel.h"
#include "Shelves/ShelfWindowHost.h"

namespace pondry {

ShelfWindowActions *ShelfWindowActions::of(const ShelfViewModel &vm)
{
    // Sideways cast between sibling interfaces; a null host gives null.
    return dynamic_cast<ShelfWindowActions *>(vm.host());
}

} // namespace pondry
