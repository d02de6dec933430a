#pragma once

#include <QList>
#include <QSocketNotifier>

#include <xcb/xcb.h>

#include <memory>

namespace pondry::test {

// A system tray that speaks only XEmbed, as the older panels and stand-alone trays do: it takes
// the screen's _NET_SYSTEM_TRAY_S<n> selection on a connection of its own, tells the root window
// (the MANAGER message), and embeds each window that asks to dock. It reads its events on the
// test's thread, as the test waits (QTest::qWaitFor).
class XEmbedTray
{
public:
    XEmbedTray();
    ~XEmbedTray();
    XEmbedTray(const XEmbedTray &) = delete;
    XEmbedTray &operator=(const XEmbedTray &) = delete;

    // The selection is ours and the manager announced.
    bool started() const { return m_started; }
    // The tray's own window, whose children are the embedded icons.
    xcb_window_t window() const { return m_window; }
    // The windows embedded so far, in the order they asked.
    QList<xcb_window_t> docked() const { return m_docked; }

private:
    void readEvents();
    void dock(xcb_window_t icon);
    xcb_atom_t atom(const char *name) const;

    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_window = XCB_WINDOW_NONE;
    xcb_atom_t m_opcode = XCB_ATOM_NONE;
    xcb_atom_t m_xembed = XCB_ATOM_NONE;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QList<xcb_window_t> m_docked;
    bool m_started = false;
};

} // namespace pondry::test
