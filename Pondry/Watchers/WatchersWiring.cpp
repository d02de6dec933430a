/*
 * Builds the long-lived watcher objects, publishes them in the shell's services and supplies
 * factories for their widgets. No widget is made here: each stored lambda creates a new one when
 * called, working on the same shared objects. The application object must already exist, and the
 * model and services must outlive the lambdas that refer to them.
 */
#include "Watchers/WatchersWiring.h"

#include "Common/AlertPresenter.h"
#include "Common/AppModel.h"
#include "Common/ShellServices.h"
#include "Watchers/ClipboardHistory.h"
#include "Watchers/ClipboardPane.h"
#include "Watchers/FolderMonitor.h"
#include "Watchers/FolderMonitoringPane.h"
#include "Watchers/ScreenshotController.h"
#include "Watchers/ScreenshotMonitoringSetup.h"
#include "Watchers/ScreenshotsPane.h"
#include "platform/SystemApplicationCatalog.h"

#include <QCoreApplication>

namespace pondry::WatchersWiring {

std::function<QWidget *()> install(ShellServices &services, AppModel &model)
{
    QCoreApplication *app = QCoreApplication::instance();
    auto *history = new ClipboardHistory(model, services, {}, app);
    auto *monitor = new FolderMonitor(model, services, {}, app);
    services.clipboardHistory = history;
    services.folderMonitor = monitor;
    // By now the services passed in already hold the history and the monitor.
    auto *screenshots = new ScreenshotController(model, services, AlertPresenter::shared(), {}, app);
    services.screenshots = screenshots;
    services.panes.append({SettingsSection::clipboard, [&model, history] {
                               return new ClipboardPane(model, *history, &SystemApplicationCatalog::shared());
                           }});
    services.panes.append({SettingsSection::monitoring,
                           [monitor] { return new FolderMonitoringPane(*monitor, AlertPresenter::shared()); }});
    services.panes.append({SettingsSection::screenshots, [&model, &services, screenshots] {
                               return new ScreenshotsPane(model, *screenshots, services, AlertPresenter::shared());
                           }});
    // The signal comes before the application object destroys its children, so both pointers are
    // still valid here.
    QObject::connect(app, &QCoreApplication::aboutToQuit, history, [history, monitor] {
        history->flush();
        monitor->flush();
    });
    // The pointers are captured by value, because these local variables are gone when the builder
    // runs.
    return [&model, screenshots, monitor] {
        return new ScreenshotMonitoringSetup(model, *screenshots, *monitor, AlertPresenter::shared());
    };
}

} // namespace pondry::WatchersWiring
