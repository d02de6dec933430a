#pragma once

namespace pondry {

class AlertPresenter;
class AppModel;
class ApplicationCatalog;
class Desktop;
struct ShellServices;

// What the settings window and its panes work with. The shell services are read when they are
// used, so subsystems wired after the window was made are found.
struct SettingsEnvironment
{
    AppModel *model = nullptr;
    // Hot keys (paused while a shortcut is recorded), the share services, the other windows.
    ShellServices *services = nullptr;
    AlertPresenter *alerts = nullptr;
    // Shows folders in the file manager.
    Desktop *desktop = nullptr;
    // The applications the ignored-apps list can name.
    ApplicationCatalog *applications = nullptr;
};

} // namespace pondry
