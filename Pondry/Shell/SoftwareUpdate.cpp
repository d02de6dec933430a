/*
 * Answers a request to check for updates with a fixed notice, contacting no server, and reports to
 * callers that there is no updater.
 */
#include "Shell/SoftwareUpdate.h"

#include "Common/AlertPresenter.h"

namespace pondry::SoftwareUpdate {

bool hasUpdater()
{
    return false;
}

void checkForUpdates(AlertPresenter &alerts)
{
    alerts.show({QStringLiteral("Couldn't check for updates"), QStringLiteral("This build has no update address."),
                 {QStringLiteral("OK")}, Alert::Style::informational},
                {});
}

void checkForUpdates()
{
    checkForUpdates(AlertPresenter::shared());
}

} // namespace pondry::SoftwareUpdate
