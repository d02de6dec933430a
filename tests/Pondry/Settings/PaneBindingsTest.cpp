// Every control of every pane changes exactly its own setting, in the model and in
// "settings.json", and shows the stored value again.

#include "Settings/KeyboardPane.h"
#include "Settings/SettingsView.h"

#include "SettingsFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QSlider>

#include <ostream>

using namespace pondry;
using namespace pondry::test;

namespace {

// One row of the table: a single action on one control, and the settings change it must cause. The
// test applies the row twice, once to the real widget and once to a plain copy of the settings,
// and compares the two results.
struct ControlCase
{
    const char *label;
    // Picks the pane to build; makePane turns it into a widget.
    SettingsSection section;
    const char *control; // the control's object name
    enum class Kind { toggle, choose, slide } kind;
    // Read only for choose and slide. Toggle rows carry 0, because a click flips the box and needs
    // no target value.
    int value; // the choice's index or the slider's position
    // Edits a copy of the settings as the control should edit the model. It must touch just the
    // settings that belong to the control, since the comparison covers the whole struct.
    std::function<void(AppSettings &)> expect;
};

// Test names and failures show the case by its label.
void PrintTo(const ControlCase &c, std::ostream *os)
{
    *os << c.label;
}

using Kind = ControlCase::Kind;
using S = AppSettings;

// The table is a function-local static, so it is built on the first call and is ready whenever the
// suite registration below asks for it, whatever the order of static initialisation.
const std::vector<ControlCase> &cases()
{
    // Every row must move its setting away from the default, or the test stops at its own guard.
    // That is why notchHighlight can choose index 0: its default is another entry. Slider rows
    // show the scale between widget and setting: position 250 must store 0.25. The two favorite
    // rows cover both directions of one list: clicking copy takes it out and leaves the other
    // three in order, while clicking open appends it at the end.
    static const std::vector<ControlCase> all{
        // General.
        {"launchAtLogin", SettingsSection::general, "launchAtLogin", Kind::toggle, 0, [](S &s) { s.launchAtLogin = true; }},
        {"showInMenuBar", SettingsSection::general, "showInMenuBar", Kind::toggle, 0, [](S &s) { s.showInMenuBar = false; }},
        {"showInDock", SettingsSection::general, "showInDock", Kind::toggle, 0, [](S &s) { s.showInDock = true; }},
        {"colorLabels", SettingsSection::general, "colorLabels", Kind::toggle, 0, [](S &s) { s.colorLabels = false; }},
        {"intelligentNames", SettingsSection::general, "intelligentNames", Kind::toggle, 0,
         [](S &s) { s.intelligentNames = false; }},
        // Shelf.
        {"outboundClose", SettingsSection::shelf, "outboundClose", Kind::choose, 2,
         [](S &s) { s.outboundClose = S::OutboundClose::never; }},
        {"alwaysCloseAfterDragOut", SettingsSection::shelf, "alwaysCloseAfterDragOut", Kind::toggle, 0,
         [](S &s) { s.alwaysCloseAfterDragOut = true; }},
        {"copyOnDragOut", SettingsSection::shelf, "copyOnDragOut", Kind::toggle, 0, [](S &s) { s.copyOnDragOut = true; }},
        {"defaultSort", SettingsSection::shelf, "defaultSort", Kind::choose, 2,
         [](S &s) { s.defaultSort = ShelfSort::nameDescending; }},
        {"doubleClickFiles", SettingsSection::shelf, "doubleClickFiles", Kind::choose, 1,
         [](S &s) { s.doubleClickFiles = S::DoubleClickFiles::quickLook; }},
        {"doubleClickEdge", SettingsSection::shelf, "doubleClickEdge", Kind::choose, 1,
         [](S &s) { s.doubleClickEdge = S::DoubleClickEdge::retract; }},
        {"shelfLocation", SettingsSection::shelf, "shelfLocation", Kind::choose, 5,
         [](S &s) { s.shelfLocation = S::ShelfLocation::bottomRight; }},
        {"snapIntoPlace", SettingsSection::shelf, "snapIntoPlace", Kind::toggle, 0, [](S &s) { s.snapIntoPlace = false; }},
        {"retractAfterFirstDrop", SettingsSection::shelf, "retractAfterFirstDrop", Kind::toggle, 0,
         [](S &s) { s.retractAfterFirstDrop = true; }},
        {"keepInCurrentSpace", SettingsSection::shelf, "keepInCurrentSpace", Kind::toggle, 0,
         [](S &s) { s.keepInCurrentSpace = true; }},
        {"shelfTakesFocus", SettingsSection::shelf, "shelfTakesFocus", Kind::toggle, 0,
         [](S &s) { s.shelfTakesFocus = true; }},
        {"autoCloseDetailView", SettingsSection::shelf, "autoCloseDetailView", Kind::toggle, 0,
         [](S &s) { s.autoCloseDetailView = true; }},
        {"groupDrops", SettingsSection::shelf, "groupDrops", Kind::toggle, 0, [](S &s) { s.groupDrops = false; }},
        // Shelf Triggers.
        {"shakeEnabled", SettingsSection::activation, "shakeEnabled", Kind::toggle, 0, [](S &s) { s.shakeEnabled = false; }},
        {"shakeSensitivity", SettingsSection::activation, "shakeSensitivity", Kind::slide, 250,
         [](S &s) { s.shakeSensitivity = 0.25; }},
        {"edgeTriggerEnabled", SettingsSection::activation, "edgeTriggerEnabled", Kind::toggle, 0,
         [](S &s) { s.edgeTriggerEnabled = true; }},
        {"edgeTriggerEdge", SettingsSection::activation, "edgeTriggerEdge", Kind::choose, 1,
         [](S &s) { s.edgeTriggerEdge = EdgeTrigger::Edge::left; }},
        {"modifierActivation", SettingsSection::activation, "modifierActivation", Kind::toggle, 0,
         [](S &s) { s.modifierActivation = true; }},
        {"modifierKey", SettingsSection::activation, "modifierKey", Kind::choose, 2,
         [](S &s) { s.modifierKey = S::ModifierKey::command; }},
        {"notchDrop", SettingsSection::activation, "notchDrop", Kind::toggle, 0, [](S &s) { s.notchDrop = true; }},
        {"notchHighlight", SettingsSection::activation, "notchHighlight", Kind::choose, 0,
         [](S &s) { s.notchHighlight = S::NotchHighlight::always; }},
        // Adding Files.
        {"inboundItems", SettingsSection::adding, "inboundItems", Kind::choose, 2,
         [](S &s) { s.inboundItems = S::InboundItems::newShelf; }},
        {"forcePlainText", SettingsSection::adding, "forcePlainText", Kind::toggle, 0,
         [](S &s) { s.forcePlainText = true; }},
        // Actions.
        {"quickActionsEnabled", SettingsSection::actions, "quickActionsEnabled", Kind::toggle, 0,
         [](S &s) { s.quickActionsEnabled = false; }},
        {"quickActionsKeepShelfOpen", SettingsSection::actions, "quickActionsKeepShelfOpen", Kind::toggle, 0,
         [](S &s) { s.quickActionsKeepShelfOpen = true; }},
        {"favoriteCopy", SettingsSection::actions, "favorite:copy", Kind::toggle, 0,
         [](S &s) { s.favoriteActions = QStringList{"link.copy", "compress", "airdrop"}; }},
        {"favoriteOpen", SettingsSection::actions, "favorite:open", Kind::toggle, 0,
         [](S &s) { s.favoriteActions.append("open"); }},
        // Links.
        {"linkService", SettingsSection::links, "linkService", Kind::choose, 1, [](S &s) { s.linkService = "s3"; }},
        {"askForEachUpload", SettingsSection::links, "askForEachUpload", Kind::toggle, 0,
         [](S &s) { s.askForEachUpload = false; }},
        {"linkType", SettingsSection::links, "linkType", Kind::choose, 1,
         [](S &s) { s.uploadDefaults.linkType = LinkType::download; }},
        {"expiration", SettingsSection::links, "expiration", Kind::choose, 8,
         [](S &s) { s.uploadDefaults.expiration = ExpirationOption::never; }},
        {"createZip", SettingsSection::links, "createZip", Kind::toggle, 0,
         [](S &s) { s.uploadDefaults.createZip = true; }},
        // Advanced.
        {"fileLogging", SettingsSection::advanced, "fileLogging", Kind::toggle, 0, [](S &s) { s.fileLogging = true; }},
        // Keyboard.
        {"arrangeStyle", SettingsSection::keyboard, "arrangeStyle", Kind::choose, 1,
         [](S &s) { s.arrangeStyle = ShelfArrangement::Style::stack; }},
    };
    return all;
}

// Runs the one test body below once for each row. The model, registry, environment and the helpers
// for changing and reading settings come from the base fixture.
class PaneBindingsTest : public SettingsFixture, public ::testing::WithParamInterface<ControlCase>
{
protected:
    PaneBindingsTest()
    {
        // Filled before a pane is built, because the linkService row depends on it: it chooses
        // index 1 and expects "s3", the second entry here.
        registry.available = {{"icloud", "iCloud Drive", "icloud", ""}, {"s3", "Amazon S3", "server.rack", ""}};
    }

