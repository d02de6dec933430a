#pragma once

#include "model/Json.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <tuple>

namespace pondry {

class AppFolders;
struct ShelfLibrary;

// The snapshot of saved and recently closed shelves that pondry-widget lists: "widget.json",
// a compact JSON array of at most eight rows, written atomically into the widget's own folder
// ($XDG_DATA_HOME/pondry-widget, only when it exists and PONDRY_DATA_DIR is not set) and into
// the data folder. The widget
// watches the file, so writing it is all a reload takes.
namespace WidgetBridge {

struct ShelfSnapshot
{
    QString id;   // upper-case UUID
    QString name; // display name with intelligent names on, whatever the setting says
    qint64 count = 0;
    bool pinned = false;

    bool operator==(const ShelfSnapshot &) const = default;

    static auto jsonFields()
    {
        using json::field;
        return std::tuple{field("id", &ShelfSnapshot::id), field("name", &ShelfSnapshot::name),
                          field("count", &ShelfSnapshot::count), field("pinned", &ShelfSnapshot::pinned)};
    }
};

inline constexpr int maximumRows = 8;

// Pinned shelves (open ones first, then recent ones), then the unpinned recent shelves, cut to
// eight. Unpinned open shelves never appear.
QList<ShelfSnapshot> snapshots(const ShelfLibrary &library);

QByteArray encode(const QList<ShelfSnapshot> &rows);

// The widget's own folder when it exists, then the data folder; only the data folder when
// PONDRY_DATA_DIR moves it.
QStringList targetFolders(const AppFolders &folders);

// Writes the snapshot of the library into every target folder. Failures touch only their own
// target and are not reported.
void write(const ShelfLibrary &library, const AppFolders &folders);

// As write(), later and on a thread of its own: naming shelves from their items' kinds takes a
// file-system call for each item, which must not hold up the GUI thread with a large library.
// Snapshots asked for while one is written collapse into the newest, which is what stays.
void writeInBackground(const ShelfLibrary &library, const AppFolders &folders);
// Returns once the newest snapshot asked for is on disk (when quitting, and in tests).
void waitForBackgroundWrites();

} // namespace WidgetBridge
} // namespace pondry
