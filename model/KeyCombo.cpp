/*
 * Converts a stored shortcut to its X11 and display forms, and converts keysyms, Qt keys and
 * modifier states back to the stored form. Keys are looked up through findKey() in two constant
 * tables, while modifiers are translated flag by flag. A key the tables lack gives an empty
 * optional, except in displayString(), which prints its code. Nothing here keeps state, so the
 * calls can come in any order.
 */
#include "model/KeyCombo.h"

#include <QStringList>

// Only the keysym constants: nothing of libX11 is linked into the model.
#include <X11/keysym.h>

#include <array>

namespace pondry {

namespace {

// X11 core modifier state bits (X.h), spelled out to keep X.h's macros out of the model.
constexpr quint32 x11ShiftMask = 1u << 0;
constexpr quint32 x11ControlMask = 1u << 2;
constexpr quint32 x11Mod1Mask = 1u << 3; // Alt
constexpr quint32 x11Mod4Mask = 1u << 6; // Super

// One row ties a stored key code to its label, keysyms and Qt key, so a key added to a table is
// known to every lookup below.
struct KeyEntry
{
    quint32 keyCode;
    const char *name;
    quint32 keysym;
    quint32 shiftedKeysym; // what the key gives with Shift on a US layout
    int qtKey;
};

// The named keys, then the function keys (which make a hot key without any modifier).
constexpr std::array<KeyEntry, 56> namedKeys{{
    {0, "A", XK_a, XK_A, Qt::Key_A},
    {11, "B", XK_b, XK_B, Qt::Key_B},
    {8, "C", XK_c, XK_C, Qt::Key_C},
    {2, "D", XK_d, XK_D, Qt::Key_D},
    {14, "E", XK_e, XK_E, Qt::Key_E},
    {3, "F", XK_f, XK_F, Qt::Key_F},
    {5, "G", XK_g, XK_G, Qt::Key_G},
    {4, "H", XK_h, XK_H, Qt::Key_H},
    {34, "I", XK_i, XK_I, Qt::Key_I},
    {38, "J", XK_j, XK_J, Qt::Key_J},
    {40, "K", XK_k, XK_K, Qt::Key_K},
    {37, "L", XK_l, XK_L, Qt::Key_L},
    {46, "M", XK_m, XK_M, Qt::Key_M},
    {45, "N", XK_n, XK_N, Qt::Key_N},
    {31, "O", XK_o, XK_O, Qt::Key_O},
    {35, "P", XK_p, XK_P, Qt::Key_P},
    {12, "Q", XK_q, XK_Q, Qt::Key_Q},
    {15, "R", XK_r, XK_R, Qt::Key_R},
    {1, "S", XK_s, XK_S, Qt::Key_S},
    {17, "T", XK_t, XK_T, Qt::Key_T},
    {32, "U", XK_u, XK_U, Qt::Key_U},
    {9, "V", XK_v, XK_V, Qt::Key_V},
    {13, "W", XK_w, XK_W, Qt::Key_W},
    {7, "X", XK_x, XK_X, Qt::Key_X},
    {16, "Y", XK_y, XK_Y, Qt::Key_Y},
    {6, "Z", XK_z, XK_Z, Qt::Key_Z},
    {18, "1", XK_1, XK_exclam, Qt::Key_1},
    {19, "2", XK_2, XK_at, Qt::Key_2},
    {20, "3", XK_3, XK_numbersign, Qt::Key_3},
    {21, "4", XK_4, XK_dollar, Qt::Key_4},
    {23, "5", XK_5, XK_percent, Qt::Key_5},
    {22, "6", XK_6, XK_asciicircum, Qt::Key_6},
    {26, "7", XK_7, XK_ampersand, Qt::Key_7},
    {28, "8", XK_8, XK_asterisk, Qt::Key_8},
    {25, "9", XK_9, XK_parenleft, Qt::Key_9},
    {29, "0", XK_0, XK_parenright, Qt::Key_0},
    {49, "Space", XK_space, XK_space, Qt::Key_Space},
    {36, "Return", XK_Return, XK_Return, Qt::Key_Return},
    {48, "Tab", XK_Tab, XK_ISO_Left_Tab, Qt::Key_Tab},
    {51, "Backspace", XK_BackSpace, XK_BackSpace, Qt::Key_Backspace},
    {53, "Esc", XK_Escape, XK_Escape, Qt::Key_Escape},
    {123, "Left", XK_Left, XK_Left, Qt::Key_Left},
    {124, "Right", XK_Right, XK_Right, Qt::Key_Right},
    {125, "Down", XK_Down, XK_Down, Qt::Key_Down},
    {126, "Up", XK_Up, XK_Up, Qt::Key_Up},
    {27, "-", XK_minus, XK_underscore, Qt::Key_Minus},
    {24, "=", XK_equal, XK_plus, Qt::Key_Equal},
    {33, "[", XK_bracketleft, XK_braceleft, Qt::Key_BracketLeft},
    {30, "]", XK_bracketright, XK_braceright, Qt::Key_BracketRight},
    {41, ";", XK_semicolon, XK_colon, Qt::Key_Semicolon},
    {39, "'", XK_apostrophe, XK_quotedbl, Qt::Key_Apostrophe},
    {43, ",", XK_comma, XK_less, Qt::Key_Comma},
    {47, ".", XK_period, XK_greater, Qt::Key_Period},
    {44, "/", XK_slash, XK_question, Qt::Key_Slash},
    {42, "\\", XK_backslash, XK_bar, Qt::Key_Backslash},
    {50, "`", XK_grave, XK_asciitilde, Qt::Key_QuoteLeft},
}};

// The size must match the number of rows: a spare slot would be zero-filled, and its code 0 is the
// A key, which isFunctionKey() would then accept without a modifier.
constexpr std::array<KeyEntry, 12> functionKeys{{
    {122, "F1", XK_F1, XK_F1, Qt::Key_F1},
    {120, "F2", XK_F2, XK_F2, Qt::Key_F2},
    {99, "F3", XK_F3, XK_F3, Qt::Key_F3},
    {118, "F4", XK_F4, XK_F4, Qt::Key_F4},
    {96, "F5", XK_F5, XK_F5, Qt::Key_F5},
    {97, "F6", XK_F6, XK_F6, Qt::Key_F6},
    {98, "F7", XK_F7, XK_F7, Qt::Key_F7},
    {100, "F8", XK_F8, XK_F8, Qt::Key_F8},
    {101, "F9", XK_F9, XK_F9, Qt::Key_F9},
    {109, "F10", XK_F10, XK_F10, Qt::Key_F10},
    {103, "F11", XK_F11, XK_F11, Qt::Key_F11},
    {111, "F12", XK_F12, XK_F12, Qt::Key_F12},
}};

// Scans the named keys, then the function keys, and returns the first match or null. The pointer
// refers to a constant table, so it stays valid for the whole run.
template <class Match>
const KeyEntry *findKey(Match match)
{
    for (const KeyEntry &e : namedKeys) {
        if (match(e))
            return &e;
    }
    for (const KeyEntry &e : functionKeys) {
        if (match(e))
            return &e;
    }
    return nullptr;
}

const KeyEntry *entryFor(quint32 keyCode)
{
    return findKey([keyCode](const KeyEntry &e) { return e.keyCode == keyCode; });
}

bool isFunctionKey(quint32 keyCode)
{
    for (const KeyEntry &e : functionKeys) {
        if (e.keyCode == keyCode)
            return true;
    }
    return false;
}

} // namespace

// With a modifier present the key code is not looked up, so Ctrl with an unlisted code passes here
// although x11Keysym() has nothing for it.
bool KeyCombo::isValidHotKey() const
{
    return isFunctionKey(keyCode) || (modifiers & (command | control | option)) != 0;
}

QString KeyCombo::displayString() const
{
    // The order of these tests fixes the order of the text: code 45 with modifiers 0x900 (option
    // and command) gives "Alt+Super+N".
    QStringList parts;
    if (modifiers & control)
        parts << QStringLiteral("Ctrl");
    if (modifiers & option)
        parts << QStringLiteral("Alt");
    if (modifiers & shift)
        parts << QStringLiteral("Shift");
    if (modifiers & command)
        parts << QStringLiteral("Super");
    if (const KeyEntry *e = entryFor(keyCode))
        parts << QString::fromLatin1(e->name);
    else
        parts << QStringLiteral("#%1").arg(keyCode);
    return parts.join(u'+');
}

std::optional<quint32> KeyCombo::x11Keysym() const
{
    if (const KeyEntry *e = entryFor(keyCode))
        return e->keysym;
    return std::nullopt;
}

// The stored bits and the X11 bits sit at different positions, so each is mapped on its own:
// control and shift, 0x600, become 0x4 | 0x1 = 0x5.
quint32 KeyCombo::x11Modifiers() const
{
    quint32 state = 0;
    if (modifiers & shift)
        state |= x11ShiftMask;
    if (modifiers & control)
        state |= x11ControlMask;
    if (modifiers & option)
        state |= x11Mod1Mask;
    if (modifiers & command)
        state |= x11Mod4Mask;
    return state;
}

std::optional<quint32> KeyCombo::keyCodeForKeysym(quint32 keysym)
{
    // Either symbol of a key matches: XK_exclam is the shifted keysym in the row for 1, so it
    // gives code 18.
    if (const KeyEntry *e = findKey([keysym](const KeyEntry &e) { return e.keysym == keysym || e.shiftedKeysym == keysym; }))
        return e->keyCode;
    return std::nullopt;
}

std::optional<quint32> KeyCombo::keyCodeForQtKey(int qtKey)
{
    // Qt reports Shift+Tab as a key of its own that no row lists, so it is sent to Tab's row. Code
    // 48 must stay in the table, because the result is dereferenced without a null test.
    if (qtKey == Qt::Key_Backtab) // Shift+Tab
        return entryFor(48)->keyCode;
    // Letters and unshifted keys are found here; Qt::Key_Exclam (0x21) is not, and goes on through
    // the keysym lookup to code 18.
    if (const KeyEntry *e = findKey([qtKey](const KeyEntry &e) { return e.qtKey == qtKey; }))
        return e->keyCode;
    // Qt reports shifted symbols by their Latin-1 code, which is also their keysym.
    if (qtKey > 0x20 && qtKey < 0x7f)
        return keyCodeForKeysym(static_cast<quint32>(qtKey));
    return std::nullopt;
}

// Qt flags with no counterpart here, such as KeypadModifier, are dropped, so a keypad digit gives
// the same combination as the digit row.
quint32 KeyCombo::modifiersFromQt(Qt::KeyboardModifiers qtModifiers)
{
    quint32 m = 0;
    if (qtModifiers & Qt::ShiftModifier)
        m |= shift;
    if (qtModifiers & Qt::ControlModifier)
        m |= control;
    if (qtModifiers & Qt::AltModifier)
        m |= option;
    if (qtModifiers & Qt::MetaModifier)
        m |= command;
    return m;
}

// Lock keys set bits in an X11 state too, so only the four known masks are carried over: state
// 0x14, Mod2 and Control, gives just control, 0x400.
quint32 KeyCombo::modifiersFromX11(quint32 state)
{
    quint32 m = 0;
    if (state & x11ShiftMask)
        m |= shift;
    if (state & x11ControlMask)
        m |= control;
    if (state & x11Mod1Mask)
        m |= option;
    if (state & x11Mod4Mask)
        m |= command;
    return m;
}

} // namespace pondry
