#pragma once

namespace pondry {

class AlertPresenter;

// Updates come from the distribution's packages: this build carries no update address, so
// there is never an updater and asking for a check says so.
namespace SoftwareUpdate {

bool hasUpdater();
void checkForUpdates(AlertPresenter &alerts);
// The same with the program's alerts.
void checkForUpdates();

} // namespace SoftwareUpdate
} // namespace pondry
