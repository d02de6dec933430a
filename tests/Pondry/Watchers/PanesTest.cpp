// The Clipboard History and Watched Folders panes, offscreen: each control changes exactly its
// own setting or record field.

#include "Watchers/ClipboardHistory.h"
#include "Watchers/ClipboardPane.h"
#include "Watchers/FolderMonitor.h"
#include "Watchers/FolderMonitoringPane.h"

#include "Common/AlertPresenter.h"
#include "Common/AppModel.h"
#include "Common/SettingsPaneRegistry.h"
#include "Common/SettingsState.h"
#include "Common/ShellServices.h"
#include "Settings/SettingsView.h"
#include "Pondry/Watchers/WatcherDoubles.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

using namespace pondry;
using namespace pondry::test;

namespace {

// Records each alert's message instead of showing it and answers 0 at once, so code that raises an
// alert goes on without a user and the test can compare the exact list of messages.
class CountingAlerts : public AlertPresenter
{
public:
    QStringList messages;
    int run(const Alert &alert) override
    {
        messages.append(alert.message);
        return 0;
    }
};

// Finds a descendant by type and object name. A missing control is recorded as a failure with its
// name, but the test isn't stopped: null is still returned, and callers that use the result
// directly depend on the control being there.
template <class W>
W *child(QWidget *root, const QString &name)
{
    W *found = root->findChild<W *>(name);
    EXPECT_NE(found, nullptr) << "no control named " << name.toStdString();
    return found;
}

TEST(AbbreviatedPath, OnlyALeadingHomeComponentBecomesATilde)
{
    struct Case
    {
        const char *path;
        const char *shown;
    };
    const QString home = QStringLiteral("/home/al");
    // The home is matched as a whole path component. "/home/alice/x" begins with the characters
    // "/home/al" but belongs to another directory, and "/srv/home/al/x" has the home in the
    // middle, so both stay as they are.
    for (const Case &c : {Case{"/home/al/Downloads", "~/Downloads"}, Case{"/home/al", "~"},
                          Case{"/home/alice/x", "/home/alice/x"}, Case{"/srv/home/al/x", "/srv/home/al/x"},
                          Case{"/tmp/x", "/tmp/x"}}) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(abbreviatedPath(QString::fromUtf8(c.path), home), QString::fromUtf8(c.shown));
    }
    // With the root as home, each absolute path lies below it, so shortening would turn "/x" into
    // a tilde path. It must come back unchanged.
    EXPECT_EQ(abbreviatedPath(QStringLiteral("/x"), QStringLiteral("/")), QStringLiteral("/x"));
}

class ClipboardPaneTest : public ::testing::Test
{
protected:
    // The model keeps its data below the temporary directory, so each test starts from an empty
    // store and leaves the user's own settings alone.
    ClipboardPaneTest()
        : model(dir.filePath(QStringLiteral("data")))
        , history(model, services)
    {}

    std::unique_ptr<ClipboardPane> makePane()
    {
        // The chooser lambda stands in for the application picker. It reads the fixture's chosen
        // when it is called, not when the pane is built, so a test can set the answer just before
        // it clicks the add button.
        return std::make_unique<ClipboardPane>(model, history, nullptr,
                                               [this](const QList<ApplicationInfo> &) { return chosen; });
    }

    // Members are built in this order and destroyed in reverse: the directory must exist before
    // the model takes its path from it, and the history needs both the model and the services.
    QTemporaryDir dir;
    AppModel model;
    ShellServices services;
    ClipboardHistory history;
    std::optional<QString> chosen;
};

