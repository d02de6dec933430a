#pragma once

#include "actions/CustomScript.h"
#include "model/ShelfItem.h"

#include <QList>

namespace pondry {

class ShelfViewModel;

// Runs the user's scripts on shelf items: the files go in as arguments, and what the script
// writes into its own fresh folder under "Actions Output" comes back onto the shelf. A run
// goes on after its shelf's window closes; its output then still reaches the shelf.
namespace ShelfScripts {

// Starts the script on the items and returns at once. Several runs may go at a time.
void run(const CustomScript &script, const QList<ShelfItem> &items, ShelfViewModel &vm);

} // namespace ShelfScripts

} // namespace pondry
