// The pondry program: one instance per session, in the tray. A later start hands its request
// to the running instance over the session bus and exits.

#include "Common/AlertPresenter.h"
#include "Shell/AppDelegate.h"
#include "Common/AppModel.h"
#include "Common/DesktopScheme.h"
#include "Shell/BusClient.h"
#include "Shell/BusService.h"
#include "Shell/CommandLine.h"
#include "Shell/Feedback.h"
#include "Common/ShellServices.h"
#include "Common/SymbolIcon.h"
#include "Shell/ShortcutsActions.h"
#include "Shell/SingleInstance.h"
#include "Shell/StatusItemController.h"
#include "Shell/TrayHostWatch.h"
#include "Shell/WindowAccessibility.h"
#include "Shell/WindowPresenter.h"
#include "Settings/SettingsWiring.h"
#include "Sharing/ServiceRegistry.h"
#include "DragDrop/DirectSaveReceiver.h"
#include "DragDrop/PasteboardImporter.h"
#include "DragDrop/ShelfDropTarget.h"
#include "Shelves/DropContainerView.h"
#include "Watchers/WatchersWiring.h"
#include "Devices/DevicesWiring.h"
#include "Shelves/ShelfCoordinator.h"
#include "Shelves/ShelfWindowController.h"
#include "platform/CompositorWatch.h"
#include "platform/GlobalButtonMonitor.h"
#include "platform/QtScreenProvider.h"
#include "actions/CustomScript.h"
#include "actions/ProcessRunner.h"
#include "actions/ScriptsFolder.h"
#include "Actions/ActionMenu.h"
#include "Actions/ScriptsPane.h"
#include "Actions/ShelfActions.h"
#include "DragDrop/GroupDropTarget.h"
#include "DragDrop/ItemDragOut.h"
#include "ShelfViews/EntryCollectionView.h"
#include "ShelfViews/QuickLookSource.h"
#include "ShelfViews/QuickLookWindow.h"
#include "ShelfViews/ShelfRootView.h"
#include "ShelfViews/ShelfSymbol.h"
#include "ShelfViews/ThumbnailStore.h"
#include "ShelfViews/UploadHistoryView.h"
#include "Common/PasteboardImportInterface.h"
#include "Triggers/CoordinatorShelves.h"
#include "Triggers/DragMonitor.h"
#include "Triggers/HotKeyCenter.h"
#include "Triggers/KeyboardActionPerformer.h"
#include "Triggers/NotchTarget.h"
#include "Triggers/X11DragSensor.h"
#include "platform/Desktop.h"
#include "storage/TimerScheduler.h"

#include <QApplication>
#include <QIcon>
#include <QClipboard>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QScreen>
#include <QDir>
#include <QMenu>
#include <QPointer>
#include <QSizeF>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <csignal>
#include <memory>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

#ifdef PONDRY_TEST_HOOKS
#include "storage/AppFolders.h"

#include <QFile>

#include <future>
#include <thread>
#endif

using namespace pondry;

namespace {

int signalPipe[2] = {-1, -1};

void onTerminationSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

// A logout or `kill` ends Pondry the same way as Quit, so the stores are written.
void quitOnTerminationSignals(QObject *context)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [notifier] {
        notifier->setEnabled(false);
        char byte = 0;
        [[maybe_unused]] const auto read = ::read(signalPipe[0], &byte, 1);
        QCoreApplication::quit();
    });
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
}

void printResult(const RequestResult &result)
{
    BusClient::report(result);
}

// A start that handed its request over has nothing of its own to write. One that began reading
// the library leaves without waiting for the read, which cannot be stopped.
int handOver(int status, bool readingLibrary)
{
    if (readingLibrary) {
        std::fflush(stdout);
        std::fflush(stderr);
        ::_exit(status);
    }
    return status;
}

