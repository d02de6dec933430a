#pragma once

#include "model/Hashing.h"
#include "model/Json.h"

#include <QString>
#include <Qt>

#include <optional>

namespace pondry {

// One key with the modifier keys held with it, as a global shortcut is stored.
//
// `keyCode` is the layout-independent virtual key code that settings files have always held (the
// key's position on an ANSI keyboard: 0 is A, 49 is Space, 122 is F1), and `modifiers` uses the
// bits below, so stored shortcuts stay readable unchanged. The X11 forms are derived
// from these through one table, here and nowhere else.
struct KeyCombo
{
    static constexpr quint32 command = 0x100; // the Super key here
    static constexpr quint32 shift = 0x200;
    static constexpr quint32 control = 0x400;
    static constexpr quint32 option = 0x800; // Alt

    quint32 keyCode = 0;
    quint32 modifiers = 0;

    // F1 to F12 alone, or any key with Super, Ctrl or Alt; Shift alone is not enough.
    bool isValidHotKey() const;

    // The combination as Linux desktops write it: "Ctrl+Alt+Shift+Super+N"; a key with no name
    // shows as "#" and its code.
    QString displayString() const;

    // The X11 keysym of the key (its unshifted symbol), or nothing for a key the table lacks.
    std::optional<quint32> x11Keysym() const;
    // The X11 modifier state bits (ShiftMask, ControlMask, Mod1Mask for Alt, Mod4Mask for Super).
    quint32 x11Modifiers() const;

    // The key code for an X11 keysym, shifted or not ("a", "A" and on a US layout "!" for 1).
    static std::optional<quint32> keyCodeForKeysym(quint32 keysym);
    // The key code for a Qt key as a key event reports it.
    static std::optional<quint32> keyCodeForQtKey(int qtKey);
    static quint32 modifiersFromQt(Qt::KeyboardModifiers qtModifiers);
    static quint32 modifiersFromX11(quint32 state);

    friend bool operator==(const KeyCombo &, const KeyCombo &) = default;

    static auto jsonFields()
    {
        using namespace json;
        return std::tuple{field("keyCode", &KeyCombo::keyCode), field("modifiers", &KeyCombo::modifiers)};
    }
};

inline size_t qHash(const KeyCombo &k, size_t seed = 0) noexcept
{
    return qHashMulti(seed, k.keyCode, k.modifiers);
}

} // namespace pondry
