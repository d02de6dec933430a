/*
 * Builds the trigger and keyboard panes under different session types and checks that the note
 * naming XWayland appears for Wayland only, in either spelling. The environment is shared by the
 * whole process, so the old value is put back at the end.
 */
#include "Pondry/Settings/SettingsFixture.h"

#include "Settings/ActivationPane.h"
#include "Settings/KeyboardPane.h"

#include <QLabel>

namespace pondry::test {
namespace {

using WaylandNoteTest = SettingsFixture;

TEST_F(WaylandNoteTest, TheTriggerAndShortcutPanesSayWhatAWaylandSessionLimits)
{
    const QByteArray previous = qgetenv("XDG_SESSION_TYPE");
    // Set to empty and not set at all are restored differently, so this is kept beside the value.
    const bool hadPrevious = qEnvironmentVariableIsSet("XDG_SESSION_TYPE");
    const struct
    {
        const char *session;
        bool noted;
    } cases[] = {{"wayland", true}, {"Wayland", true}, {"x11", false}, {"", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.session);
        qputenv("XDG_SESSION_TYPE", c.session);
        ActivationPane activation(environment);
        KeyboardPane keyboard(environment);
        for (QWidget *pane : {static_cast<QWidget *>(&activation), static_cast<QWidget *>(&keyboard)}) {
            const QLabel *note = pane->findChild<QLabel *>(QStringLiteral("waylandNote"));
            EXPECT_EQ(note != nullptr, c.noted);
            if (note) {
                EXPECT_TRUE(note->text().contains(QStringLiteral("XWayland")));
            }
        }
    }
    if (hadPrevious)
        qputenv("XDG_SESSION_TYPE", previous);
    else
        qunsetenv("XDG_SESSION_TYPE");
}

} // namespace
} // namespace pondry::test
