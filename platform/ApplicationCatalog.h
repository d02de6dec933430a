#pragma once

#include <QList>
#include <QString>

namespace pondry {

// An application as the ignored-apps list knows it: its X11 window class (what the drag
// monitor reads off the window in front) and the name people know it by.
struct ApplicationInfo
{
    QString windowClass;
    QString name;

    friend bool operator==(const ApplicationInfo &, const ApplicationInfo &) = default;
};

// The applications a user can pick from: the windows open now and the installed desktop
// entries that name their window class.
class ApplicationCatalog
{
public:
    virtual ~ApplicationCatalog() = default;
    // Sorted by name, one entry per window class. Reads the disk and the X server: call it off
    // the GUI thread.
    virtual QList<ApplicationInfo> applications() = 0;
};

} // namespace pondry
