#include "Triggers/HotKeyCenter.h"

#include <QCoreApplication>
#include <QList>
#include <QProcess>
#include <QTest>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace pondry::test {
namespace {

constexpr quint32 keysymN = 0x6e;
constexpr quint32 keysymK = 0x6b;

void xdotool(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    process.waitForFinished(10000);
}

// Another program on its own connection, which can hold a key combo before Pondry does.
class OtherProgram
{
public:
    OtherProgram()
        : m_connection(xcb_connect(nullptr, nullptr))
    {
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    }
    ~OtherProgram() { xcb_disconnect(m_connection); }

    // True when the server let it take the combo.
    bool grab(quint32 keysym, quint32 modifiers)
    {
        xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(m_connection);
        xcb_keycode_t *codes = xcb_key_symbols_get_keycode(symbols, keysym);
        const xcb_keycode_t code = codes ? codes[0] : 0;
        std::free(codes);
        xcb_key_symbols_free(symbols);
        xcb_generic_error_t *error = xcb_request_check(
            m_connection, xcb_grab_key_checked(m_connection, 1, m_root, uint16_t(modifiers), code,
                                               XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        std::free(error);
        return !error;
    }

private:
    xcb_connection_t *m_connection;
    xcb_window_t m_root;
};

class HotKeyCenterX11Test : public ::testing::Test
{
protected:
    HotKeyCenterX11Test()
    {
        center.setOnTrigger([this](KeyboardAction action) { triggered.append(action); });
        // A modifier an earlier program left down would turn every combo here into another one.
        xdotool({QStringLiteral("keyup"), QStringLiteral("Shift_L"), QStringLiteral("Control_L"),
                 QStringLiteral("Alt_L"), QStringLiteral("Super_L")});
        // With the focus on no window (the window that had it closed with an earlier program),
        // the server drops key presses before any grab sees them.
        xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
        std::free(xcb_request_check(connection, xcb_set_input_focus_checked(connection, XCB_INPUT_FOCUS_POINTER_ROOT,
                                                                  XCB_INPUT_FOCUS_POINTER_ROOT, XCB_CURRENT_TIME)));
        xcb_disconnect(connection);
    }

    // Presses and lets the keys go; waits until the action arrives or a while has passed.
    void press(const QString &keys, qsizetype expected)
    {
        xdotool({QStringLiteral("key"), keys});
        (void)QTest::qWaitFor([&] { return triggered.size() >= expected; }, 5000);
        // Anything more that was going to come (a second trigger) comes in this time.
        QTest::qWait(150);
    }

    static QMap<QString, KeyCombo> table(std::initializer_list<std::pair<const char *, KeyCombo>> entries)
    {
        QMap<QString, KeyCombo> out;
        for (const auto &[name, combo] : entries)
            out.insert(QString::fromLatin1(name), combo);
        return out;
    }

    const KeyCombo controlOptionN{45, KeyCombo::control | KeyCombo::option};
    const KeyCombo commandShiftK{40, KeyCombo::command | KeyCombo::shift};
    HotKeyCenter center;
    QList<KeyboardAction> triggered;
};

TEST_F(HotKeyCenterX11Test, ARegisteredComboRunsItsActionWhateverTheLocks)
{
    center.registerShortcuts(table({{"newShelf", controlOptionN}, {"closeShelf", commandShiftK}}));
    ASSERT_EQ(center.registrations().size(), 2);
    for (const auto &registration : center.registrations())
        EXPECT_TRUE(registration.grabbed);

    struct Case
    {
        const char *lock; // toggled before and after the press, or none
        const char *keys;
        KeyboardAction action;
    };
    const Case cases[] = {
        {nullptr, "ctrl+alt+n", KeyboardAction::newShelf},
        {nullptr, "super+shift+k", KeyboardAction::closeShelf},
        {"Caps_Lock", "ctrl+alt+n", KeyboardAction::newShelf},
        {"Num_Lock", "ctrl+alt+n", KeyboardAction::newShelf},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.keys);
        triggered.clear();
        if (c.lock)
            xdotool({QStringLiteral("key"), QString::fromLatin1(c.lock)});
        press(QString::fromLatin1(c.keys), 1);
        if (c.lock)
            xdotool({QStringLiteral("key"), QString::fromLatin1(c.lock)});
        EXPECT_EQ(triggered, QList<KeyboardAction>{c.action});
    }

    // Other modifiers with the same key are another combo.
    triggered.clear();
    press(QStringLiteral("ctrl+alt+shift+n"), 1);
    EXPECT_TRUE(triggered.isEmpty());
}

TEST_F(HotKeyCenterX11Test, AHeldComboActsOncePerPress)
{
    center.registerShortcuts(table({{"newShelf", controlOptionN}}));
    // Held well past the server's auto-repeat delay.
    xdotool({"keydown", "ctrl+alt+n", "sleep", "1.2", "keyup", "ctrl+alt+n"});
    (void)QTest::qWaitFor([&] { return !triggered.isEmpty(); }, 2000);
    QTest::qWait(150);
    EXPECT_EQ(triggered.size(), 1);

    press(QStringLiteral("ctrl+alt+n"), 2);
    EXPECT_EQ(triggered.size(), 2);
}

TEST_F(HotKeyCenterX11Test, AutoRepeatedEventsOfOneHoldActOnce)
{
    // The server repeats a held key either as a release and a press with the same time stamp,
    // or (detectable auto-repeat) as presses alone. A real second press has a later time stamp.
    center.registerShortcuts(table({{"newShelf", controlOptionN}}));
    ASSERT_TRUE(center.registrations().value(0).grabbed);
    const quint32 key = center.registrations()[0].keycode;
    const quint32 state = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;
    struct Event
    {
        bool press;
        quint32 time;
    };
    struct Case
    {
        const char *what;
        QList<Event> events;
        qsizetype actions;
    };
    const Case cases[] = {
        {"release and press pairs", {{true, 100}, {false, 760}, {true, 760}, {false, 800}, {true, 800}, {false, 900}}, 1},
        {"presses alone", {{true, 1000}, {true, 1660}, {true, 1700}, {false, 1800}}, 1},
        {"two presses", {{true, 2000}, {false, 2100}, {true, 2300}, {false, 2400}}, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        triggered.clear();
        for (const Event &event : c.events) {
            if (event.press)
                EXPECT_TRUE(center.keyPressed(key, state | XCB_MOD_MASK_2, event.time));
            else
                center.keyReleased(key, event.time);
        }
        QCoreApplication::processEvents();
        EXPECT_EQ(triggered.size(), c.actions);
    }
}

TEST_F(HotKeyCenterX11Test, AComboAnotherProgramHoldsIsLeftToItAndTheOthersStillWork)
{
    OtherProgram other;
    ASSERT_TRUE(other.grab(keysymN, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1));
    center.registerShortcuts(table({{"newShelf", controlOptionN}, {"closeShelf", commandShiftK}}));
    ASSERT_EQ(center.registrations().size(), 2);
    EXPECT_EQ(center.registrations()[0].action, KeyboardAction::closeShelf);
    EXPECT_TRUE(center.registrations()[0].grabbed);
    EXPECT_EQ(center.registrations()[1].action, KeyboardAction::newShelf);
    EXPECT_FALSE(center.registrations()[1].grabbed);

    press(QStringLiteral("super+shift+k"), 1);
    EXPECT_EQ(triggered, QList<KeyboardAction>{KeyboardAction::closeShelf});
}

TEST_F(HotKeyCenterX11Test, ANewTableReplacesTheOldOne)
{
    center.registerShortcuts(table({{"newShelf", controlOptionN}}));
    center.registerShortcuts(table({{"closeShelf", commandShiftK}}));
    press(QStringLiteral("ctrl+alt+n"), 1);
    EXPECT_TRUE(triggered.isEmpty());
    // The first table's combo is free for others again.
    OtherProgram other;
    EXPECT_TRUE(other.grab(keysymN, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1));
    press(QStringLiteral("super+shift+k"), 1);
    EXPECT_EQ(triggered, QList<KeyboardAction>{KeyboardAction::closeShelf});
}

TEST_F(HotKeyCenterX11Test, PausingLetsGoOfTheKeysUntilResumed)
{
    center.registerShortcuts(table({{"newShelf", controlOptionN}}));
    center.setPaused(true);
    press(QStringLiteral("ctrl+alt+n"), 1);
    EXPECT_TRUE(triggered.isEmpty());
    {
        // Released, so a recorder (or anyone) gets the key.
        OtherProgram other;
        EXPECT_TRUE(other.grab(keysymN, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1));
    }
    // A table set while paused waits for the end of the pause.
    center.registerShortcuts(table({{"closeShelf", commandShiftK}}));
    press(QStringLiteral("super+shift+k"), 1);
    EXPECT_TRUE(triggered.isEmpty());

    center.setPaused(false);
    press(QStringLiteral("super+shift+k"), 1);
    EXPECT_EQ(triggered, QList<KeyboardAction>{KeyboardAction::closeShelf});
}

} // namespace
} // namespace pondry::test
