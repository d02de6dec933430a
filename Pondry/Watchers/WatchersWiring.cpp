#include "Watchers/WatchersWiring.h"

#include "Common/AlertPresenter.h"
#include "Common/AppModel.h"
#include "Common/ShellServices.h"
#include "Watchers/ClipboardHistory.h"
#include "Watchers/ClipboardPane.h"
#include "Watchers/FolderMonitor.h"
#include "Watchers/FolderMonitoringPane.h"
#include "Watchers/ScreenshotController.h"
#include "platform/SystemApplicationCatalog.h"

#include <QCoreApplication>

namespace pondry::WatchersWiring {

void install(ShellServices &services, AppModel &model)
{
    QCoreApplication *app = QCoreApplication::instance();
    auto *history = new ClipboardHistory(model, services, {}, app);
    auto *monitor = new FolderMonitor(model, services, {}, app);
    services.clipboardHistory = history;
    services.folderMonitor = monitor;
    services.screenshots = new ScreenshotController(model, services, AlertPresenter::shared(), {}, app);
    services.panes.append({SettingsSection::clipboard, [&model, history] {
                               return new ClipboardPane(model, *history, &SystemApplicationCatalog::shared());
                           }});
    services.panes.append({SettingsSection::monitoring,
                           [monitor] { return new FolderMonitoringPane(*monitor, AlertPresenter::shared()); }});
    QObject::connect(app, &QCoreApplication::aboutToQuit, history, [history, monitor] {
        history->flush();
        monitor->flush();
    });
}

} // namespace pondry::WatchersWiring