#ifdef PONDRY_TEST_HOOKS
// A reader that has opened the library's file with Qt and is still at work: made before the
// application object, it stays until finish() is called.
class LateReader
{
public:
    explicit LateReader(bool run)
    {
        if (!run)
            return;
        std::promise<void> opened;
        std::future<void> isOpen = opened.get_future();
        m_thread = std::thread([this, &opened] {
            QFile file(QDir(AppFolders::dataRoot()).filePath(QStringLiteral("shelves.json")));
            file.open(QIODevice::ReadOnly);
            opened.set_value();
            m_done.get_future().wait();
        });
        isOpen.wait();
    }
    void finish()
    {
        if (!m_thread.joinable())
            return;
        m_done.set_value();
        m_thread.join();
    }
    ~LateReader() { finish(); }

private:
    std::thread m_thread;
    std::promise<void> m_done;
};
#endif

} // namespace

int main(int argc, char **argv)
{
    // Qt takes the first thread that asks for its thread data for the main thread: the library
    // read below runs on a thread of its own and must not be first.
    QThread::currentThread();
    QList<QByteArray> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QByteArray(argv[i]));
    if (arguments == QList<QByteArray>{"--version"}) {
        std::puts("pondry " PONDRY_VERSION);
        return 0;
    }
    const LaunchRequest request = CommandLine::parse(arguments, QDir::currentPath());
    if (request.kind == LaunchRequest::Kind::help) {
        std::fputs(qUtf8Printable(CommandLine::helpText()), stdout);
        return 0;
    }
    if (request.kind == LaunchRequest::Kind::invalid) {
        std::fprintf(stderr, "pondry: %s\nTry \"pondry --help\".\n", qUtf8Printable(request.error));
        return 2;
    }

    // Pondry's global input and window handling are X11's (Xorg or XWayland).
    bool noDisplay = false;
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        // Programs started for the user (file openers, mail) choose their own platform.
        Desktop::noteOwnVariable(QStringLiteral("QT_QPA_PLATFORM"));
        if (qEnvironmentVariableIsEmpty("DISPLAY")) {
            // Enough to hand a request to a running Pondry, which is all this start can do.
            noDisplay = true;
            qputenv("QT_QPA_PLATFORM", "offscreen");
        } else {
            qputenv("QT_QPA_PLATFORM", "xcb");
        }
    }

    // A plain start most likely runs the program, which needs the library first of all: it is
    // read while the application object is made.
    const bool readingLibrary = request.kind == LaunchRequest::Kind::launch && !noDisplay;
    if (readingLibrary)
        AppModel::startReadingLibrary();
#ifdef PONDRY_TEST_HOOKS
    // Tests make certain that another thread uses Qt while the application object is made.
    LateReader lateReader(readingLibrary && qEnvironmentVariableIsSet("PONDRY_TEST_LATE_APPLICATION"));
#endif

    QApplication app(argc, argv);
#ifdef PONDRY_TEST_HOOKS
    lateReader.finish();
