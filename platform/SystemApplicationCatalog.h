#pragma once

#include "platform/ApplicationCatalog.h"

#include <QStringList>

namespace pondry {

// Installed desktop entries (their Name and StartupWMClass) from the XDG data folders, and the
// WM_CLASS of the windows the window manager lists (_NET_CLIENT_LIST).
class SystemApplicationCatalog : public ApplicationCatalog
{
public:
    // Folders holding desktop entries; the XDG applications folders when empty.
    explicit SystemApplicationCatalog(QStringList folders = {});

    static SystemApplicationCatalog &shared();

    QList<ApplicationInfo> applications() override;

    // The desktop entries alone, for a folder list.
    static QList<ApplicationInfo> desktopEntries(const QStringList &folders);
    // The running windows' classes; empty without an X server.
    static QList<ApplicationInfo> runningWindows();
    // The WM_CLASS instance and class names of the active window (_NET_ACTIVE_WINDOW); empty
    // without an X server or an active window. One round trip each: cheap enough per copy.
    static QStringList activeWindowClass();

private:
    QStringList m_folders;
};

} // namespace pondry
