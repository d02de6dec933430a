/*
 * Runs the program from launch to quit and carries out requests from outside. finishLaunching()
 * connects the model's signals and settings observer first, then marks the program launched,
 * queues its notices and carries out the requests that handle() had put aside. From then on,
 * handle() passes requests straight to dispatch(), which answers through the caller's callback, at
 * once or when the work is done. Launch notices share one queue and appear one at a time, while
 * save failures go to the alert presenter directly. Many callbacks hold a QPointer to the
 * delegate, because they can run after it is gone.
 */
#include "Shell/AppDelegate.h"

#include "Common/AlertPresenter.h"
#include "Common/AppModel.h"
#include "Common/DiagnosticLog.h"
#include "Common/DragMonitorInterface.h"
#include "Shell/LaunchChecks.h"
#include "Shell/LoginItem.h"
#include "Shell/MainMenu.h"
#include "Common/NotchTargetInterface.h"
#include "Common/WindowLayering.h"
#include "Shell/PhaseThree.h"
#include "Shell/ServicesProvider.h"
#include "Common/ShelfCoordinatorInterface.h"
#include "Common/ShellServices.h"
#include "Shell/ShortcutsActions.h"
#include "Shell/SingleInstance.h"
#include "Shell/TaskbarPresence.h"
#include "Shell/UrlRouter.h"
#include "Common/WidgetBridge.h"

#include "Common/IncomingFiles.h"

#include <QApplication>
#include <QFileDialog>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSysInfo>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace pondry {

// The initialisers run in the order the header declares the members, not in the order written
// here. m_checks must stay declared before m_phaseThree, whose constructor gets a reference to it;
// destruction then runs the other way round, so the user goes before what it refers to.
AppDelegate::AppDelegate(AppModel &model, ShellServices &services, AlertPresenter &alerts, QObject *parent)
    : QObject(parent)
    , setShowInTaskbar([](bool shown) { TaskbarPresence::shared().setShown(shown); })
    , setLoginItem([](bool enabled) { return LoginItem::setEnabled(enabled, SingleInstance::ownExecutable()); })
    , computerName([] { return QSysInfo::machineHostName(); })
    , quit([] { QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit); })
    , m_model(model)
    , m_services(services)
    , m_alerts(alerts)
    , m_router(std::make_unique<UrlRouter>(model, services))
    , m_servicesProvider(std::make_unique<ServicesProvider>(model, services))
    , m_actions(std::make_unique<ShortcutsActions>(model, services, alerts))
    , m_checks(std::make_unique<LaunchChecks>(model, services, alerts))
    , m_phaseThree(std::make_unique<PhaseThree>(model, services, *m_checks, alerts))
{
    m_mainMenu = new MainMenu(
        [this] {
            if (m_services.presentWindow)
                m_services.presentWindow(QStringLiteral("settings"));
        },
        this);
}

// Defined here because the header only forward-declares the classes held by unique_ptr, and
// deleting them needs their full definitions.
AppDelegate::~AppDelegate() = default;

