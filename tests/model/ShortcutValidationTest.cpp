/*
 * Checks the verdict given when a key combination is proposed for an action: accepted, lacking a
 * modifier, or already held by another action. The stored combinations are keyed by action name,
 * and some keys deliberately match no action.
 */
#include "model/ShortcutValidation.h"

#include <gtest/gtest.h>

using namespace pondry;
using SV = ShortcutValidation;

TEST(ShortcutValidation, Verdicts)
{
    const KeyCombo ctrlAltN{45, KeyCombo::control | KeyCombo::option};
    const KeyCombo shiftA{0, KeyCombo::shift};
    const KeyCombo f5{96, 0};
    const QMap<QString, KeyCombo> stored{
        {"newShelf", ctrlAltN},
        {"captureArea", f5},
        {"someRemovedAction", KeyCombo{1, KeyCombo::command}},
    };
    struct Case
    {
        const char *what;
        KeyCombo combo;
        KeyboardAction action;
        SV expected;
    };
    // Shift alone does not count as a modifier. f5 has none either, yet it reaches the conflict
    // check, so that key is exempt from the rule. An action may keep its own combination, and a
    // conflict needs both key and modifiers to match.
    const Case cases[] = {
        {"shift alone", shiftA, KeyboardAction::paste, SV::needsModifier()},
        {"no modifier", KeyCombo{0, 0}, KeyboardAction::paste, SV::needsModifier()},
        {"free", KeyCombo{0, KeyCombo::option}, KeyboardAction::paste, SV::ok()},
        {"own combination again", ctrlAltN, KeyboardAction::newShelf, SV::ok()},
        {"held by another", ctrlAltN, KeyboardAction::paste, SV::conflict(KeyboardAction::newShelf)},
        {"function key held", f5, KeyboardAction::shelf3, SV::conflict(KeyboardAction::captureArea)},
        {"held only under an unknown key", KeyCombo{1, KeyCombo::command}, KeyboardAction::paste, SV::ok()},
        {"same key, other modifiers", KeyCombo{45, KeyCombo::control}, KeyboardAction::paste, SV::ok()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SV::validate(c.combo, c.action, stored), c.expected) << c.what;
    EXPECT_NE(SV::conflict(KeyboardAction::newShelf), SV::conflict(KeyboardAction::paste));
}

TEST(ShortcutValidation, SeveralHoldersNameTheFirstActionAndIgnoreUnknownKeys)
{
    const KeyCombo combo{45, KeyCombo::command};
    const QMap<QString, KeyCombo> stored{
        {"aaaUnknown", combo},
        {"shelf2", combo},
        {"closeShelf", combo},
    };
    // newShelf is told of closeShelf, although shelf2 is listed first. closeShelf skips its own
    // entry and is told of shelf2.
    EXPECT_EQ(SV::validate(combo, KeyboardAction::newShelf, stored), SV::conflict(KeyboardAction::closeShelf));
    EXPECT_EQ(SV::validate(combo, KeyboardAction::closeShelf, stored), SV::conflict(KeyboardAction::shelf2));
}
