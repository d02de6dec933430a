#include "model/ShortcutValidation.h"

namespace pondry {

ShortcutValidation ShortcutValidation::validate(const KeyCombo &combo, KeyboardAction action,
                                                const QMap<QString, KeyCombo> &shortcuts)
{
    if (!combo.isValidHotKey())
        return needsModifier();
    // When several actions hold the combination, the first in action order is named, so the
    // verdict does not depend on how the map happens to be ordered; an entry under a key that
    // names no action never hides a real holder.
    std::optional<KeyboardAction> holder;
    const QString ownKey = action.rawValue();
    for (auto it = shortcuts.cbegin(); it != shortcuts.cend(); ++it) {
        if (it.value() != combo || it.key() == ownKey)
            continue;
        const auto other = KeyboardAction::fromRawValue(it.key());
        if (other && (!holder || *other < *holder))
            holder = other;
    }
    if (holder)
        return conflict(*holder);
    return ok();
}

} // namespace pondry