// Call once, on the GUI thread: a second call would connect the signals and add the settings
// observer again. Order matters throughout, as the notes below tell.
void AppDelegate::finishLaunching()
{
    const AppSettings &settings = m_model.settings();
    if (setShowInTaskbar)
        setShowInTaskbar(settings.showInDock);

    m_mainMenu->install();
    (new WindowLayering(this))->install();

    // A store that cannot save loses the session's work at quit unless the user acts.
    // Shown without waiting for an answer: a save fails inside whatever request changed the
    // data, and that request (and the ones after it) must still be answered. One notice a file
    // at a time: every later change tries again and would pile up the same notice.
    connect(&m_model, &AppModel::saveFailed, this, [this](const QString &fileName, const QString &reason) {
        // The %1 in the advice is left open on purpose: tellNotSaved() fills in the data folder.
        // The quoted file name also serves as the key that keeps a second notice for the same file
        // away.
        tellNotSaved(QStringLiteral("“%1”").arg(fileName), reason,
                     QStringLiteral("Your changes are kept while Pondry runs, and it tries again with every change. "
                                    "Make room on the disk or make the data folder writable (%1) so that they are "
                                    "not lost when Pondry quits."),
                     true);
    });
    // What the user pasted, dropped or copied that could not be written is told the same way.
    connect(&m_model, &AppModel::contentNotSaved, this,
            [this](const QString &what, const QString &reason, AppModel::NotSaved outcome, qint64 keptLimit) {
                // The outcome decides both the advice and whether the failure counts as
                // background. Only keptForLater does, so its repeats are held back while a notice
                // for the same content shows; the other two are told each time.
                switch (outcome) {
                case AppModel::NotSaved::keptForLater:
                    // Only as many as are really held are promised.
                    return tellNotSaved(
                        what, reason,
                        QStringLiteral("Pondry keeps up to your last ") + QString::number(keptLimit)
                            + QStringLiteral(" copies while it runs and saves them once there is room. Make room on "
                                             "the disk or make the data folder writable (%1) so that they are not "
                                             "lost when Pondry quits."),
                        true);
                case AppModel::NotSaved::nothingAdded:
                    return tellNotSaved(what, reason,
                                        QStringLiteral("Nothing was put on a shelf. Make room on the disk or make the "
                                                       "data folder writable (%1), then try again."),
                                        false);
                case AppModel::NotSaved::restAdded:
                    return tellNotSaved(what, reason,
                                        QStringLiteral("The rest was put on the shelf. Make room on the disk or make "
                                                       "the data folder writable (%1), then try again."),
                                        false);
                }
            });
    connect(&m_model, &AppModel::copiesGivenUp, this, [this](qint64 count, qint64 limit) {
        // Goes straight to the presenter, not through the launch queue. With count 1 the singular
        // sentence is used; with count 3 and limit 20 the title says 3 copies and the text speaks
        // of the last 20.
        m_alerts.show({count == 1 ? QStringLiteral("Pondry gave up 1 copy it could not save.")
                                  : QStringLiteral("Pondry gave up %1 copies it could not save.").arg(count),
                       QStringLiteral("While the disk was full, the clipboard history kept no more than your last %1 "
                                      "copies to save later; older ones were given up. The copies it kept are saved "
                                      "now.")
                           .arg(limit),
                       {QStringLiteral("OK")},
                       Alert::Style::warning},
                      {});
    });

    if (m_services.setStatusItemVisible)
        m_services.setStatusItemVisible(settings.showInMenuBar);

    if (DragMonitorInterface *monitor = m_services.dragMonitor) {
        QPointer<AppDelegate> self(this);
        // The monitor is held by the services and may outlive the delegate, so the callback checks
        // the QPointer first. The notch is looked up at each change of the drag state, so the
        // callback copes with it being absent.
        monitor->setOnDragStateChange([self](bool dragging) {
            if (self && self->m_services.notch)
                self->m_services.notch->update(dragging);
        });
        monitor->start();
    }

    QPointer<AppDelegate> self(this);
    // This is a plain callback, not a signal connection, so Qt does not end it when the delegate
    // is destroyed; the QPointer check takes that place.
    m_model.addSettingsObserver([self](const AppSettings &oldValue, const AppSettings &newValue) {
        if (self)
            self->settingsDidChange(oldValue, newValue);
    });

    // Fills in a name only where there is none, so a name the user chose stays. An empty answer
    // from computerName, or no function at all, gives "This Computer", so the stored name is not
    // empty afterwards. The observer above is already in place, but none of the settings it
    // compares differ here.
    if (m_model.settings().deviceName.isEmpty()) {
        AppSettings named = m_model.settings();
        const QString name = computerName ? computerName() : QString();
        named.deviceName = name.isEmpty() ? QStringLiteral("This Computer") : name;
        m_model.setSettings(named);
    }

    m_phaseThree->installHooks();
    m_phaseThree->startAtLaunch();

    // Launched before the questions: they wait for the user, and requests must not wait with them.
    m_launched = true;
    // The next steps queue their notices in this order: damaged files, a login item that could not
    // be written, then the login question. Each returns without needing an answer.
    reportDamagedFiles();
    // An entry left starting a program that is gone (a removed build folder, a purged package)
    // would silently end the login item, one under an earlier version's name would outlive
    // the setting, and one that could not be written (a full disk) leaves the setting on with
    // nothing behind it: all are written again as the setting says, for this program.
    if (LoginItem::needsRepair(m_model.settings().launchAtLogin))
        applyLaunchAtLogin(m_model.settings().launchAtLogin);
    if (!m_model.settings().askedLaunchAtLogin)
        askLaunchAtLogin();

    // Takes the whole queue out before running it, so m_waiting is empty while the requests are
    // carried out. They run in the order they arrived, and since m_launched is set by now, new
    // ones no longer join the queue.
    const auto waiting = std::exchange(m_waiting, {});
    for (const auto &request : waiting)
        request();
}

