#pragma once

#include "ShelfSnapshot.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace pondry {

// Reads the widget's rows from "widget.json". Pondry writes the file into its data folder and,
// once this folder exists, into the widget's own folder; the data-folder copy is read first.
// Nothing is cached: every entry reads the file again.
namespace RecentProvider {

// How long an entry stands before the widget reads the file again on its own; a change of the
// file is read at once.
inline constexpr int reloadSeconds = 900;

// PONDRY_DATA_DIR when it holds an absolute path, else $XDG_DATA_HOME/Pondry.
QString dataFolder();
// $XDG_DATA_HOME/pondry-widget
QString ownFolder();
// Makes the widget's own folder (0700), which tells Pondry to write a copy there. False when it
// cannot be made.
bool makeOwnFolder();

// The data folder, then the widget's own folder.
QStringList candidateFolders();

// The first copy among the folders that reads and decodes as a whole; an empty list when none
// does. Never fails.
QList<ShelfSnapshot> loadShelves(const QStringList &folders);

} // namespace RecentProvider
} // namespace pondry
