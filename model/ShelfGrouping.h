#pragma once

#include "model/ShelfEntry.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace pondry::ShelfGrouping {

// The rows of a shelf view for items in display order: grouped items collapse into one group
// entry at their first member's place; a group of one shows as a plain item.
QList<ShelfEntry> entries(const QList<ShelfItem> &items);

// The name for a new group of these files: their common folder's name, else "From <source>",
// else "<count> Items". Folders of Pondry's own data folder and "/" never name a group.
// `dataFolder` is where Pondry keeps its files; empty means the folder the running process uses.
QString groupName(const QList<QUrl> &urls, const std::optional<QString> &source = std::nullopt,
                  const QString &dataFolder = {});

// PONDRY_DATA_DIR when set to an absolute path, else the user's data location + "/Pondry".
QString defaultDataFolder();

} // namespace pondry::ShelfGrouping