void AppDelegate::willTerminate()
{
    // After a quit request the stores are on disk already; only what changed since is written.
    if (m_storesFlushedForQuit)
        m_model.flushChangedStores();
    else
        m_model.flushStores();
    // Waits come last, so that background writes begun before or during the flush are finished
    // before the process ends.
    WidgetBridge::waitForBackgroundWrites();
    DiagnosticLog::waitForPendingWrites();
}

void AppDelegate::handleReopen(bool windowsShowing)
{
    if (windowsShowing)
        return;
    if (m_services.coordinator)
        m_services.coordinator->newShelf({});
}

// The state of one openUrls() call: which URL is next and which errors have come so far. It is
// shared by pointer because a route can answer after openUrls() has returned; the pending callback
// then keeps it alive.
struct AppDelegate::UrlRun
{
    QList<QUrl> urls;
    qsizetype next = 0;
    QStringList errors;
    std::function<void(const RequestResult &)> done;
};

void AppDelegate::openUrls(const QList<QUrl> &urls, std::function<void(const RequestResult &)> done)
{
    routeNext(std::make_shared<UrlRun>(UrlRun{urls, 0, {}, std::move(done)}));
}

// Takes one URL per call and calls itself from that URL's answer. A failure does not stop the run:
// with three URLs of which the first and third fail, all three are routed, and done gets one
// failure with the two reasons on separate lines. An empty list succeeds at once.
void AppDelegate::routeNext(const std::shared_ptr<UrlRun> &run)
{
    if (run->next >= run->urls.size()) {
        run->done(run->errors.isEmpty() ? RequestResult{} : RequestResult::failure(run->errors.join(QLatin1Char('\n'))));
        return;
    }
    // A route may answer later (a paste waits for its files): the next starts after it.
    const QUrl url = run->urls.at(run->next++);
    QPointer<AppDelegate> self(this);
    m_router->route(url, [self, run](const RequestResult &result) {
        if (!result.ok())
            run->errors.append(result.error);
        // Even when the delegate is gone, done is called, so the caller is not left waiting for
        // the remaining URLs.
        if (self)
            self->routeNext(run);
        else
            run->done(RequestResult::failure(QStringLiteral("Pondry is quitting.")));
    });
}

// Looks at the application's top-level widgets, whichever part created them. Minimised windows do
// not count, so starting Pondry again while its only window is minimised opens a new shelf.
bool AppDelegate::hasVisibleWindows()
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (const QWidget *window : windows) {
        const Qt::WindowType type = window->windowType();
        if (window->isVisible() && !window->isMinimized() && type != Qt::Popup && type != Qt::ToolTip)
            return true;
    }
    return false;
}

void AppDelegate::handle(const LaunchRequest &request, bool trusted, std::function<void(const RequestResult &)> done)
{
    if (!m_launched) {
        // The request and its callback are copied into the closure, since the caller's own may be
        // gone by the time the launch is finished.
        m_waiting.append([this, request, trusted, done] { dispatch(request, trusted, done); });
        return;
    }
    dispatch(request, trusted, done);
}

