/*
 * Pins down how a key code plus modifier bits is validated, shown, stored and translated. The
 * class uses its own key codes and modifier bits; X11 keysyms and Qt keys are converted to and
 * from them. Several tests walk a table of combinations, and one scans a whole range of codes to
 * check that the X11 mapping can be reversed.
 */
#include "model/KeyCombo.h"

#include <X11/keysym.h>

#include <gtest/gtest.h>

using namespace pondry;

namespace {
// Code 0 is a real key, so zero cannot stand for "no key"; lookups return an empty optional for
// that.
constexpr quint32 kA = 0, kN = 45, kF5 = 96, kF1 = 122;
}

TEST(KeyCombo, ModifierBitsAreTheStoredOnes)
{
    // These values end up in stored JSON, so changing one would alter the meaning of saved
    // combinations.
    EXPECT_EQ(KeyCombo::command, 256u);
    EXPECT_EQ(KeyCombo::shift, 512u);
    EXPECT_EQ(KeyCombo::control, 1024u);
    EXPECT_EQ(KeyCombo::option, 2048u);
}

TEST(KeyCombo, ValidHotKeyNeedsSuperCtrlOrAltUnlessItIsAFunctionKey)
{
    // Shift alone is enough for a function key but not for a letter. An unknown modifier bit or an
    // unnamed key makes the combination invalid.
    const std::pair<KeyCombo, bool> cases[] = {
        {{kF5, 0}, true},
        {{kF1, KeyCombo::shift}, true},
        {{111, 0}, true}, // F12
        {{kA, 0}, false},
        {{kA, KeyCombo::shift}, false},
        {{kA, KeyCombo::option}, true},
        {{kA, KeyCombo::control}, true},
        {{kA, KeyCombo::command | KeyCombo::shift}, true},
        {{kA, 0x1000}, false}, // a bit with no meaning
        {{105, 0}, false},     // a key no table names
    };
    for (const auto &[combo, valid] : cases)
        EXPECT_EQ(combo.isValidHotKey(), valid) << combo.keyCode << "/" << combo.modifiers;
}

TEST(KeyCombo, DisplayStringIsTheLinuxForm)
{
    // A key without a name is shown as # and its code, still after its modifiers.
    const std::pair<KeyCombo, const char *> cases[] = {
        {{kF5, 0}, "F5"},
        {{kN, KeyCombo::control | KeyCombo::option}, "Ctrl+Alt+N"},
        {{kN, KeyCombo::command | KeyCombo::shift}, "Shift+Super+N"},
        // Always Ctrl, Alt, Shift, Super, whatever the bits.
        {{kA, KeyCombo::command | KeyCombo::shift | KeyCombo::option | KeyCombo::control}, "Ctrl+Alt+Shift+Super+A"},
        {{105, KeyCombo::option}, "Alt+#105"},
        {{49, KeyCombo::control}, "Ctrl+Space"},
        {{36, KeyCombo::control}, "Ctrl+Return"},
        {{126, KeyCombo::option}, "Alt+Up"},
        {{42, KeyCombo::control}, "Ctrl+\\"},
        {{29, KeyCombo::control}, "Ctrl+0"},
        {{111, 0}, "F12"},
    };
    for (const auto &[combo, text] : cases)
        EXPECT_EQ(combo.displayString(), QString::fromUtf8(text));
}