    // Hands the caller sole ownership of a fresh pane. The keyboard pane is constructed directly;
    // the other sections go through SettingsView's factory, whose raw pointer is wrapped at once.
    // The test checks the result for null.
    std::unique_ptr<QWidget> makePane(SettingsSection section)
    {
        if (section == SettingsSection::keyboard)
            return std::make_unique<KeyboardPane>(environment);
        return std::unique_ptr<QWidget>(SettingsView::builtInPane(section, environment));
    }
};

TEST_P(PaneBindingsTest, TheControlChangesExactlyItsSettingAndShowsIt)
{
    const ControlCase &c = GetParam();
    // Something else in the file first, so that a pane writing a stale copy would show.
    changeSettings([](S &s) { s.deviceName = "Desk"; });
    // A copy taken after the device name changed, so it carries "Desk" as well. A pane that wrote
    // back older settings would lose that name and fail the comparison.
    AppSettings expected = model->settings();
    c.expect(expected);
    // Without this guard, a row that expects the current value would let an unconnected control
    // pass the comparison with the model.
    ASSERT_NE(expected, model->settings()) << "the case changes nothing";

    std::unique_ptr<QWidget> pane = makePane(c.section);
    ASSERT_TRUE(pane);
    // Looked up as a plain QWidget by object name; the cast to the concrete type comes later, so a
    // wrong name and a wrong widget type fail at different lines.
    QWidget *control = pane->findChild<QWidget *>(QString::fromLatin1(c.control));
    ASSERT_NE(control, nullptr) << c.control;

    // What the control shows, as one number.
    const auto shown = [&]() -> int {
        // A check box reads as 0 or 1, a combo box as its index, a slider as its position. Other
        // widget types give -1 both times, which then fails the check that the shown value
        // changed.
        if (auto *box = qobject_cast<QCheckBox *>(control))
            return box->isChecked();
        if (auto *box = qobject_cast<QComboBox *>(control))
            return box->currentIndex();
        if (auto *slider = qobject_cast<QSlider *>(control))
            return slider->value();
        return -1;
    };
    // The display for the stored value before the action. It is used twice: the action must change
    // it, and the reset at the end must bring it back.
    const int before = shown();

    switch (c.kind) {
    case Kind::toggle: {
        auto *box = qobject_cast<QCheckBox *>(control);
        ASSERT_NE(box, nullptr);
        // click() acts like a user's press: it emits clicked as well as toggled, and does nothing
        // on a disabled box. A pane may therefore listen to either signal.
        box->click();
        break;
    }
    case Kind::choose: {
        auto *box = qobject_cast<QComboBox *>(control);
        ASSERT_NE(box, nullptr);
        // Stops at an index the combo box does not have, so a shortened list is reported here and
        // not as a puzzling settings mismatch.
        ASSERT_LT(c.value, box->count());
        box->setCurrentIndex(c.value);
        // setCurrentIndex does not emit activated, which Qt keeps for user choices, so it is sent
        // by hand. The index is set first, so a handler that reads currentIndex() sees the new
        // choice.
        Q_EMIT box->activated(c.value);
        break;
    }
    case Kind::slide: {
        auto *slider = qobject_cast<QSlider *>(control);
        ASSERT_NE(slider, nullptr);
        slider->setValue(c.value);
        break;
    }
    }

    // Compares the whole struct, so a control that also disturbs a neighbouring setting fails too.
    EXPECT_EQ(model->settings(), expected);
    // The same check on the stored form: the expected settings are encoded and must match the
    // stored object key for key.
    EXPECT_EQ(storedSettings(), json::Codec<AppSettings>::encode(expected).toObject());
    const int after = shown();
    EXPECT_NE(after, before);

    // A change made elsewhere shows in the control.
    changeSettings([](S &s) {
        // Back to the defaults except for the name set at the start, so the control's own setting
        // returns to what it was when before was read. The pane is still alive and must follow the
        // model without being rebuilt.
        s = AppSettings();
        s.deviceName = "Desk";
    });
    EXPECT_EQ(shown(), before);
}

// GoogleTest accepts only letters, digits and underscores in these names and wants them unique.
// Labels are therefore kept apart from object names: "favorite:copy" runs as favoriteCopy.
INSTANTIATE_TEST_SUITE_P(EveryControl, PaneBindingsTest, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<ControlCase> &info) { return std::string(info.param.label); });

} // namespace
