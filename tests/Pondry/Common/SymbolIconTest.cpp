#include "Common/SymbolIcon.h"
#include "actions/ActionCatalog.h"

#include <gtest/gtest.h>

namespace pondry {
namespace {

// Menus and settings panes show actions through the icon theme: a symbol without a theme name
// leaves its row without an icon.
TEST(SymbolIcon, EveryActionSymbolHasAThemeName)
{
    for (const ActionDescriptor &action : ActionCatalog::all())
        EXPECT_FALSE(SymbolIcon::themeName(action.symbol).isEmpty()) << action.symbol.toStdString();
}

} // namespace
} // namespace pondry