TEST(KeyCombo, X11TranslationGoesBothWays)
{
    EXPECT_EQ(KeyCombo({kA, 0}).x11Keysym(), quint32(XK_a));
    EXPECT_EQ(KeyCombo({kN, 0}).x11Keysym(), quint32(XK_n));
    EXPECT_EQ(KeyCombo({kF5, 0}).x11Keysym(), quint32(XK_F5));
    EXPECT_EQ(KeyCombo({50, 0}).x11Keysym(), quint32(XK_grave));
    EXPECT_FALSE(KeyCombo({105, 0}).x11Keysym());

    // Every named key maps to a keysym that maps back to it.
    for (quint32 code = 0; code < 128; ++code) {
        // Codes without a keysym are skipped, so the loop checks reversibility and not how many
        // keys are named.
        if (const auto sym = KeyCombo{code, 0}.x11Keysym()) {
            EXPECT_EQ(KeyCombo::keyCodeForKeysym(*sym), code) << code;
        }
    }
    // The way back is many-to-one: XK_N gives the same code as XK_n, and the shifted Tab symbol
    // gives 48, as Qt's Backtab does below.
    EXPECT_EQ(KeyCombo::keyCodeForKeysym(XK_N), kN);
    EXPECT_EQ(KeyCombo::keyCodeForKeysym(XK_exclam), 18u);
    EXPECT_EQ(KeyCombo::keyCodeForKeysym(XK_ISO_Left_Tab), 48u);
    EXPECT_FALSE(KeyCombo::keyCodeForKeysym(XK_Home));

    const KeyCombo all{kA, KeyCombo::command | KeyCombo::shift | KeyCombo::control | KeyCombo::option};
    // The X11 masks are Shift (bit 0), Control (bit 2), Mod1 (bit 3) and Mod4 (bit 6), together
    // 77. Adding the two lock bits makes 95, which must still translate to the same four
    // modifiers.
    EXPECT_EQ(all.x11Modifiers(), (1u << 0) | (1u << 2) | (1u << 3) | (1u << 6));
    EXPECT_EQ(KeyCombo::modifiersFromX11(all.x11Modifiers() | (1u << 1) | (1u << 4)), all.modifiers)
        << "Caps Lock and Num Lock are not part of a combination";
}

TEST(KeyCombo, QtKeyEventsTranslate)
{
    EXPECT_EQ(KeyCombo::keyCodeForQtKey(Qt::Key_N), kN);
    EXPECT_EQ(KeyCombo::keyCodeForQtKey(Qt::Key_F5), kF5);
    EXPECT_EQ(KeyCombo::keyCodeForQtKey(Qt::Key_Escape), 53u);
    EXPECT_EQ(KeyCombo::keyCodeForQtKey(Qt::Key_Backtab), 48u);
    EXPECT_EQ(KeyCombo::keyCodeForQtKey(Qt::Key_At), 19u);
    EXPECT_FALSE(KeyCombo::keyCodeForQtKey(Qt::Key_Control));
    EXPECT_EQ(KeyCombo::modifiersFromQt(Qt::ControlModifier | Qt::MetaModifier),
              KeyCombo::control | KeyCombo::command);
    // The keypad flag has no counterpart here and is dropped.
    EXPECT_EQ(KeyCombo::modifiersFromQt(Qt::AltModifier | Qt::ShiftModifier | Qt::KeypadModifier),
              KeyCombo::option | KeyCombo::shift);
}

TEST(KeyCombo, JsonNeedsBothMembers)
{
    const KeyCombo combo{kN, KeyCombo::command | KeyCombo::shift};
    const QJsonObject j = json::encode(combo).toObject();
    EXPECT_EQ(j, (QJsonObject{{"keyCode", 45}, {"modifiers", 768}}));
    KeyCombo back;
    ASSERT_TRUE(json::decode(j, back));
    EXPECT_EQ(back, combo);
    EXPECT_EQ(qHash(back, 5), qHash(combo, 5));

    // 4294967296 is 2^32, one more than 32 unsigned bits can hold; a plain narrowing would turn it
    // into 0. A number given as a string is refused too.
    const char *bad[] = {R"({"keyCode":45})", R"({"keyCode":45,"modifiers":-1})",
                         R"({"keyCode":45,"modifiers":4294967296})", R"({"keyCode":"45","modifiers":0})"};
    for (const char *text : bad)
        EXPECT_FALSE(json::fromBytes(QByteArray(text), back)) << text;
}
