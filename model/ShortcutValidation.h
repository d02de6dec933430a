#pragma once

#include "model/KeyCombo.h"
#include "model/KeyboardAction.h"

#include <QMap>
#include <QString>

#include <optional>

namespace pondry {

// The verdict on a key combination recorded for an action: fine, taken by another action, or
// lacking a modifier that makes it usable as a global shortcut.
struct ShortcutValidation
{
    enum class Kind { conflict, ok, needsModifier };

    Kind kind = Kind::ok;
    std::optional<KeyboardAction> conflictingAction; // set exactly for `conflict`

    static ShortcutValidation ok() { return {}; }
    static ShortcutValidation needsModifier() { return {Kind::needsModifier, std::nullopt}; }
    static ShortcutValidation conflict(KeyboardAction holder) { return {Kind::conflict, holder}; }

    // `shortcuts` is the settings' map from action raw values to combinations. Entries under
    // keys that name no action never conflict.
    static ShortcutValidation validate(const KeyCombo &combo, KeyboardAction action,
                                       const QMap<QString, KeyCombo> &shortcuts);

    friend bool operator==(const ShortcutValidation &, const ShortcutValidation &) = default;
};

} // namespace pondry
