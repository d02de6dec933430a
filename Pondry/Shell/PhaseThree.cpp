/*
 * Connects the services to the model, the settings window and the tray menu, in two stages.
 * installHooks() sets up what must react from the beginning: hot keys, the settings observer, the
 * first settings panes and the menu hooks. startAtLaunch() then starts the background services,
 * adds the remaining panes and the help items, presents a first window if one is due, and runs the
 * launch checks. Most services are optional, so they are tested for null where they are used,
 * often only when a menu item is chosen. The hooks capture this object, which therefore has to
 * live as long as they can be called.
 */
#include "Shell/PhaseThree.h"

#include "Common/AlertPresenter.h"
#include "Common/AppModel.h"
#include "Common/ClipboardHistoryInterface.h"
#include "Common/ClosureMenuItem.h"
#include "Common/DeviceSyncInterface.h"
#include "Common/FolderMonitorInterface.h"
#include "Common/HotKeyCenterInterface.h"
#include "Common/KeyboardActionPerformerInterface.h"
#include "Shell/LaunchChecks.h"
#include "Common/ScreenshotControllerInterface.h"
#include "Sharing/ServiceRegistryInterface.h"
#include "Common/ShelfCoordinatorInterface.h"
#include "Common/ShellServices.h"
#include "Shell/SoftwareUpdate.h"
#include "Common/SymbolIcon.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QTimer>

#include <array>

