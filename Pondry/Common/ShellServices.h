#pragma once

#include "Common/SettingsPaneRegistry.h"

#include <QList>
#include <QPair>
#include <QString>

#include <functional>

class QMenu;

namespace pondry {

class AppModel;
class ClipboardHistoryInterface;
class DeviceSyncInterface;
class DragMonitorInterface;
class FolderMonitorInterface;
class HotKeyCenterInterface;
class KeyboardActionPerformerInterface;
class NotchTargetInterface;
class PasteboardImportInterface;
class ScreenshotControllerInterface;
class ServiceRegistryInterface;
class ShelfCoordinatorInterface;

// The subsystems the shell hands work to. Each is wired in by the program when it exists; a
// null entry means the subsystem is not part of this build yet, and the shell then does
// nothing where it would have called it.
struct ShellServices
{
    ShelfCoordinatorInterface *coordinator = nullptr;
    PasteboardImportInterface *pasteboardImport = nullptr;
    DragMonitorInterface *dragMonitor = nullptr;
    NotchTargetInterface *notch = nullptr;
    HotKeyCenterInterface *hotKeys = nullptr;
    KeyboardActionPerformerInterface *keyboardActions = nullptr;
    ClipboardHistoryInterface *clipboardHistory = nullptr;
    FolderMonitorInterface *folderMonitor = nullptr;
    ScreenshotControllerInterface *screenshots = nullptr;
    DeviceSyncInterface *deviceSync = nullptr;
    ServiceRegistryInterface *serviceRegistry = nullptr;
    // Creates the custom-scripts folder with its example script when it does not exist.
    std::function<void()> installExampleScript;
    // Settings panes of other subsystems: registered at launch, the keyboard, screenshots and
    // actions panes by the first installer, the others by the second.
    QList<QPair<SettingsSection, SettingsPaneRegistry::Builder>> panes;

    // The shell's own windows and tray, wired by the program to the window presenter and the
    // tray item; empty in tests that do not care.
    // Opens or brings back one of the single windows: "settings", "quickstart", "whatsnew",
    // "history", "about", "screenshot-setup".
    std::function<void(const QString &identifier)> presentWindow;
    // Shows or hides the tray item, creating its controller on first use.
    std::function<void(bool visible)> setStatusItemVisible;
    // Installs the tray menu's two hooks (captures after "Recent Uploads", extras after
    // "Settings…").
    using MenuHook = std::function<void(QMenu *menu, AppModel &model)>;
    std::function<void(MenuHook capture, MenuHook extra)> installMenuHooks;
    // The feedback mail with the diagnostics archive.
    std::function<void()> sendFeedback;
    // The system beep; tests count it.
    std::function<void()> beep;

    static ShellServices &shared();

    // Why a request for shelves fails while no coordinator is wired.
    static QString noShelvesMessage();
};

} // namespace pondry
