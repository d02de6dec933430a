#pragma once

#include <QPointer>

#include <functional>

class QMenu;
class QTimer;

namespace pondry {

class AlertPresenter;
class AppModel;
class LaunchChecks;
struct AppSettings;
struct ShellServices;

// The two launch installers that plug the later subsystems into the shell once launching is
// done: hot keys, background services, settings panes, the tray menu's extra items, the
// first-run window and the launch checks.
class PhaseThree
{
public:
    using MenuHook = std::function<void(QMenu *menu, AppModel &model)>;

    static constexpr int diskCheckMs = 60 * 60 * 1000;

    PhaseThree(AppModel &model, ShellServices &services, LaunchChecks &checks, AlertPresenter &alerts);
    ~PhaseThree();

    // Run first: hot keys, the settings observer, screenshot watching, the example script,
    // the keyboard, screenshots and actions panes, and the tray menu's hooks.
    void installHooks();
    // Run second: watched folders, the device link, account names, the
    // other panes, the Help items, the first-run window and the launch checks.
    void startAtLaunch();

    void settingsChanged(const AppSettings &oldValue, const AppSettings &newValue);

    // The tray menu's hooks.
    void addCaptureItems(QMenu *menu, AppModel &model);
    void addExtraItems(QMenu *menu, AppModel &model);
    void addHelpItems(QMenu *menu, AppModel &model);
    // Adds the Help items at the end of the extra items; does nothing until startAtLaunch.
    MenuHook helpItemsHook;

    QTimer *diskCheckTimer() const { return m_diskTimer; }

private:
    void refreshAccountNames(int next);

    AppModel &m_model;
    ShellServices &m_services;
    LaunchChecks &m_checks;
    AlertPresenter &m_alerts;
    QPointer<QTimer> m_diskTimer;
};

} // namespace pondry