namespace pondry {

namespace {

// A command item of the tray menu: it runs its handler when chosen.
QAction *addCommand(QMenu *menu, const char *symbol, const QString &title, ClosureMenuItem::Handler handler)
{
    // The menu is the item's parent, so the item is deleted along with it.
    auto *item = new ClosureMenuItem(title, std::move(handler), {}, menu);
    if (symbol)
        SymbolIcon::apply(item, QString::fromLatin1(symbol));
    menu->addAction(item);
    return item;
}

const std::array<SettingsSection, 3> firstPanes{SettingsSection::keyboard, SettingsSection::screenshots,
                                                SettingsSection::actions};
const std::array<SettingsSection, 4> laterPanes{SettingsSection::services, SettingsSection::monitoring,
                                                SettingsSection::devices, SettingsSection::clipboard};
const std::array<const char *, 3> accountServices{"dropbox", "gdrive", "onedrive"};

} // namespace

PhaseThree::PhaseThree(AppModel &model, ShellServices &services, LaunchChecks &checks, AlertPresenter &alerts)
    : m_model(model)
    , m_services(services)
    , m_checks(checks)
    , m_alerts(alerts)
{
}

PhaseThree::~PhaseThree()
{
    // The timer's parent is the application, so it would outlive this object and go on calling
    // into it.
    delete m_diskTimer;
}

void PhaseThree::installHooks()
{
    if (HotKeyCenterInterface *hotKeys = m_services.hotKeys) {
        // The performer is looked up at each key press, not now, so it may be set after the hooks
        // are installed.
        hotKeys->setOnTrigger([this](KeyboardAction action) {
            if (m_services.keyboardActions)
                m_services.keyboardActions->perform(action);
        });
        hotKeys->registerShortcuts(m_model.settings().shortcuts);
    }
    // Shortcuts and screenshot monitoring are applied once here; later changes reach them through
    // this observer.
    m_model.addSettingsObserver(
        [this](const AppSettings &oldValue, const AppSettings &newValue) { settingsChanged(oldValue, newValue); });
    if (m_services.screenshots)
        m_services.screenshots->updateMonitoring();
    if (m_services.installExampleScript)
        m_services.installExampleScript();
    // The outer loop sets the order: panes are registered as firstPanes lists them, however
    // m_services.panes is sorted. A section without a builder is passed over.
    for (SettingsSection section : firstPanes) {
        for (const auto &[paneSection, builder] : m_services.panes) {
            if (paneSection == section)
                SettingsPaneRegistry::shared().setBuilder(section, builder);
        }
    }
    if (m_services.installMenuHooks) {
        m_services.installMenuHooks([this](QMenu *menu, AppModel &model) { addCaptureItems(menu, model); },
                                    [this](QMenu *menu, AppModel &model) { addExtraItems(menu, model); });
    }
}

void PhaseThree::startAtLaunch()
{
    if (m_services.folderMonitor)
        m_services.folderMonitor->restart();

    if (m_services.deviceSync)
        m_services.deviceSync->configure();
    refreshAccountNames(0);

    for (SettingsSection section : laterPanes) {
        for (const auto &[paneSection, builder] : m_services.panes) {
            if (paneSection == section)
                SettingsPaneRegistry::shared().setBuilder(section, builder);
        }
    }

    // Set only at this stage, so a tray menu built earlier has no help items from here.
    helpItemsHook = [this](QMenu *menu, AppModel &model) { addHelpItems(menu, model); };

    if (m_services.presentWindow) {
        const AppSettings &settings = m_model.settings();
        // At most one window opens. A new user gets the quick start even though the last seen
        // version differs as well; everyone else gets the release notes when the two versions are
        // unequal, which includes going back to an older one.
        if (!settings.hasSeenQuickStart)
            m_services.presentWindow(QStringLiteral("quickstart"));
        else if (settings.lastSeenVersion != m_model.version())
            m_services.presentWindow(QStringLiteral("whatsnew"));
    }

    // No updater to create: this build has no update address.
    m_checks.checkForOtherCopy();
    m_checks.checkFreeSpace();

    m_diskTimer = new QTimer(QCoreApplication::instance());
    m_diskTimer->setInterval(diskCheckMs);
    // The timer is also the context object, so deleting it in the destructor ends the connection.
    QObject::connect(m_diskTimer, &QTimer::timeout, m_diskTimer, [this] { m_checks.checkFreeSpace(); });
    m_diskTimer->start();
}

void PhaseThree::refreshAccountNames(int next)
{
    // One provider at a time, in a fixed order.
    if (!m_services.serviceRegistry || next >= int(accountServices.size()))
        return;
    m_services.serviceRegistry->fetchAccountName(QString::fromLatin1(accountServices[next]),
                                                 [this, next] { refreshAccountNames(next + 1); });
}

void PhaseThree::settingsChanged(const AppSettings &oldValue, const AppSettings &newValue)
{
    // The observer hears of every settings change, so old and new values are compared to avoid
    // registering the shortcuts again for an unrelated one.
    if (oldValue.shortcuts != newValue.shortcuts && m_services.hotKeys)
        m_services.hotKeys->registerShortcuts(newValue.shortcuts);
    if (oldValue.screenshotMonitoring != newValue.screenshotMonitoring && m_services.screenshots)
        m_services.screenshots->updateMonitoring();
}

void PhaseThree::addCaptureItems(QMenu *menu, AppModel &model)
{
    // Both settings must be on; otherwise not even the separator is added.
    const AppSettings &settings = model.settings();
    if (!settings.screenshotsEnabled || !settings.screenshotShowInMenu)
        return;
    struct Capture
    {
        const char *title;
        ScreenshotControllerInterface::Mode mode;
        const char *symbolName;
        KeyboardAction action;
    };
    const std::array<Capture, 3> captures{{
        {"Capture Part of the Screen…", ScreenshotControllerInterface::Mode::area, "rectangle.dashed",
         KeyboardAction::captureArea},
        {"Capture Window…", ScreenshotControllerInterface::Mode::window, "macwindow", KeyboardAction::captureWindow},
        {"Capture the Whole Screen", ScreenshotControllerInterface::Mode::screen, "display",
         KeyboardAction::captureScreen},
    }};
    menu->addSeparator();
    // Qt menus do not show the tooltips of their actions by default, and the shortcut set below
    // appears only there.
    menu->setToolTipsVisible(true);
    for (const Capture &capture : captures) {
        // The mode is copied into the handler because the captures array is gone by the time the
        // item is chosen. Titles are read as UTF-8 for the sake of their ellipsis.
        QAction *item = addCommand(menu, capture.symbolName, QString::fromUtf8(capture.title),
                                   [this, mode = capture.mode] {
                                       if (m_services.screenshots)
                                           m_services.screenshots->capture(mode);
                                   });
        // An action with no shortcut in the settings keeps its default tooltip.
        const auto combo = settings.shortcuts.constFind(capture.action.rawValue());
        if (combo != settings.shortcuts.constEnd())
            item->setToolTip(combo->displayString());
    }
}

void PhaseThree::addExtraItems(QMenu *menu, AppModel &model)
{
    menu->addSeparator();
    QAction *arrange = addCommand(menu, "square.grid.2x2", QStringLiteral("Arrange Shelves"), [this] {
        if (m_services.coordinator)
            m_services.coordinator->arrangeShelves();
    });
    // Decided while the menu is being built, from the shelves open at that moment.
    arrange->setEnabled(!model.library().open.isEmpty());
    if (helpItemsHook)
        helpItemsHook(menu, model);
}

void PhaseThree::addHelpItems(QMenu *menu, AppModel &model)
{
    menu->addSeparator();
    QAction *clipboard = addCommand(menu, "doc.on.clipboard", QStringLiteral("Clipboard History"), [this] {
        if (m_services.clipboardHistory)
            m_services.clipboardHistory->showHistoryShelf();
    });
    // Enabled only if the history is switched on, its service exists and it holds at least one
    // entry; the order of the tests keeps entryCount() from being called on null.
    clipboard->setEnabled(model.settings().clipboardHistoryEnabled && m_services.clipboardHistory
                          && m_services.clipboardHistory->entryCount() > 0);

    // Setting a submenu on an action does not hand over ownership, so the parent given here is
    // what deletes it with the tray menu.
    auto *help = new QMenu(menu);
    // Makes a handler that opens the window with the given id. Only the pointer is kept until the
    // item is chosen, so the id must be a string literal or live just as long.
    const auto present = [this](const char *id) {
        return [this, id] {
            if (m_services.presentWindow)
                m_services.presentWindow(QString::fromLatin1(id));
        };
    };
    addCommand(help, nullptr, QStringLiteral("Getting Started…"), present("quickstart"));
    addCommand(help, nullptr, QStringLiteral("Release Notes…"), present("whatsnew"));
    addCommand(help, nullptr, QStringLiteral("Feedback…"), [this] {
        if (m_services.sendFeedback)
            m_services.sendFeedback();
    });
    addCommand(help, nullptr, QStringLiteral("Check for Updates…"), [this] { SoftwareUpdate::checkForUpdates(m_alerts); });
    help->addSeparator();
    addCommand(help, nullptr, QStringLiteral("About Pondry…"), present("about"));
    QAction *helpItem = menu->addAction(QStringLiteral("Help"));
    helpItem->setMenu(help);
}

} // namespace pondry
