/*
 * Checks the Continue button of the release notes window: the first click stores the version in
 * the model's settings and hides the window, and a click after showing it again hides it without
 * another settings change.
 */
#include "ShellFixture.h"

#include "Shell/WhatsNewView.h"

#include <QPushButton>

using namespace pondry;

namespace {

using WhatsNewViewTest = test::ShellFixture;

TEST_F(WhatsNewViewTest, WhatsNewContinueRecordsTheVersionAndCloses)
{
    WhatsNewView view(*model, WhatsNewView::releaseNotes());
    view.show();
    EXPECT_EQ(view.heading(), "Pondry 1.0: What Changed");
    ASSERT_EQ(view.items().size(), 6);
    EXPECT_EQ(view.items()[5].body, "Passwords of protected links are kept in your keyring and shown in Shared Links.");

    view.continueButton()->click();
    EXPECT_EQ(model->settings().lastSeenVersion, "1.0");
    EXPECT_FALSE(view.isVisible());

    // Seen already: Continue only closes; nothing is saved again.
    int changes = 0;
    // Connected only after the first click, so the save that click causes is not counted.
    QObject::connect(model.get(), &AppModel::settingsChanged, [&] { ++changes; });
    view.show();
    view.continueButton()->click();
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(view.isVisible());
}

} // namespace