TEST_F(ClipboardPaneTest, EachControlChangesExactlyItsSetting)
{
    // One user action on the pane, with the edit to a settings object that should be its whole
    // effect.
    struct Case
    {
        const char *name;
        std::function<void(ClipboardPane &)> act;
        std::function<void(AppSettings &)> expected;
    };
    const QList<Case> cases{
        {"switch", [](ClipboardPane &p) { child<QCheckBox>(&p, QStringLiteral("clipboardHistoryEnabled"))->click(); },
         [](AppSettings &s) { s.clipboardHistoryEnabled = true; }},
        {"limit up one step",
         [](ClipboardPane &p) { child<QSpinBox>(&p, QStringLiteral("clipboardHistoryLimit"))->stepUp(); },
         [](AppSettings &s) { s.clipboardHistoryLimit = 60; }},
        {"remove an ignored program",
         [](ClipboardPane &p) {
             // The row of an ignored program carries the program's name in its object name, and
             // the tool button inside that row is the one that removes it.
             child<QWidget>(&p, QStringLiteral("ignored:Bitwarden"))->findChild<QToolButton *>()->click();
         },
         [](AppSettings &s) { s.clipboardHistoryIgnoredApps.removeAll(QStringLiteral("Bitwarden")); }},
        {"add a program already listed",
         [this](ClipboardPane &p) {
             // The program is appended again even though it is listed, so the stored list holds it
             // twice. The pane doesn't filter duplicates when adding.
             chosen = QStringLiteral("KeePassXC");
             child<QPushButton>(&p, QStringLiteral("addApplication"))->click();
         },
         [](AppSettings &s) { s.clipboardHistoryIgnoredApps.append(QStringLiteral("KeePassXC")); }},
        {"add cancelled",
         [this](ClipboardPane &p) {
             chosen.reset();
             child<QPushButton>(&p, QStringLiteral("addApplication"))->click();
         },
         [](AppSettings &) {}},
        {"pause is not a setting",
         [](ClipboardPane &p) { child<QCheckBox>(&p, QStringLiteral("paused"))->click(); }, [](AppSettings &) {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        model.setSettings(AppSettings());
        // Pausing lives in the history and not in the settings, so resetting the settings above
        // doesn't undo it.
        history.setPaused(false);
        auto pane = makePane();
        // The expected value is worked out from the settings before the action runs. Comparing the
        // whole object afterwards makes a case fail if the control touches a second setting as
        // well.
        AppSettings expected = model.settings();
        c.expected(expected);
        c.act(*pane);
        EXPECT_EQ(model.settings(), expected);
    }
    // Relies on the pause case being the last in the list: each pass of the loop starts by
    // clearing the flag, and nothing clears it after the last click.
    EXPECT_TRUE(history.paused());
}

TEST_F(ClipboardPaneTest, DuplicatesGoTogetherAndTheLimitStepsWithinItsRange)
{
    AppSettings settings;
    settings.clipboardHistoryIgnoredApps = {QStringLiteral("KeePassXC"), QStringLiteral("Other"),
                                            QStringLiteral("KeePassXC")};
    settings.clipboardHistoryLimit = -5; // hand-edited
    model.setSettings(settings);
    auto pane = makePane();

    // The stored -5 lies below the box's range, so the box shows its minimum, 10. Stepping down
    // from there changes no value, and so nothing is written over the -5.
    auto *limit = child<QSpinBox>(pane.get(), QStringLiteral("clipboardHistoryLimit"));
    EXPECT_EQ(limit->value(), 10);
    EXPECT_EQ(model.settings().clipboardHistoryLimit, -5) << "showing a value does not store it";
    limit->stepDown();
    EXPECT_EQ(model.settings().clipboardHistoryLimit, -5) << "nothing below 10";
    // 500 is the top of the range: the step up after it has no effect, and the stored limit stays
    // 500.
    limit->setValue(500);
    limit->stepUp();
    EXPECT_EQ(model.settings().clipboardHistoryLimit, 500);

    // One click on one row takes out both entries of that program, leaving only the other one.
    pane->findChild<QWidget *>(QStringLiteral("ignored:KeePassXC"))->findChild<QToolButton *>()->click();
    EXPECT_EQ(model.settings().clipboardHistoryIgnoredApps, QStringList{QStringLiteral("Other")});
}

TEST_F(ClipboardPaneTest, ButtonsAndCountFollowTheHistory)
{
    auto pane = makePane();
    auto *show = child<QPushButton>(pane.get(), QStringLiteral("showHistoryShelf"));
    auto *clear = child<QPushButton>(pane.get(), QStringLiteral("clearHistory"));
    auto *count = child<QLabel>(pane.get(), QStringLiteral("count"));
    EXPECT_FALSE(show->isEnabled());
    EXPECT_FALSE(clear->isEnabled());
    EXPECT_EQ(count->text(), QStringLiteral("0 items"));
}

class FolderPaneTest : public ::testing::Test
{
protected:
    // The monitor is created in the body because its environment has to be filled in first. With
    // runTimer off, a test that changes a folder on disk calls restart() itself to have the change
    // noticed.
    FolderPaneTest()
        : model(dir.filePath(QStringLiteral("data")))
    {
        FolderMonitor::Environment environment;
        environment.runTimer = false;
        monitor = std::make_unique<FolderMonitor>(model, services, environment);
        pane = std::make_unique<FolderMonitoringPane>(*monitor, alerts, [this](bool) { return chosen; });
    }

    // Creates the directory and its missing parents, so a name may contain slashes for a nested
    // folder.
    QString folder(const QString &name)
    {
        const QString path = dir.filePath(name);
        QDir().mkpath(path);
        return path;
    }

    void select(int row) { child<QListWidget>(pane.get(), QStringLiteral("folders"))->setCurrentRow(row); }

    // Searches at each call, without recording a failure, so a test sees the present editor and
    // can itself assert whether there is one.
    FolderDetail *detail() { return pane->findChild<FolderDetail *>(QStringLiteral("detail")); }

    // Rule rows are found by the "rule:" prefix of their object names. Call this again after each
    // change of criterion instead of keeping the result, because the rows are rebuilt then. With
    // no row it records a failure and returns null.
    QWidget *onlyRule()
    {
        const QList<QWidget *> rows = detail()->findChildren<QWidget *>(QRegularExpression(QStringLiteral("^rule:")));
        EXPECT_EQ(rows.size(), 1);
        return rows.isEmpty() ? nullptr : rows.first();
    }

    // The pane is declared after the alerts and the monitor it refers to, so it is destroyed
    // before them.
    QTemporaryDir dir;
    AppModel model;
    ShellServices services;
    CountingAlerts alerts;
    std::unique_ptr<FolderMonitor> monitor;
    std::unique_ptr<FolderMonitoringPane> pane;
    QString chosen;
};

TEST_F(FolderPaneTest, AddingRemovingAndTheStateOfEachFolder)
{
    auto *placeholder = child<QLabel>(pane.get(), QStringLiteral("placeholder"));
    auto *remove = child<QToolButton>(pane.get(), QStringLiteral("remove"));
    // The pane isn't shown in this test, so isVisible() would be false for each of its widgets.
    // isHidden() tells whether the label itself was hidden.
    EXPECT_FALSE(child<QLabel>(pane.get(), QStringLiteral("noFolders"))->isHidden());
    EXPECT_FALSE(remove->isEnabled());
    EXPECT_EQ(child<QStackedWidget>(pane.get(), QString())->currentWidget(), placeholder);

    chosen = folder(QStringLiteral("inbox"));
    // The same path is refused the second time even though the argument differs: one alert is
    // raised and the list doesn't grow.
    pane->add(false);
    pane->add(true);
    EXPECT_EQ(alerts.messages, QStringList{QStringLiteral("You're already watching this folder.")});
    chosen = folder(QStringLiteral("shots"));
    pane->add(true);
    chosen.clear();
    pane->add(false); // cancelled
    ASSERT_EQ(monitor->folders().size(), 2);
    EXPECT_TRUE(child<QLabel>(pane.get(), QStringLiteral("noFolders"))->isHidden());

    // A folder gone since it was added shows the warning instead of its state.
    QDir(dir.filePath(QStringLiteral("shots"))).removeRecursively();
    // The directory was deleted behind the monitor's back. Restarting makes it look at the folders
    // again before the rows are read.
    monitor->restart();
    auto *list = child<QListWidget>(pane.get(), QStringLiteral("folders"));
    ASSERT_EQ(list->count(), 2);
    QList<QLabel *> states;
    for (int row = 0; row < list->count(); ++row)
        states.append(list->itemWidget(list->item(row))->findChild<QLabel *>(QStringLiteral("state")));
    EXPECT_EQ(states.at(0)->text(), QStringLiteral("Active"));
    EXPECT_EQ(states.at(1)->toolTip(), QStringLiteral("Folder not found"));

    // Row 1 is the folder added with true, which comes with one ready-made rule: kind is image.
    select(1);
    ASSERT_NE(detail(), nullptr);
    QWidget *rule = onlyRule();
    EXPECT_EQ(child<QComboBox>(rule, QStringLiteral("criterion"))->currentText(), QStringLiteral("Kind"));
    EXPECT_EQ(child<QComboBox>(rule, QStringLiteral("value"))->currentText(), QStringLiteral("Image"));

    EXPECT_TRUE(remove->isEnabled());
    // Removing the selected folder clears the selection instead of moving it to the remaining row,
    // so the button goes off and the placeholder comes back.
    remove->click();
    ASSERT_EQ(monitor->folders().size(), 1);
    EXPECT_EQ(monitor->folders().first().path, dir.filePath(QStringLiteral("inbox")));
    EXPECT_FALSE(pane->selected().has_value());
    EXPECT_FALSE(remove->isEnabled());
    EXPECT_EQ(child<QStackedWidget>(pane.get(), QString())->currentWidget(), placeholder);
}

TEST_F(FolderPaneTest, EachSwitchChangesExactlyItsField)
{
    chosen = folder(QStringLiteral("inbox"));
    pane->add(false);
    select(0);
    struct Case
    {
        const char *control;
        std::function<void(WatchedFolder &)> expected;
    };
    const QList<Case> cases{
        {"enabled", [](WatchedFolder &f) { f.enabled = !f.enabled; }},
        {"caseSensitive", [](WatchedFolder &f) { f.caseSensitive = !f.caseSensitive; }},
        {"delayProcessing", [](WatchedFolder &f) { f.delayProcessing = !f.delayProcessing; }},
        {"newShelfPerFile", [](WatchedFolder &f) { f.newShelfPerFile = !f.newShelfPerFile; }},
        {"includeSubfolders", [](WatchedFolder &f) { f.includeSubfolders = !f.includeSubfolders; }},
    };
    // The record isn't reset between cases, so the changes pile up. Each expectation is therefore
    // a flip of the current record, and a click that alters a second field fails the comparison.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.control);
        WatchedFolder expected = monitor->folders().first();
        c.expected(expected);
        child<QCheckBox>(detail(), QString::fromUtf8(c.control))->click();
        EXPECT_EQ(monitor->folders().first(), expected);
    }
    // The loop has left includeSubfolders switched on, so the warning shows. isVisibleTo() ignores
    // that the window itself isn't on screen.
    EXPECT_TRUE(child<QLabel>(detail(), QStringLiteral("subfolderWarning"))->isVisibleTo(detail()));
    child<QCheckBox>(detail(), QStringLiteral("includeSubfolders"))->click();
    EXPECT_FALSE(child<QLabel>(detail(), QStringLiteral("subfolderWarning"))->isVisibleTo(detail()));

    WatchedFolder expected = monitor->folders().first();
    expected.matchAll = false;
    // Emits the signal a user's choice would send. Index 1 is the entry that sets matchAll to
    // false.
    child<QComboBox>(detail(), QStringLiteral("matchAll"))->activated(1);
    EXPECT_EQ(monitor->folders().first(), expected);
}

TEST_F(FolderPaneTest, TheEditorOfADeepFolderWithEveryKindOfRuleFitsTheSettingsWindow)
{
    chosen = folder(QStringLiteral("a-folder-with-a-rather-long-name/and-another-one-inside-it/Incoming Scans"));
    pane->add(false);
    QList<WatchedFolder> folders = monitor->folders();
    using C = FolderRule::Criterion;
    using M = FolderRule::Comparison;
    // One rule for each kind of value editor, a text field, a number box and a list, so that the
    // widest row counts towards the minimum width.
    folders.first().rules = {{QUuid::createUuid(), C::fileExtension, M::doesNotContain, QStringLiteral("pdf")},
                             {QUuid::createUuid(), C::fileSize, M::greaterThan, QStringLiteral("2000000")},
                             {QUuid::createUuid(), C::kind, M::doesNotEqual, QStringLiteral("presentation")}};
    monitor->setFolders(folders);

    // The registry is shared by the whole process and this builder captures the fixture, so it has
    // to be cleared before the fixture is gone.
    SettingsPaneRegistry::shared().setBuilder(SettingsSection::monitoring, [this] {
        return new FolderMonitoringPane(*monitor, alerts, [](bool) { return QString(); });
    });
    SettingsState::shared().setSection(SettingsSection::monitoring);
    SettingsEnvironment environment;
    environment.model = &model;
    environment.services = &services;
    environment.alerts = &alerts;
    SettingsView view(environment, SettingsState::shared());
    view.resize(760, 540);
    // Showing the view lays it out at the given size. Until then the viewport's width would mean
    // nothing for the comparison below.
    view.show();
    child<QListWidget>(view.pane(), QStringLiteral("folders"))->setCurrentRow(0);
    ASSERT_NE(view.pane()->findChild<FolderDetail *>(QStringLiteral("detail")), nullptr);
    const auto *scroll = view.findChild<QScrollArea *>();
    // The pane is never scrolled sideways: what is wider than the viewport is cut off.
    EXPECT_LE(scroll->widget()->minimumSizeHint().width(), scroll->viewport()->width());
    // Puts the shared registry and section back, so that later tests don't meet this builder or
    // open on this pane.
    SettingsPaneRegistry::shared().clear();
    SettingsState::shared().setSection(SettingsSection::general);
}

TEST_F(FolderPaneTest, RulesFollowTheirCriterionAndSizesAreMegabytes)
{
    chosen = folder(QStringLiteral("inbox"));
    pane->add(false);
    select(0);
    child<QToolButton>(detail(), QStringLiteral("addRule"))->click();
    ASSERT_EQ(monitor->folders().first().rules.size(), 1);
    const FolderRule added = monitor->folders().first().rules.first();
    EXPECT_EQ(added.criterion, FolderRule::Criterion::fileExtension);
    EXPECT_EQ(added.comparison, FolderRule::Comparison::equals);
    EXPECT_TRUE(added.value.isEmpty());

    // Reads the first rule from the monitor at each call, so the checks see what was stored and
    // not what a widget shows.
    const auto rule = [this] { return monitor->folders().first().rules.first(); };
    // The index is the position in the criterion picker: 0 file name, 1 extension, 2 size, 3 kind.
    const auto setCriterion = [this](int index) {
        child<QComboBox>(onlyRule(), QStringLiteral("criterion"))->activated(index);
    };
    // File name with Contains and a value, then the other criteria.
    setCriterion(0);
    child<QComboBox>(onlyRule(), QStringLiteral("comparison"))
        ->activated(int(FolderRule::comparisons(FolderRule::Criterion::fileName).indexOf(FolderRule::Comparison::contains)));
    auto *text = child<QLineEdit>(onlyRule(), QStringLiteral("value"));
    QTest::keyClicks(text, QStringLiteral("report"));
    EXPECT_EQ(rule().value, QStringLiteral("report"));
    // Each key is stored in the rule at once, yet the row must not be rebuilt for it, or the field
    // would vanish under the user's typing.
    EXPECT_EQ(onlyRule()->findChild<QLineEdit *>(QStringLiteral("value")), text) << "typing keeps the field";

    // Contains is kept because extensions offer it too, but the typed value is dropped. Going on
    // to size, the comparison falls back to the first that sizes offer.
    setCriterion(1);
    EXPECT_EQ(rule().comparison, FolderRule::Comparison::contains);
    EXPECT_TRUE(rule().value.isEmpty());

    setCriterion(2);
    EXPECT_EQ(rule().comparison, FolderRule::comparisons(FolderRule::Criterion::fileSize).first());
    EXPECT_EQ(child<QDoubleSpinBox>(onlyRule(), QStringLiteral("value"))->value(), 0.0);

    setCriterion(3);
    EXPECT_EQ(rule().value, QStringLiteral("image"));
    EXPECT_EQ(child<QComboBox>(onlyRule(), QStringLiteral("value"))->currentText(), QStringLiteral("Image"));

    setCriterion(2);
    struct Entry
    {
        QLocale locale;
        const char *typed;
        const char *stored;
    };
    // The number is typed in megabytes and stored in bytes: "1,5" with a German decimal comma
    // gives 1.5 × 1,000,000 = 1500000. In the last entry the box takes six decimals, so the final
    // 5 is refused and 0.000001 is stored as 1.
    for (const Entry &e : {Entry{QLocale(QLocale::German, QLocale::Germany), "1,5", "1500000"},
                           Entry{QLocale(QLocale::English, QLocale::UnitedStates), "2.5", "2500000"},
                           Entry{QLocale(QLocale::English, QLocale::UnitedStates), "0.0000015", "1"}}) {
        SCOPED_TRACE(e.typed);
        auto *size = child<QDoubleSpinBox>(onlyRule(), QStringLiteral("value"));
        size->setLocale(e.locale);
        // Selecting the old text makes the first key replace it instead of adding to it.
        size->selectAll();
        QTest::keyClicks(size, QString::fromUtf8(e.typed));
        EXPECT_EQ(rule().value, QString::fromUtf8(e.stored));
    }

    // Shown without the zeros that end the six decimals.
    for (const auto &[stored, shown] : {std::pair{"4200", "0.0042"}, std::pair{"2500000", "2.5"},
                                        std::pair{"3000000", "3"}}) {
        SCOPED_TRACE(stored);
        QList<WatchedFolder> folders = monitor->folders();
        // Changes the record from outside the pane, so the open editor has to reload it: 4200
        // bytes ÷ 1,000,000 shows as 0.0042.
        folders.first().rules.first().value = QString::fromUtf8(stored);
        monitor->setFolders(folders);
        EXPECT_EQ(child<QDoubleSpinBox>(onlyRule(), QStringLiteral("value"))->text(), QString::fromUtf8(shown));
    }

    QList<WatchedFolder> folders = monitor->folders();
    // A stored size that isn't a number is shown as 0.
    folders.first().rules.first().value = QStringLiteral("abc");
    monitor->setFolders(folders);
    EXPECT_EQ(child<QDoubleSpinBox>(onlyRule(), QStringLiteral("value"))->value(), 0.0);

    child<QToolButton>(onlyRule(), QStringLiteral("deleteRule"))->click();
    EXPECT_TRUE(monitor->folders().first().rules.isEmpty());
}

// A user changes a criterion with the picker itself: keys on the closed picker and a choice
// from its open list. The rows are rebuilt for the new criterion while the picker's signal is
// still running, and the picker keeps the focus in the new row.
TEST_F(FolderPaneTest, ChangingACriterionWithThePickerItselfKeepsTheRowBeingEdited)
{
    chosen = folder(QStringLiteral("inbox"));
    pane->add(false);
    // Keyboard focus needs an active window, so unlike the other tests on this fixture's pane,
    // this one shows it and waits for activation.
    pane->show();
    pane->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(pane.get()));
    select(0);
    child<QToolButton>(detail(), QStringLiteral("addRule"))->click();
    const auto rule = [this] { return monitor->folders().first().rules.first(); };
    const auto picker = [this] { return child<QComboBox>(onlyRule(), QStringLiteral("criterion")); };
    using C = FolderRule::Criterion;

    struct Step
    {
        const char *how;
        std::function<void(QComboBox *)> act;
        C expected;
    };
    // Makes a step that opens the list with a click, waits until it is visible, moves down from
    // the current entry the given number of times and accepts with Return.
    const auto fromList = [](int down) {
        return [down](QComboBox *box) {
            QTest::mouseClick(box, Qt::LeftButton);
            ASSERT_TRUE(QTest::qWaitFor([box] { return box->view()->isVisible(); }));
            for (int i = 0; i < down; ++i)
                QTest::keyClick(box->view(), Qt::Key_Down);
            QTest::keyClick(box->view(), Qt::Key_Return);
        };
    };
    // Each step starts from the criterion the one before it left. A new rule is on extension (1),
    // so two Down keys reach size and kind, Home goes to file name (0), one down in the list gives
    // 1, and two more give 3, kind.
    const QList<Step> steps{
        {"Down key", [](QComboBox *box) { QTest::keyClick(box, Qt::Key_Down); }, C::fileSize},
        {"Down key again", [](QComboBox *box) { QTest::keyClick(box, Qt::Key_Down); }, C::kind},
        {"Home key", [](QComboBox *box) { QTest::keyClick(box, Qt::Key_Home); }, C::fileName},
        {"list, one down", fromList(1), C::fileExtension},
        {"list, two down", fromList(2), C::kind},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.how);
        // Fetched again for each step, since the picker used in the step before went away with its
        // row.
        QComboBox *box = picker();
        box->setFocus();
        step.act(box);
        QTest::qWait(0); // the old row goes once control is back in the event loop
        EXPECT_EQ(rule().criterion, step.expected);
        ASSERT_NE(onlyRule(), nullptr);
        // The picker's entries are in the order of the enum, so the index can be compared with the
        // criterion's number.
        EXPECT_EQ(picker()->currentIndex(), int(step.expected));
        EXPECT_EQ(pane->focusWidget(), picker());
    }
}

} // namespace
