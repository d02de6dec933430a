/*
 * Runs AppDelegate through launch, requests, notices and quitting against a model kept in a
 * temporary data folder. The delegate's hooks to the desktop are replaced by lambdas that append
 * to lists or count, so a test can compare exactly what was asked for and in what order. Most of
 * the behaviour starts at finishLaunching, so settings, answers and hooks are put in place before
 * it. Two kinds of alert presenter are used: the fixture's, which answers by itself, and
 * HeldAlerts, which leaves an alert open until the test answers.
 */
#include "Shell/AppDelegate.h"
#include "Shell/LaunchChecks.h"

#include "ShellFixture.h"

#include <QWidget>

using namespace pondry;
using namespace pondry::test;
using ::testing::_;
using ::testing::InSequence;
using ::testing::Return;
using ::testing::SaveArg;
using ::testing::SizeIs;

namespace {

class AppDelegateTest : public ShellFixture
{
protected:
    AppDelegateTest()
    {
        // Each visibility change is appended, not just the latest kept, so a repeated or needless
        // call fails the list comparisons.
        services.setStatusItemVisible = [this](bool visible) { trayVisible.append(visible); };
        services.installMenuHooks = [](auto, auto) {};
    }

    // Gives a delegate that has not launched yet, so a test can still change hooks or hand it
    // requests before finishLaunching. It is built on the current model and has to be destroyed
    // before that model is replaced.
    std::unique_ptr<AppDelegate> makeDelegate()
    {
        auto delegate = std::make_unique<AppDelegate>(*model, services, alerts);
        delegate->setShowInTaskbar = [this](bool shown) { taskbar.append(shown); };
        // The returned text is the error of the change. It is empty unless a test sets
        // loginItemError, and the request is recorded in either case.
        delegate->setLoginItem = [this](bool enabled) {
            loginItem.append(enabled);
            return loginItemError;
        };
        delegate->computerName = [this] { return hostName; };
        delegate->quit = [this] { ++quits; };
        // Fixed answers for the launch checks: no other copy is found and 50 GB are free, so
        // neither the machine's processes nor its disk adds an alert to those the tests count.
        delegate->launchChecks().otherCopy = [] { return std::nullopt; };
        delegate->launchChecks().availableBytes = [](const QString &) { return std::optional<qint64>(50'000'000'000); };
        return delegate;
    }

    QList<bool> trayVisible, taskbar, loginItem;
    QString loginItemError;
    QString hostName = QStringLiteral("studio");
    int quits = 0;
};

TEST_F(AppDelegateTest, AFirstLaunchWiresEverythingAndAsksTheLoginQuestionOnce)
{
    std::function<void(bool)> dragState;
    {
        // The drag callback has to be set before the monitor starts. The sequence ends with this
        // block, so the expectations below it may be met in any order.
        InSequence order;
        EXPECT_CALL(dragMonitor, setOnDragStateChange(_)).WillOnce(SaveArg<0>(&dragState));
        EXPECT_CALL(dragMonitor, start());
    }
    EXPECT_CALL(hotKeys, registerShortcuts(_)).Times(1);
    EXPECT_CALL(folderMonitor, restart()).Times(1);
    EXPECT_CALL(deviceSync, configure()).Times(1);

    auto delegate = makeDelegate();
    delegate->finishLaunching();
    EXPECT_TRUE(delegate->isLaunched());
    EXPECT_EQ(taskbar, QList<bool>{false});
    EXPECT_EQ(trayVisible, QList<bool>{true});
    EXPECT_EQ(model->settings().deviceName, "studio");
    EXPECT_EQ(presented, QStringList{"quickstart"});
    ASSERT_EQ(alerts.messages(), QStringList{"Open Pondry when you log in?"});
    EXPECT_EQ(alerts.shown[0].buttons, (QStringList{"Yes (Recommended)", "No"}));
    // No answer was set, so the presenter took the first button, "Yes (Recommended)", and the
    // login item was switched on once.
    EXPECT_EQ(loginItem, QList<bool>{true});
    EXPECT_TRUE(model->settings().askedLaunchAtLogin);
    EXPECT_TRUE(model->settings().launchAtLogin);

    // SaveArg kept the callback the delegate gave to the drag monitor. Calling it by hand stands
    // for a drag beginning, which has to reach the notch as update(true).
    ASSERT_TRUE(dragState);
    EXPECT_CALL(notch, update(true)).Times(1);
    dragState(true);

    // A later launch from the same data folder does not ask again, whatever was answered.
    ::testing::Mock::VerifyAndClearExpectations(&dragMonitor);
    ::testing::Mock::VerifyAndClearExpectations(&hotKeys);
    ::testing::Mock::VerifyAndClearExpectations(&folderMonitor);
    ::testing::Mock::VerifyAndClearExpectations(&deviceSync);
    // The stores are flushed so that the next model reads askedLaunchAtLogin from disk. The
    // delegate goes before its model does, since it was built on a reference to it.
    model->flushStores();
    delegate.reset();
    model = std::make_unique<AppModel>(data.path(), clock);
    alerts.shown.clear();
    makeDelegate()->finishLaunching();
    EXPECT_TRUE(alerts.shown.isEmpty());
}

TEST_F(AppDelegateTest, RequestsAreAnsweredWhileTheLoginQuestionShows)
{
    auto delegate = makeDelegate();
    QStringList answered;
    const auto ask = [&](const QString &url) {
        LaunchRequest open;
        open.kind = LaunchRequest::Kind::openUrls;
        open.urls = {url};
        delegate->handle(open, false, [&answered, url](const RequestResult &r) {
            answered.append(url + (r.ok() ? QStringLiteral(" ok") : QStringLiteral(" failed")));
        });
    };
    LaunchRequest quit;
    quit.kind = LaunchRequest::Kind::quit;
    // This runs while the login question is still open. The check inside it proves that both
    // requests were answered at that point and not after the question closed.
    alerts.whileShowing = [&] {
        ask(QStringLiteral("pondry://settings"));
        delegate->handle(quit, false, [&](const RequestResult &r) { answered.append(r.ok() ? "quit ok" : r.error); });
        EXPECT_EQ(answered, (QStringList{"pondry://settings ok", "quit ok"})) << "answered while the question shows";
    };
    delegate->finishLaunching();
    ASSERT_EQ(alerts.messages(), QStringList{"Open Pondry when you log in?"});
    EXPECT_EQ(answered.size(), 2);
    EXPECT_EQ(quits, 1);
    EXPECT_TRUE(model->settings().launchAtLogin) << "the answer still counts";
}

// Store files that could not be read at load are named at launch, with where they are kept.
TEST_F(AppDelegateTest, DamagedFilesAreNamedAtLaunchWithWhereTheyAreKept)
{
    // A string where a boolean belongs makes the whole file unreadable. The fixture's model was
    // built before this file was written, so a new one has to be made to load it.
    data.write("settings.json", "{\"showInDock\": \"yes\"}");
    model = std::make_unique<AppModel>(data.path(), clock);
    makeDelegate()->finishLaunching();
    ASSERT_FALSE(alerts.shown.isEmpty());
    // Only the first alert is looked at, as the login question may follow it in the same launch.
    const Alert &alert = alerts.shown.first();
    EXPECT_EQ(alert.message, "Some of Pondry's data could not be read.");
    EXPECT_TRUE(alert.informativeText.contains("“settings.json” could not be read")) << alert.informativeText.toStdString();
    EXPECT_TRUE(alert.informativeText.contains("“settings.json.unreadable-20261216T093000Z”"));
    EXPECT_TRUE(alert.informativeText.contains(data.path()));
}

// Holds each alert on screen until the test answers it, as a person would.
class HeldAlerts : public AlertPresenter
{
public:
    QList<std::pair<Alert, std::function<void(int)>>> showing;

    // Answers with the first button at once; only alerts given to show are held.
    int run(const Alert &) override { return 0; }
    // Returns without calling done, so the delegate carries on while the alert counts as open. The
    // callback is kept beside its alert for answer to run later.
    void show(const Alert &alert, std::function<void(int)> done) override { showing.append({alert, std::move(done)}); }
    void answer(int button)
    {
        // The alert leaves the list before its callback runs, because the callback may show the
        // next one, which is appended to this same list. Calling it on an empty list is not
        // allowed.
        auto [alert, done] = showing.takeFirst();
        if (done)
            done(button);
    }
};

// The damaged-files notice and the login question are both modal: the second waited under the
// first, unanswered, and a notice later in the launch (no tray) joined them.
TEST_F(AppDelegateTest, TheLaunchsNoticesComeOneAfterTheOtherWhileRequestsAreAnswered)
{
    data.write("settings.json", "{\"showInDock\": \"yes\"}");
    model = std::make_unique<AppModel>(data.path(), clock);
    HeldAlerts held;
    // Built by hand, since makeDelegate would pass the fixture's self-answering alerts.
    AppDelegate delegate(*model, services, held);
    delegate.setShowInTaskbar = [](bool) {};
    delegate.setLoginItem = [this](bool enabled) {
        loginItem.append(enabled);
        return QString();
    };
    delegate.launchChecks().otherCopy = [] { return std::nullopt; };
    delegate.finishLaunching();
    const auto messages = [&] {
        QStringList out;
        for (const auto &[alert, done] : held.showing)
            out.append(alert.message);
        return out;
    };
    ASSERT_EQ(messages(), QStringList{"Some of Pondry's data could not be read."});

    // Joins the queue behind the login question, which is itself waiting for the damaged-files
    // notice. Each answer below lets exactly one more through: the question, then "No tray", then
    // nothing.
    delegate.showInTurn({QStringLiteral("No tray"), {}, {QStringLiteral("OK")}}, nullptr);
    bool answered = false;
    delegate.handle(LaunchRequest{LaunchRequest::Kind::launch}, true, [&](const RequestResult &) { answered = true; });
    EXPECT_TRUE(answered) << "a request waited for the notices";
    // Answering the request did not bring up a second alert; the first is still the only one open.
    EXPECT_EQ(messages().size(), 1);

    held.answer(0);
    ASSERT_EQ(messages(), QStringList{"Open Pondry when you log in?"});
    held.answer(0);
    EXPECT_EQ(loginItem, QList<bool>{true});
    ASSERT_EQ(messages(), QStringList{"No tray"});
    held.answer(0);
    EXPECT_TRUE(held.showing.isEmpty());
    // Once the launch's turn is over, a notice shows at once.
    delegate.showInTurn({QStringLiteral("Later"), {}, {QStringLiteral("OK")}}, nullptr);
    EXPECT_EQ(messages(), QStringList{"Later"});
}

// A notice that waited behind a question is checked again when its turn comes: the lack of a
// tray it spoke of may have ended meanwhile. Others behind it still come.
TEST_F(AppDelegateTest, AQueuedNoticeThatNoLongerHoldsIsLeftOutAndTheNextOneShows)
{
    HeldAlerts held;
    AppDelegate delegate(*model, services, held);
    delegate.setShowInTaskbar = [](bool) {};
    delegate.setLoginItem = [](bool) { return QString(); };
    delegate.launchChecks().otherCopy = [] { return std::nullopt; };
    delegate.finishLaunching();
    ASSERT_EQ(held.showing.size(), 1);
    ASSERT_EQ(held.showing[0].first.message, "Open Pondry when you log in?");

    bool noTray = true;
    // The last argument is a condition asked when the notice's turn comes, not when it is queued.
    // It reads noTray by reference, so setting that to false below is enough to drop this notice.
    delegate.showInTurn({QStringLiteral("No tray"), {}, {QStringLiteral("OK")}}, nullptr, [&] { return noTray; });
    delegate.showInTurn({QStringLiteral("Still true"), {}, {QStringLiteral("OK")}}, nullptr, [] { return true; });
    noTray = false;
    // One answer moves the queue two places: "No tray" no longer holds and is passed over, and
    // "Still true" shows without a further answer.
    held.answer(0);
    ASSERT_EQ(held.showing.size(), 1);
    EXPECT_EQ(held.showing[0].first.message, "Still true");
    held.answer(0);
    EXPECT_TRUE(held.showing.isEmpty());
}

TEST_F(AppDelegateTest, AFailedSaveIsAnnouncedWithTheFileAndTheReason)
{
    // With the login question marked as asked, the launch shows no alert, so the one counted below
    // can only come from the failed save.
    changeSettings([](AppSettings &s) { s.askedLaunchAtLogin = true; });
    auto delegate = makeDelegate();
    delegate->finishLaunching();
    ASSERT_TRUE(alerts.shown.isEmpty());
    // The signal is emitted directly, so no disk has to fail. Its first argument is quoted in the
    // message and its second opens the informative text.
    Q_EMIT model->saveFailed(QStringLiteral("shelves.json"), QStringLiteral("No space left on device"));
    ASSERT_EQ(alerts.shown.size(), 1);
    EXPECT_EQ(alerts.shown[0].message, "Pondry could not save “shelves.json”.");
    EXPECT_TRUE(alerts.shown[0].informativeText.startsWith("No space left on device"));
}

TEST_F(AppDelegateTest, AnsweringNoLeavesTheLoginItemAloneAndAUserDeviceNameStays)
{
    // The name is set before the launch and the host name is empty, so neither the computer's name
    // nor the fallback "This Computer" may take its place.
    changeSettings([](AppSettings &s) { s.deviceName = "Mine"; });
    hostName.clear();
    // Answers are button positions: 1 is "No" in the list "Yes (Recommended)", "No".
    alerts.answers = {1};
    makeDelegate()->finishLaunching();
    EXPECT_TRUE(loginItem.isEmpty()) << "the setting did not change";
    EXPECT_TRUE(model->settings().askedLaunchAtLogin);
    EXPECT_FALSE(model->settings().launchAtLogin);
    EXPECT_EQ(model->settings().deviceName, "Mine");
}

TEST_F(AppDelegateTest, WithoutAHostNameTheDeviceIsThisComputer)
{
    hostName.clear();
    makeDelegate()->finishLaunching();
    EXPECT_EQ(model->settings().deviceName, "This Computer");
}

TEST_F(AppDelegateTest, ItsObserverKeepsTrayTaskbarLoginItemAndShakeDetectorInStep)
{
    changeSettings([](AppSettings &s) { s.askedLaunchAtLogin = true; });
    auto delegate = makeDelegate();
    delegate->finishLaunching();
    // The launch itself records a first tray and taskbar state. Clearing both lists leaves only
    // what the changes below cause; loginItem needs no clearing, as a launch that asks nothing
    // adds nothing to it.
    trayVisible.clear();
    taskbar.clear();

    EXPECT_CALL(dragMonitor, replaceShakeDetector(0.8)).Times(1);
    changeSettings([](AppSettings &s) { s.showInMenuBar = false; });
    changeSettings([](AppSettings &s) { s.showInDock = true; });
    changeSettings([](AppSettings &s) { s.shakeSensitivity = 0.8; });
    // Set before the change, so the hook reports a failure for it. The request is still recorded,
    // and the setting stays true instead of being turned back.
    loginItemError = QStringLiteral("read-only folder");
    changeSettings([](AppSettings &s) { s.launchAtLogin = true; });
    EXPECT_EQ(trayVisible, QList<bool>{false});
    EXPECT_EQ(taskbar, QList<bool>{true});
    EXPECT_EQ(loginItem, QList<bool>{true});
    EXPECT_TRUE(model->settings().launchAtLogin) << "a failed change keeps the user's choice";
}

TEST_F(AppDelegateTest, ReopeningOpensAShelfOnlyWhenNoWindowShows)
{
    auto delegate = makeDelegate();
    // Covers both calls below: with a visible window nothing is opened, without one a single empty
    // shelf is. A shelf from the first call would make two and fail.
    EXPECT_CALL(coordinator, newShelf(SizeIs(0), _)).Times(1);
    delegate->handleReopen(true);
    delegate->handleReopen(false);

    // Unlike handleReopen, which is told whether windows show, this looks at the application's
    // real widgets, so no window may be open before this line.
    EXPECT_FALSE(AppDelegate::hasVisibleWindows());
    QWidget window;
    window.show();
    EXPECT_TRUE(AppDelegate::hasVisibleWindows());
}

TEST_F(AppDelegateTest, RequestsWaitForTheLaunchAndQuitSavesBeforeAnswering)
{
    changeSettings([](AppSettings &s) { s.askedLaunchAtLogin = true; });
    auto delegate = makeDelegate();
    QStringList answered;
    LaunchRequest settings;
    settings.kind = LaunchRequest::Kind::openUrls;
    settings.urls = {QStringLiteral("pondry://settings")};
    // The delegate has not launched, so the request is held and its callback stays silent.
    // finishLaunching then answers it and opens the settings.
    delegate->handle(settings, false, [&](const RequestResult &r) { answered.append(r.ok() ? "ok" : r.error); });
    EXPECT_TRUE(answered.isEmpty());
    delegate->finishLaunching();
    EXPECT_EQ(answered, QStringList{"ok"});
    EXPECT_TRUE(presented.contains("settings"));

    LaunchRequest add;
    add.kind = LaunchRequest::Kind::addFiles;
    add.files = {QStringLiteral("/no/such/file")};
    delegate->handle(add, false, [&](const RequestResult &r) { answered.append(r.error); });
    EXPECT_EQ(answered.last(), "Nothing can go on a shelf: “/no/such/file” is not an existing file or folder named by "
                               "its full path.");

    LaunchRequest quit;
    quit.kind = LaunchRequest::Kind::quit;
    // Starts as false, so a callback that never runs fails the test as well. The files are looked
    // for inside the callback because only there is it known that saving came before the answer.
    bool savedBeforeAnswer = false;
    delegate->handle(quit, false, [&](const RequestResult &) {
        savedBeforeAnswer = QFile::exists(data.filePath("settings.json")) && QFile::exists(data.filePath("history.json"));
    });
    EXPECT_TRUE(savedBeforeAnswer);
    EXPECT_EQ(quits, 1);

    // The stores were written for the answer: quitting then writes only what changed since.
    QFile::remove(data.filePath("settings.json"));
    QFile::remove(data.filePath("shelves.json"));
    // Only the settings change after the quit request. With both files removed, the one that
    // reappears shows which store willTerminate wrote; the unchanged shelves must stay absent.
    AppSettings changed = model->settings();
    changed.fileLogging = !changed.fileLogging;
    model->setSettings(changed);
    delegate->willTerminate();
    EXPECT_TRUE(QFile::exists(data.filePath("settings.json")));
    EXPECT_FALSE(QFile::exists(data.filePath("shelves.json")));
}

} // namespace
