/*
 * Checks the scripts pane against a real scripts folder: what its rows show, when they are
 * refreshed, and what managing the folder does on disk and on the desktop. The first two tests
 * build the pane directly and press its buttons, while the last goes through the settings wiring
 * and registry to see the pane placed inside the settings window. Rows are compared as plain
 * strings of symbol and name, which the fixture reads out of the widgets.
 */
#include "Pondry/Actions/ActionsTestFixture.h"

#include "Actions/ScriptsPane.h"
#include "Common/SettingsPaneRegistry.h"
#include "Common/SettingsState.h"
#include "Settings/ActionsPane.h"
#include "Settings/SettingsView.h"
#include "Settings/SettingsWiring.h"
#include "actions/ScriptsFolder.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

using namespace pondry;
using namespace pondry::test;

namespace {

class ScriptsPaneTest : public ActionsTest
{
protected:
    // Each row must hold at least two labels, the icon with its "symbol" property first and the
    // name second. A script gives "terminal Tidy", and the placeholder label gives "No scripts".
    static QStringList rows(const ScriptsPane &pane)
    {
        QStringList list;
        for (const QWidget *row : pane.findChildren<QWidget *>(QStringLiteral("scriptRow"))) {
            const QList<QLabel *> labels = row->findChildren<QLabel *>();
            list.append(labels.value(0)->property("symbol").toString() + u' ' + labels.value(1)->text());
        }
        if (pane.findChild<QLabel *>(QStringLiteral("noScripts")))
            list.append(QStringLiteral("No scripts"));
        return list;
    }
    // The title must equal the button's whole text, ellipsis included; otherwise the result is
    // null.
    static QPushButton *button(const ScriptsPane &pane, const QString &title)
    {
        for (QPushButton *b : pane.findChildren<QPushButton *>()) {
            if (b->text() == title)
                return b;
        }
        return nullptr;
    }
};

TEST_F(ScriptsPaneTest, ManageCreatesTheFolderWithItsExampleOnceAndOpensIt)
{
    ScriptsPane pane(*model);
    EXPECT_EQ(rows(pane), QStringList{QStringLiteral("No scripts")});

    button(pane, QStringLiteral("Manage…"))->click();
    EXPECT_EQ(desktop->calls, (QList<RecordingDesktop::Call>{{QStringLiteral("open"), {ScriptsFolder::path() + u'/'}}}));
    EXPECT_EQ(QDir(ScriptsFolder::path()).entryList(QDir::Files), QStringList{QStringLiteral("Duplicate Files.sh")});

    // Deleting the example while the folder is there does not bring it back.
    QFile::remove(ScriptsFolder::path() + QStringLiteral("/Duplicate Files.sh"));
    // The existing folder, not the missing example, decides whether anything is installed, so the
    // folder stays empty.
    pane.manage();
    EXPECT_TRUE(QDir(ScriptsFolder::path()).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(alerts->shown.isEmpty());

    // A folder no file manager opens is told, with where it is, rather than nothing happening.
    desktop->error = QStringLiteral("no application is set up to open it");
    pane.manage();
    ASSERT_EQ(alerts->shown.size(), 1);
    EXPECT_EQ(alerts->shown.first().message, QStringLiteral("The scripts folder couldn't be opened"));
    EXPECT_TRUE(alerts->shown.first().informativeText.contains(ScriptsFolder::path()));
}

TEST_F(ScriptsPaneTest, ListsTheFolderOnReloadWhetherOrNotScriptsAreOffered)
{
    ScriptsFolder::installExampleIfNeeded();
    ScriptsPane pane(*model);
    EXPECT_EQ(rows(pane), QStringList{QStringLiteral("terminal Duplicate Files")});

    // An empty file is enough to be listed, and its row drops the extension: Tidy.py becomes
    // "Tidy".
    QFile tidy(ScriptsFolder::path() + QStringLiteral("/Tidy.py"));
    ASSERT_TRUE(tidy.open(QIODevice::WriteOnly));
    tidy.close();
    EXPECT_EQ(rows(pane).size(), 1); // not followed by itself
    QCheckBox *offered = pane.findChild<QCheckBox *>();
    ASSERT_NE(offered, nullptr);
    EXPECT_TRUE(offered->isChecked());
    offered->click();
    EXPECT_FALSE(model->settings().scriptsEnabled);
    // Scripts are switched off at this point, yet the reload still picks up the second file.
    button(pane, QStringLiteral("Reload"))->click();
    EXPECT_EQ(rows(pane), (QStringList{QStringLiteral("terminal Duplicate Files"), QStringLiteral("terminal Tidy")}));

    // The setting changes behind the pane's back here, and the checkbox has to follow it.
    editSettings([](AppSettings &s) { s.scriptsEnabled = true; });
    EXPECT_TRUE(offered->isChecked());
}

TEST_F(ScriptsPaneTest, TheActionsSectionShowsTheActionsPaneWithTheScriptsBelowIt)
{
    ScriptsFolder::installExampleIfNeeded();
    ShellServices services;
    const auto content = SettingsWiring::install(services, *model, [this] { return new ScriptsPane(*model); });
    // Cleans up on scope exit, so a failed ASSERT that returns early is covered too. It is
    // declared before the window, so the window is destroyed first and the registry is emptied
    // after it.
    struct ClearRegistry
    {
        ~ClearRegistry() { SettingsPaneRegistry::shared().clear(); }
    } clearAfterwards;
    // As the shell registers the panes at launch.
    for (const auto &[section, builder] : services.panes)
        SettingsPaneRegistry::shared().setBuilder(section, builder);
    // The section is chosen before content() builds the view, so the view starts on the actions
    // pane.
    SettingsState::shared().setSection(SettingsSection::actions);

    std::unique_ptr<QWidget> window(content());
    auto *view = qobject_cast<SettingsView *>(window.get());
    ASSERT_NE(view, nullptr);
    view->show();
    QWidget *pane = view->pane();
    ASSERT_NE(pane, nullptr);
    EXPECT_FALSE(view->showsPlaceholder());
    // The section's pane has to be a container: findChild does not match the object it is called
    // on, so both panes must sit below it.
    EXPECT_EQ(qobject_cast<ActionsPane *>(pane), nullptr) << "the built-in pane alone was replaced";
    auto *actions = pane->findChild<ActionsPane *>();
    auto *scripts = pane->findChild<ScriptsPane *>();
    ASSERT_NE(actions, nullptr);
    ASSERT_NE(scripts, nullptr);
    // geometry() is relative to the parent widget, so the comparison relies on both panes sharing
    // one.
    EXPECT_LT(actions->geometry().top(), scripts->geometry().top()) << "the scripts list is below";
    EXPECT_EQ(rows(*scripts), QStringList{QStringLiteral("terminal Duplicate Files")});
}

} // namespace