// Sees to it that each request is answered once: a case either calls done itself or hands it on to
// work that answers later, as openUrls, createShareLink and pasteIntoNewShelf do. A kind that
// breaks out of the switch gets the failure at the end, so a new case must return after its
// answer. The trusted flag matters to createShareLink alone.
void AppDelegate::dispatch(const LaunchRequest &request, bool trusted,
                           const std::function<void(const RequestResult &)> &done)
{
    using K = LaunchRequest::Kind;
    switch (request.kind) {
    case K::launch:
    case K::reopen:
        handleReopen(hasVisibleWindows());
        return done({});
    case K::openUrls: {
        QList<QUrl> urls;
        for (const QString &text : request.urls)
            urls.append(QUrl(text));
        return openUrls(urls, done);
    }
    case K::addFiles: {
        if (request.files.isEmpty()) {
            // Answered at once: the chooser waits for the user, and the caller must not.
            chooseFilesForNewShelf();
            return done({});
        }
        const QString error = m_servicesProvider->addFiles(request.files);
        return done(error.isEmpty() ? RequestResult{} : RequestResult::failure(error));
    }
    case K::quit:
        // On disk before the caller hears back, so `pondry --quit` returning means saved.
        m_model.flushStores();
        // Tells willTerminate() that a full flush has been done, so that it writes just the later
        // changes.
        m_storesFlushedForQuit = true;
        DiagnosticLog::waitForPendingWrites();
        done({});
        // The default function only queues the quit for the event loop, so this request returns to
        // its caller before the application starts to end.
        quit();
        return;
    case K::putFilesOnShelf:
        return done(m_actions->putFilesOnShelf(request.files, request.newShelf));
    case K::createShareLink:
        m_actions->createShareLink(request.files, request.linkTitle, request.linkType, request.expiration,
                                   request.copyLink, trusted, done);
        return;
    case K::takeFilesFromShelf:
        return done(m_actions->takeFilesFromShelf(request.closeShelf));
    case K::newShelf:
        return done(m_actions->newShelf());
    case K::pasteIntoNewShelf:
        return m_actions->pasteIntoNewShelf(done);
    case K::bringBackLastShelf:
        return done(m_actions->bringBackLastShelf());
    case K::help:
    case K::invalid:
        break;
    }
    done(RequestResult::failure(QStringLiteral("Pondry cannot do that.")));
}

// Called with the settings before and after a change; each step acts only if its own setting
// differs. Writing settings back with unchanged values therefore touches neither the tray nor the
// taskbar, login item or shake detector.
void AppDelegate::settingsDidChange(const AppSettings &oldValue, const AppSettings &newValue)
{
    if (oldValue.showInMenuBar != newValue.showInMenuBar && m_services.setStatusItemVisible)
        m_services.setStatusItemVisible(newValue.showInMenuBar);
    if (oldValue.showInDock != newValue.showInDock && setShowInTaskbar)
        setShowInTaskbar(m_model.settings().showInDock);
    if (oldValue.launchAtLogin != newValue.launchAtLogin)
        applyLaunchAtLogin(newValue.launchAtLogin);
    if (oldValue.shakeSensitivity != newValue.shakeSensitivity && m_services.dragMonitor)
        m_services.dragMonitor->replaceShakeDetector(m_model.settings().shakeSensitivity);
}

