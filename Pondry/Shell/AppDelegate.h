#pragma once

#include "Common/AlertPresenter.h"
#include "Shell/CommandLine.h"
#include "Common/RequestResult.h"

#include <QList>
#include <QSet>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <QUrl>

#include <functional>
#include <memory>
#include <utility>

namespace pondry {

class AppModel;
class LaunchChecks;
class MainMenu;
class PhaseThree;
class ServicesProvider;
class ShortcutsActions;
class UrlRouter;
struct AppSettings;
struct ShellServices;

// Starts and stops the program: wires the long-lived parts together when launching finishes,
// keeps the tray item, the taskbar presence, the login item and the shake detector in step
// with the settings, answers the requests of later `pondry` starts, other programs and URLs,
// and saves the data when the program quits. GUI thread only.
class AppDelegate : public QObject
{
    Q_OBJECT

public:
    AppDelegate(AppModel &model, ShellServices &services, AlertPresenter &alerts, QObject *parent = nullptr);
    ~AppDelegate() override;

    // The launch sequence. Requests that arrive earlier wait for it.
    void finishLaunching();
    bool isLaunched() const { return m_launched; }
    // Writes the three stores; connected to the application's aboutToQuit.
    void willTerminate();

    // Pondry was started again: a new shelf, unless one of its windows is showing.
    void handleReopen(bool hasVisibleWindows);
    // Routes every URL, one after the other; fails with the reasons of those that did nothing.
    void openUrls(const QList<QUrl> &urls, std::function<void(const RequestResult &)> done);

    // Carries out what a `pondry` start, the bus or the program's own command line asked for.
    // trusted: the request comes from the user's own command line.
    void handle(const LaunchRequest &request, bool trusted, std::function<void(const RequestResult &)> done);

    void settingsDidChange(const AppSettings &oldValue, const AppSettings &newValue);
    // Asks once per data folder, without waiting for the answer.
    void askLaunchAtLogin();
    // Tells which store files could not be read at load and where they are kept.
    void reportDamagedFiles();
    // Shows a notice of the launch, without waiting for its answer, once the ones before it are
    // answered: the launch's questions and notices are modal, and one opened over another
    // would cover a question the user has not answered yet. A notice with `stillTrue` is left
    // out when its turn comes and what it says no longer holds.
    void showInTurn(const Alert &alert, std::function<void(int answer)> done, std::function<bool()> stillTrue = {});
    void applyLaunchAtLogin(bool enabled);
    // A file chooser that does not block the program; the files chosen go onto a new shelf.
    void chooseFilesForNewShelf();

    // Whether any Pondry window other than menus is on screen.
    static bool hasVisibleWindows();

    LaunchChecks &launchChecks() { return *m_checks; }
    PhaseThree &phaseThree() { return *m_phaseThree; }
    MainMenu &mainMenu() { return *m_mainMenu; }

    // Platform steps, replaceable for tests.
    // Shows Pondry's windows in the taskbar or keeps them out of it.
    std::function<void(bool shown)> setShowInTaskbar;
    // Writes or removes the autostart entry; empty on success, else the reason.
    std::function<QString(bool enabled)> setLoginItem;
    // The name of this computer as people know it.
    std::function<QString()> computerName;
    std::function<void()> quit;

private:
    void dispatch(const LaunchRequest &request, bool trusted, const std::function<void(const RequestResult &)> &done);
    void showNextInTurn();
    struct UrlRun;
    void routeNext(const std::shared_ptr<UrlRun> &run);
    // The alert of something that could not be saved (`what`, a quoted file name or the kind of
    // content; `advice` with %1 for the data folder). A background failure is shown one at a
    // time per `what`: every later change tries again and would pile up the same notice. A
    // failure that met the user's own action is always told, whatever else shows.
    void tellNotSaved(const QString &what, const QString &reason, const QString &advice, bool background);

    AppModel &m_model;
    ShellServices &m_services;
    AlertPresenter &m_alerts;
    std::unique_ptr<UrlRouter> m_router;
    std::unique_ptr<ServicesProvider> m_servicesProvider;
    std::unique_ptr<ShortcutsActions> m_actions;
    std::unique_ptr<LaunchChecks> m_checks;
    QPointer<QWidget> m_fileChooser;
    std::unique_ptr<PhaseThree> m_phaseThree;
    MainMenu *m_mainMenu = nullptr;
    bool m_launched = false;
    bool m_storesFlushedForQuit = false;
    QList<std::function<void()>> m_waiting;
    // What the background save-failure notices on screen name.
    QSet<QString> m_saveAlertsShowing;
    // The user heard that the login item could not be changed; again only after a change worked.
    bool m_loginItemFailureTold = false;
    // The launch's notices still to show, and whether one of them is on screen.
    struct InTurn
    {
        Alert alert;
        std::function<void(int)> done;
        std::function<bool()> stillTrue;
    };
    QList<InTurn> m_inTurn;
    bool m_turnShowing = false;
};

} // namespace pondry
