/*
 * Checks the role that accessibility clients read from different widgets after the window roles
 * are installed. One table holds a presented Settings window, a shelf panel, a child view, a popup
 * and a dialog, and a loop queries Qt for the interface of each. Only the first two are expected
 * to report as plain windows.
 */
#include "Shell/WindowAccessibility.h"
#include "Shell/WindowPresenter.h"
#include "Shelves/ShelfPanel.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QDialog>
#include <QLabel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace pondry;

namespace {

// Screen readers heard the shelves and Settings as a "filler" with no window around it.
TEST(WindowAccessibility, PondrysWindowsAreWindowsAndWhatIsInsideOrAboveThemKeepsItsRole)
{
    // Installed before the first query, because Qt caches the accessible interface it creates for
    // an object.
    WindowAccessibility::install();
    QTemporaryDir dir;
    WindowPresenter presenter(dir.filePath(QStringLiteral("frames.conf")));
    presenter.setContentBuilder(WindowPresenter::settingsId, [] { return new QLabel(QStringLiteral("panes")); });
    presenter.presentSettings();
    QWidget *settings = presenter.window(WindowPresenter::settingsId);
    ASSERT_NE(settings, nullptr);
    ShelfPanel shelf(false);
    auto *inShelf = new QWidget(&shelf);
    // A popup is top level too, so having no parent is not enough to earn the window role.
    QWidget popup(nullptr, Qt::Popup);
    QDialog dialog;

    const struct
    {
        const char *what;
        QWidget *widget;
        QAccessible::Role role;
    } cases[] = {
        {"the Settings window", settings, QAccessible::Window},
        {"a shelf", &shelf, QAccessible::Window},
        {"a view inside a shelf", inShelf, QAccessible::Client},
        {"a popup", &popup, QAccessible::Client},
        {"a dialog, which Qt describes itself", &dialog, QAccessible::Dialog},
    };
    for (const auto &c : cases) {
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(c.widget);
        ASSERT_NE(accessible, nullptr) << c.what;
        EXPECT_EQ(accessible->role(), c.role) << c.what;
    }
    // The window's name is its title, as before.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(settings)->text(QAccessible::Name), QStringLiteral("Pondry Settings"));
    presenter.close(WindowPresenter::settingsId);
}

} // namespace