void AppDelegate::tellNotSaved(const QString &what, const QString &reason, const QString &advice, bool background)
{
    // The folder goes into the advice first, then reason and advice are put in by one arg() call.
    // A percent sign followed by a digit in the reason is thus left as it is, where chained calls
    // could replace it.
    const Alert alert{QStringLiteral("Pondry could not save %1.").arg(what),
                      QStringLiteral("%1\n\n%2").arg(reason, advice.arg(QDir::toNativeSeparators(m_model.folders().root()))),
                      {QStringLiteral("OK")},
                      Alert::Style::warning};
    // A paste or drop that failed is news even while a background notice names the same kind
    // of content: the user would otherwise see nothing come of what they just did.
    if (!background)
        return m_alerts.show(alert, {});
    if (m_saveAlertsShowing.contains(what))
        return;
    // Must come before show(): a presenter may answer inside that call, and the key would then be
    // removed before it was added and would hold back later notices for good.
    m_saveAlertsShowing.insert(what);
    QPointer<AppDelegate> self(this);
    m_alerts.show(alert, [self, what](int) {
        // Once the notice is answered, the next failure with the same name is shown again.
        if (self)
            self->m_saveAlertsShowing.remove(what);
    });
}

// Gathers all problems into one notice, a paragraph each, so that three damaged files mean one
// alert to answer. With no problems, nothing is queued.
void AppDelegate::reportDamagedFiles()
{
    const QList<AppModel::LoadProblem> &problems = m_model.loadProblems();
    if (problems.isEmpty())
        return;
    QStringList lines;
    for (const AppModel::LoadProblem &problem : problems) {
        const QString kept = QFileInfo(problem.keptAs).fileName();
        lines.append(problem.partial
                         ? QStringLiteral("“%1” was damaged. Pondry kept what it could read; the whole file is kept "
                                          "as “%2”.")
                               .arg(problem.fileName, kept)
                         : QStringLiteral("“%1” could not be read, so Pondry started without it. The file is kept "
                                          "as “%2”.")
                               .arg(problem.fileName, kept));
    }
    lines.append(QStringLiteral("Kept files are in %1.").arg(QDir::toNativeSeparators(m_model.folders().root())));
    showInTurn({QStringLiteral("Some of Pondry's data could not be read."), lines.join(QStringLiteral("\n\n")),
                {QStringLiteral("OK")}, Alert::Style::warning},
               nullptr);
}

// Marks the question as asked before it is shown, so leaving it unanswered counts too. The answer
// is stored as a setting, and the change of launchAtLogin then reaches the login item through
// settingsDidChange().
void AppDelegate::askLaunchAtLogin()
{
    // Asked once per data folder, whatever the answer.
    AppSettings asked = m_model.settings();
    asked.askedLaunchAtLogin = true;
    m_model.setSettings(asked);

    QPointer<AppDelegate> self(this);
    showInTurn({QStringLiteral("Open Pondry when you log in?"),
                QStringLiteral("Pondry works best when it is always ready. You can change this later in Settings."),
                {QStringLiteral("Yes (Recommended)"), QStringLiteral("No")},
                Alert::Style::informational},
               [self](int answer) {
                   if (!self)
                       return;
                   // Reads the settings afresh, because others may have changed while the question
                   // was waiting; reusing the earlier copy would undo them.
                   AppSettings answered = self->m_model.settings();
                   // The answer is the position in the button list: 0 is "Yes (Recommended)", and
                   // anything else leaves the setting off.
                   answered.launchAtLogin = answer == 0;
                   self->m_model.setSettings(answered);
               });
}

void AppDelegate::showInTurn(const Alert &alert, std::function<void(int answer)> done,
                             std::function<bool()> stillTrue)
{
    // Queued even when nothing is showing, so there is one path to the screen, and the check for
    // stillTrue is made there alone. An empty done is allowed.
    m_inTurn.append({alert, std::move(done), std::move(stillTrue)});
    if (!m_turnShowing)
        showNextInTurn();
}