#endif
    QApplication::setApplicationName(QStringLiteral("Pondry"));
    QApplication::setOrganizationName(QStringLiteral("Pondry"));
    QApplication::setApplicationVersion(QStringLiteral(PONDRY_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("org.pondry.Pondry"));
    // Before any theme lookup: Qt gives a theme its fallback when it first loads it, so a lookup
    // made earlier (the window icon's) would leave every symbol without the theme that draws it.
    SymbolIcon::ensureFallbackTheme();
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("pondry"), QIcon(QStringLiteral(":/pondry/pondry.svg"))));
    QApplication::setQuitOnLastWindowClosed(false);
    WindowAccessibility::install();
    DesktopScheme::install();

    QDBusConnection bus = QDBusConnection::sessionBus();
    const bool haveBus = bus.isConnected();
    if (haveBus) {
        if (const auto owner = SingleInstance::currentOwner(bus)) {
            // A plain start of a different Pondry program goes on, so that the launch check can
            // say that two copies run; everything else goes to the running one.
            const bool otherProgram = !owner->executable.isEmpty() && owner->executable != SingleInstance::ownExecutable();
            if (request.kind != LaunchRequest::Kind::launch || !otherProgram)
                return handOver(BusClient::report(BusClient::send(bus, request)), readingLibrary);
        } else if (request.kind != LaunchRequest::Kind::launch && request.kind != LaunchRequest::Kind::quit) {
            // The caller waits for an answer, not for the tray program to end: start that as a
            // process of its own and hand the request over as any later start does.
            if (noDisplay) {
                std::fprintf(stderr, "pondry: Pondry is not running and needs an X11 display (Xorg or XWayland) to start, and DISPLAY is not set\n");
                return 1;
            }
            const QString error = SingleInstance::startDetached(bus, SingleInstance::ownExecutable());
            if (!error.isEmpty()) {
                std::fprintf(stderr, "pondry: %s\n", qUtf8Printable(error));
                return 1;
            }
            return BusClient::report(BusClient::send(bus, request));
        }
    } else if (request.kind == LaunchRequest::Kind::quit) {
        // Whether a Pondry runs cannot even be looked up: the quit was not done.
        std::fprintf(stderr, "pondry: no session bus, so no running Pondry can be reached to quit it\n");
        return 1;
    } else {
        std::fprintf(stderr, "pondry: no session bus: other programs and later starts cannot reach Pondry\n");
    }

    if (request.kind == LaunchRequest::Kind::quit) {
        // What was asked for holds: no Pondry runs here. Said all the same, as the one the user
        // means may run on another bus (under Xvfb, in another session).
        std::fprintf(stderr, "pondry: no running Pondry was found on this session's bus; nothing to quit\n");
        return 0;
    }
    if (noDisplay) {
        std::fprintf(stderr, "pondry: Pondry needs an X11 display (Xorg or XWayland), and DISPLAY is not set\n");
        return 1;
    }

    ShellServices &services = ShellServices::shared();
    services.beep = [] { QApplication::beep(); };
    services.presentWindow = [](const QString &id) {
        WindowPresenter &windows = WindowPresenter::shared();
        if (id == WindowPresenter::settingsId)
            windows.presentSettings();
        else if (id == WindowPresenter::quickStartId)
            windows.presentQuickStart();
        else if (id == WindowPresenter::whatsNewId)
            windows.presentWhatsNew();
        else if (id == WindowPresenter::historyId)
            windows.presentHistory();
        else if (id == WindowPresenter::aboutId)
            windows.presentAbout();
        else if (id == WindowPresenter::screenshotSetupId)
            windows.presentScreenshotSetup();
    };

    AppModel &model = AppModel::shared();

    ServiceRegistry::Environment sharing;
    sharing.dataFolder = model.folders().root();
    sharing.settings = [&model] { return model.settings(); };
    sharing.setSettings = [&model](const AppSettings &settings) { model.setSettings(settings); };
    ServiceRegistry serviceRegistry(sharing);
    services.serviceRegistry = &serviceRegistry;
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &serviceRegistry, [&serviceRegistry] { serviceRegistry.flush(); });

    PasteboardImporter pasteboardImport;
    services.pasteboardImport = &pasteboardImport;
    X11DragSensor dragSensor;
    DropContainerView::dropHandlerFactory = [&dragSensor](ShelfWindowController &controller, QWidget &view) {
        ShelfDropTarget::Environment drops;
        drops.scheduler = controller.scheduler();
        drops.size = [&view] { return QSizeF(view.size()); };
        drops.sourceApplication = [&dragSensor] { return dragSensor.dragSourceApplication(); };
        drops.promises = &DirectSaveReceiver::promisesOf;
        drops.buttonsHeld = [] { return GlobalButtonMonitor::buttonsHeld().value_or(true); };
        QPointer<ShelfWindowController> window(&controller);
        drops.expand = [window] {
            if (window)
                window->expand();
        };
        return std::make_unique<ShelfDropTarget>(*controller.viewModel(), drops);
    };

    QtScreenProvider screens;
    ShelfCoordinator::Environment shelves;
    shelves.screens = &screens;
    shelves.alerts = &AlertPresenter::shared();
    shelves.beep = services.beep;
    shelves.makeWindow = [](const QUuid &id, ShelfCoordinator &coordinator) {
        ShelfWindowController::Environment window;
        window.compositing = CompositorWatch::shared().isCompositing();
        return std::make_unique<ShelfWindowController>(id, coordinator, window);
    };
    DropContainerView::contentBuilder = [](ShelfViewModel &vm, QWidget *parent) -> QWidget * {
        return new ShelfRootView(vm, parent);
    };
    // The keys held as the drag begins decide what it offers; the press was a moment before.
    EntryCollectionView::dragOutHandler = [](ShelfViewModel &vm, const QList<ShelfItem> &items, QWidget *source,
                                             QPoint) {
        ItemDragOut::start(vm, items, source, QGuiApplication::queryKeyboardModifiers());
    };
    EntryCollectionView::groupDropHandlerFactory = [](ShelfViewModel &vm, GroupDropHandler::Callbacks callbacks) {
        return std::unique_ptr<GroupDropHandler>(std::make_unique<GroupDropTarget>(vm, vm.scheduler(), std::move(callbacks)));
    };
    ItemDragOut::imageProvider = [](const ShelfItem &item, int size) {
        return ThumbnailStore::shared().thumbnail(item.url.toLocalFile(), size);
    };
    ShelfCoordinator coordinator(model, shelves);
    services.coordinator = &coordinator;
    WindowPresenter::shared().setContentBuilder(WindowPresenter::screenshotSetupId,
                                                WatchersWiring::install(services, model));
    DevicesWiring::install(services, model);
    WindowPresenter::shared().setContentBuilder(
        WindowPresenter::settingsId,
        SettingsWiring::install(services, model, [&model] { return new ScriptsPane(model); }, &serviceRegistry));
    WindowPresenter::shared().setContentBuilder(WindowPresenter::historyId,
                                                [&model] { return new UploadHistoryView(model); });
    StatusItemController::confirmDeleteHook = &UploadHistoryView::confirmDelete;
    // Owned here rather than by the application object, so that its menu goes before the
    // application does.
    TrayHostWatch trayHosts;
    std::unique_ptr<StatusItemController> tray;
    services.setStatusItemVisible = [&model, &tray, &trayHosts](bool visible) {
        if (!tray) {
            tray = std::make_unique<StatusItemController>(model);
            tray->waitForHost(&trayHosts);
        }
        tray->setVisible(visible);
    };
    services.installMenuHooks = [](ShellServices::MenuHook capture, ShellServices::MenuHook extra) {
        StatusItemController::captureItemsHook = std::move(capture);
        StatusItemController::extraItemsHook = std::move(extra);
    };
    services.sendFeedback = [] { Feedback::send(); };
    services.installExampleScript = [] {
        const QString error = ScriptsFolder::installExampleIfNeeded();
        if (!error.isEmpty())
            std::fprintf(stderr, "Pondry: the example script could not be written: %s\n", qUtf8Printable(error));
    };

    QElapsedTimer clock;
    clock.start();
    DragMonitor::Environment dragEnvironment;
    dragEnvironment.sensor = &dragSensor;
    dragEnvironment.openShelf = [&coordinator](const QPoint &at) { return coordinator.newShelf({}, at); };
    dragEnvironment.dockAndExpand = [&coordinator](const QUuid &id, DockEdge edge) {
        if (ShelfWindow *window = coordinator.controller(id)) {
            window->dock(edge);
            window->expand();
        }
    };
    dragEnvironment.screens = [] {
        QList<QRect> frames;
        for (const QScreen *screen : QGuiApplication::screens())
            frames.append(screen->geometry());
        return frames;
    };
    dragEnvironment.now = [&clock] { return double(clock.nsecsElapsed()) / 1e9; };
    DragMonitor dragMonitor(model, dragEnvironment);
    services.dragMonitor = &dragMonitor;
    // A display change mid-press is left alone; otherwise the press state starts afresh.
    QObject::connect(&app, &QGuiApplication::screenAdded, &dragMonitor, [&dragMonitor] { dragMonitor.restart(); });
    QObject::connect(&app, &QGuiApplication::screenRemoved, &dragMonitor, [&dragMonitor] { dragMonitor.restart(); });
    // No screen here reports a notch, so the zone stays hidden; the drop path is there for one that does.
    NotchTarget::Environment notchEnvironment;
    notchEnvironment.model = &model;
    notchEnvironment.screenProvider = &screens;
    notchEnvironment.scheduler = std::make_shared<TimerScheduler>(&app);
    notchEnvironment.compositing = CompositorWatch::shared().isCompositing();
    notchEnvironment.openShelf = [&coordinator](const QList<ShelfItem> &items, const QPoint &at) {
        coordinator.newShelf(items, at);
    };
    NotchTarget notch(notchEnvironment);
    services.notch = &notch;

    HotKeyCenter hotKeys;
    services.hotKeys = &hotKeys;
    CoordinatorShelves keyboardShelves(coordinator, nullptr);
    KeyboardActionPerformer::Environment keyboardEnvironment;
    keyboardEnvironment.shelves = &keyboardShelves;
    keyboardEnvironment.pasteIntoNewShelf = [&services, &model] { ShortcutsActions::pasteIntoNewShelfLater(services, model); };
    keyboardEnvironment.screenshots = [&services] { return services.screenshots; };
    KeyboardActionPerformer keyboardActions(keyboardEnvironment);
    services.keyboardActions = &keyboardActions;

    ShelfActions shelfActions;
    ShelfActionsInterface::setShared(&shelfActions);
    // Shelf menus show the symbols the shelf draws, also on a desktop without an icon theme.
    ShelfWindowController::contextMenuBuilder = [](ShelfViewModel &vm, const QList<ShelfItem> &items, QWidget *parent) {
        return ShelfSymbol::drawIcons(ActionMenu::contextMenu(vm, items, parent));
    };
    ShelfWindowController::previewPresenter = [](const QList<QUrl> &urls, int index, QWidget *shelf) {
        QuickLookSource::shared().show(urls, shelf, index);
    };
    CustomScript::userEnvironment = &Desktop::userEnvironment;
    // Scripts have no cancelling of their own; they end with the program.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [] { ProcessRunner::endAll(); });
    AppDelegate delegate(model, services, AlertPresenter::shared());
    // The no-tray notice waits for the launch's questions rather than opening over them.
    trayHosts.tell = [&delegate](const Alert &notice, std::function<bool()> stillTrue) {
        delegate.showInTurn(notice, {}, std::move(stillTrue));
    };
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate, &AppDelegate::willTerminate);
    quitOnTerminationSignals(&app);

    BusService busService([&delegate](const LaunchRequest &r, bool trusted,
                                      std::function<void(const RequestResult &)> done) {
        delegate.handle(r, trusted, std::move(done));
    });
    if (haveBus && busService.exportOn(bus) && !SingleInstance::claim(bus)) {
        // Another start won the race since we looked: hand over after all, unless it is a
        // different Pondry program, which the launch check reports.
        if (const auto owner = SingleInstance::currentOwner(bus)) {
            const bool otherProgram = !owner->executable.isEmpty() && owner->executable != SingleInstance::ownExecutable();
            if (request.kind != LaunchRequest::Kind::launch || !otherProgram)
                return handOver(BusClient::report(BusClient::send(bus, request)), readingLibrary);
        }
    }

    QTimer::singleShot(0, &delegate, [&delegate, request] {
        delegate.finishLaunching();
        if (request.kind != LaunchRequest::Kind::launch)
            delegate.handle(request, true, printResult);
    });
    return app.exec();
}
