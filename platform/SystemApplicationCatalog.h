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

private:
    QStringList m_folders;
};

} // namespace pondry