// Shows at most one notice per call; the loop goes round again only to pass over those that no
// longer hold. The rest wait for the answer callback, which calls this method again.
void AppDelegate::showNextInTurn()
{
    while (!m_inTurn.isEmpty()) {
        InTurn next = m_inTurn.takeFirst();
        // A notice that waited behind a question may have stopped being true meanwhile, and the
        // user would act on it.
        if (next.stillTrue && !next.stillTrue()) {
            DiagnosticLog::log(QStringLiteral("left out a notice that no longer holds: %1").arg(next.alert.message),
                               QStringLiteral("launch"));
            continue;
        }
        // Set before show(), for the same reason that a presenter can answer within it: set
        // afterwards, it would stay true with nothing on screen, and the queue would stop.
        m_turnShowing = true;
        QPointer<AppDelegate> self(this);
        // A presenter that answers on its own answers inside show(): the next one follows from there.
        m_alerts.show(next.alert, [self, done = std::move(next.done)](int answer) {
            // Runs while m_turnShowing is still true, so a notice queued by the answer itself only
            // joins the queue. If "Yes" leads to a login item failure, for example, that notice is
            // added behind those waiting and shown by the call below.
            if (done)
                done(answer);
            if (!self)
                return;
            self->m_turnShowing = false;
            self->showNextInTurn();
        });
        // Leaves the loop with the notice open; going on would put the next one over it.
        return;
    }
}

// Keeps to one chooser: a second request while it is open brings it to the front. The dialog
// deletes itself on closing, which clears the QPointer, so the next request makes a new one.
void AppDelegate::chooseFilesForNewShelf()
{
    if (m_fileChooser) {
        m_fileChooser->raise();
        m_fileChooser->activateWindow();
        return;
    }
    // Has no parent widget to delete it, which is why the attribute below is needed.
    auto *chooser = new QFileDialog(nullptr, QStringLiteral("Add to a Pondry Shelf"), QDir::homePath());
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    chooser->setFileMode(QFileDialog::ExistingFiles);
    chooser->setLabelText(QFileDialog::Accept, QStringLiteral("Add"));
    chooser->setWindowModality(Qt::NonModal);
    m_fileChooser = chooser;
    QPointer<AppDelegate> self(this);
    connect(chooser, &QFileDialog::filesSelected, this, [self](const QStringList &paths) {
        if (!self)
            return;
        // Paths that yield no items open no shelf.
        const QList<ShelfItem> items = IncomingFiles::items(paths);
        if (!items.isEmpty() && self->m_services.coordinator)
            self->m_services.coordinator->newShelf(items);
    });
    chooser->show();
    chooser->raise();
    chooser->activateWindow();
}

// Writes or removes the entry and reports a failure. Each failure is logged, but the user is told
// only of the first until a change succeeds and clears the flag: fail, fail, succeed, fail gives
// two notices. Without a setLoginItem function, the change counts as done.
void AppDelegate::applyLaunchAtLogin(bool enabled)
{
    const QString error = setLoginItem ? setLoginItem(enabled) : QString();
    if (error.isEmpty()) {
        m_loginItemFailureTold = false;
        return;
    }
    std::fprintf(stderr, "Pondry: launch at login change failed: %s\n", qUtf8Printable(error));
    DiagnosticLog::log(QStringLiteral("launch at login change failed: %1").arg(error), QStringLiteral("launch"));
    // The switch keeps what the user chose and would pass for done: the user hears that it is
    // not, once until a change of the entry succeeds (each start tries again).
    if (m_loginItemFailureTold)
        return;
    m_loginItemFailureTold = true;
    const QString folder = QDir::toNativeSeparators(QFileInfo(LoginItem::entryPath()).absolutePath());
    // Queued rather than shown directly, because this also runs during launch, when another notice
    // may be open.
    showInTurn({enabled ? QStringLiteral("Pondry could not be set to open at login.")
                        : QStringLiteral("Pondry could not be kept from opening at login."),
                enabled ? QStringLiteral("%1\n\n“Launch at login” stays on, and Pondry tries again each time it "
                                         "starts. Make room on the disk or make the autostart folder (%2) writable.")
                              .arg(error, folder)
                        : QStringLiteral("%1\n\nMake the autostart folder (%2) writable, then turn “Launch at "
                                         "login” on and off again.")
                              .arg(error, folder),
                {QStringLiteral("OK")},
                Alert::Style::warning},
               nullptr);
}

} // namespace pondry
