/*
 * Drives a SettingsView from its sidebar and from SettingsState, and checks that row, title and
 * pane stay in step. The shared state is where the two meet: selecting a row writes the section
 * there, and setting the section there moves an open view. A section's pane comes from a
 * registered builder if there is one, else from the built-in panes, else it is a placeholder.
 */
#include "Settings/ActionsPane.h"
#include "Settings/GeneralPane.h"
#include "Settings/SettingsView.h"

#include "SettingsFixture.h"
#include "support/AccessibleWalk.h"

#include <QLabel>
#include <QListWidget>
#include <QScrollArea>

using namespace pondry;
using namespace pondry::test;

namespace {

class SettingsViewTest : public SettingsFixture
{
protected:
    QStringList sidebarRows(const SettingsView &view) const
    {
        QStringList out;
        for (int row = 0; row < view.sidebar()->count(); ++row)
            out.append(view.sidebar()->item(row)->text());
        return out;
    }
    // Joins title, description and symbol name with '|', so one comparison covers all three; a
    // real pane gives an empty string. The labels are found by object name and used at once, so
    // the placeholder must keep those names.
    QString placeholderText(const SettingsView &view) const
    {
        if (!view.showsPlaceholder())
            return {};
        return view.pane()->findChild<QLabel *>(QStringLiteral("placeholderTitle"))->text() + u'|'
               + view.pane()->findChild<QLabel *>(QStringLiteral("placeholderDescription"))->text() + u'|'
               + view.pane()->findChild<QLabel *>(QStringLiteral("placeholderSymbol"))->property("symbol").toString();
    }
};

TEST_F(SettingsViewTest, TheSidebarListsTheThirteenSectionsInOrderWithTheirSymbols)
{
    SettingsView view(environment, SettingsState::shared());
    EXPECT_EQ(sidebarRows(view),
              QStringList({"General", "Shelf", "Shelf Triggers", "Adding Files", "Actions", "Keyboard", "Screenshots",
                           "Watched Folders", "Services", "Links", "My Devices", "Clipboard History", "Advanced"}));
    QStringList symbols;
    for (SettingsSection section : SettingsSections::allCases())
        symbols.append(SettingsSections::symbol(section));
    EXPECT_EQ(symbols, QStringList({"gearshape", "square.stack", "hand.draw", "tray.and.arrow.down", "bolt",
                                    "keyboard", "camera.viewfinder", "folder.badge.gearshape", "cloud", "link",
                                    "laptopcomputer.and.arrow.down", "doc.on.clipboard", "wrench.and.screwdriver"}));
    // A title names its section exactly; nothing else does.
    EXPECT_EQ(SettingsSections::fromTitle("Shelf Triggers"), SettingsSection::activation);
    // Matching is case-sensitive, and the enumerator's name is not a title, even though "Shelf
    // Triggers" stands for activation.
    EXPECT_EQ(SettingsSections::fromTitle("shelf triggers"), std::nullopt);
    EXPECT_EQ(SettingsSections::fromTitle("activation"), std::nullopt);
}

TEST_F(SettingsViewTest, SelectingARowSwitchesThePaneAndClearingTheSelectionKeepsIt)
{
    SettingsView view(environment, SettingsState::shared());
    EXPECT_NE(qobject_cast<GeneralPane *>(view.pane()), nullptr);
    EXPECT_EQ(view.title()->text(), "General");

    // Rows count from 0, so row 4 is the fifth title, Actions.
    view.sidebar()->setCurrentRow(4);
    EXPECT_EQ(SettingsState::shared().section(), SettingsSection::actions);
    EXPECT_NE(qobject_cast<ActionsPane *>(view.pane()), nullptr);
    EXPECT_EQ(view.title()->text(), "Actions");

    // Kept to compare by address: clearing the selection must neither change the section nor build
    // the pane anew, and the view selects the Actions row again.
    QWidget *pane = view.pane();
    view.sidebar()->clearSelection();
    EXPECT_EQ(SettingsState::shared().section(), SettingsSection::actions);
    EXPECT_EQ(view.pane(), pane);
    EXPECT_EQ(view.sidebar()->selectedItems().size(), 1);
    EXPECT_EQ(view.sidebar()->selectedItems().first()->text(), "Actions");

    // Other code opens the window at a section by setting it; an open window follows at once.
    SettingsState::shared().setSection(SettingsSection::advanced);
    EXPECT_EQ(view.sidebar()->currentItem()->text(), "Advanced");
    EXPECT_EQ(view.title()->text(), "Advanced");
}

TEST_F(SettingsViewTest, SectionsWithoutAPaneShowThePlaceholderUntilOneIsRegistered)
{
    // The fixture emptied the registry, so Keyboard has no pane here although a KeyboardPane class
    // exists.
    SettingsState::shared().setSection(SettingsSection::keyboard);
    SettingsView view(environment, SettingsState::shared());
    EXPECT_EQ(placeholderText(view), "Not built yet|Keyboard arrives in a later build phase.|keyboard");

    // clipboard has to stay last: the loop leaves it as the current section, and the builder
    // registered below is for the section still on view.
    for (SettingsSection section : {SettingsSection::screenshots, SettingsSection::monitoring,
                                    SettingsSection::services, SettingsSection::devices, SettingsSection::clipboard}) {
        SettingsState::shared().setSection(section);
        EXPECT_TRUE(view.showsPlaceholder()) << SettingsSections::title(section).toStdString();
    }

    // A builder added while the placeholder shows is used the next time the detail is built.
    auto *clipboardPane = new QLabel(QStringLiteral("clipboard pane"));
    SettingsPaneRegistry::shared().setBuilder(SettingsSection::clipboard, [&] { return clipboardPane; });
    // Registering alone does not swap the pane; show() is what makes the view build its detail
    // again.
    EXPECT_TRUE(view.showsPlaceholder());
    view.show();
    EXPECT_EQ(view.pane(), clipboardPane);
}

TEST_F(SettingsViewTest, ARegisteredActionsPaneReplacesTheBuiltInOne)
{
    QLabel *scripts = nullptr;
    SettingsPaneRegistry::shared().setBuilder(SettingsSection::actions, [&] {
        scripts = new QLabel(QStringLiteral("scripts"));
        return ActionsPane::stackedWith(environment, scripts);
    });
    SettingsState::shared().setSection(SettingsSection::actions);
    SettingsView view(environment, SettingsState::shared());
    // Set only if the constructor ran the builder, so this stops the test before scripts is
    // dereferenced.
    ASSERT_NE(scripts, nullptr);
    // The pane is now a container: not an ActionsPane itself, it holds one, with the extra label
    // as its direct child.
    EXPECT_EQ(qobject_cast<ActionsPane *>(view.pane()), nullptr);
    EXPECT_NE(view.pane()->findChild<ActionsPane *>(), nullptr);
    EXPECT_EQ(scripts->parentWidget(), view.pane());
}

TEST_F(SettingsViewTest, EveryPaneFitsTheWindowsWidthWithoutClipping)
{
    SettingsView view(environment, SettingsState::shared());
    view.resize(760, 540);
    // Shown before measuring, so that the layout has given the viewport its width.
    view.show();
    const auto *scroll = view.findChild<QScrollArea *>();
    ASSERT_NE(scroll, nullptr);
    for (SettingsSection section : SettingsSections::allCases()) {
        SCOPED_TRACE(SettingsSections::title(section).toStdString());
        // The change of section puts another pane into the same scroll area, so widget() is asked
        // for again in each round.
        SettingsState::shared().setSection(section);
        // The pane is never scrolled sideways: what is wider than the viewport is cut off.
        EXPECT_LE(scroll->widget()->minimumSizeHint().width(), scroll->viewport()->width());
    }
}

TEST_F(SettingsViewTest, TheSectionSurvivesTheWindowAndStartsAtGeneral)
{
    // A fresh state is what a new run starts with.
    SettingsState fresh;
    EXPECT_EQ(fresh.section(), SettingsSection::general);

    SettingsState::shared().setSection(SettingsSection::links);
    auto view = std::make_unique<SettingsView>(environment, SettingsState::shared());
    view->show();
    view->hide();
    view->show();
    // Showing the view again must not fall back to General.
    EXPECT_EQ(view->title()->text(), "Links");
}

} // namespace

namespace {

// Every control of every built-in pane has a name a screen reader can say.
TEST_F(SettingsViewTest, EveryControlOfEveryPaneHasAnAccessibleName)
{
    SettingsView view(environment, SettingsState::shared());
    view.resize(760, 540);
    view.show();
    for (SettingsSection section : SettingsSections::allCases()) {
        SCOPED_TRACE(SettingsSections::title(section).toStdString());
        SettingsState::shared().setSection(section);
        // Compared with an empty list instead of counted, so a failure prints the entries found.
        EXPECT_EQ(unnamedControls(&view), QStringList());
    }
}

} // namespace
