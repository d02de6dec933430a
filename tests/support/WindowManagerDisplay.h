#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace pondry::test {

// An X server of the test's own (Xvfb, 1920×1080) with a desktop's window manager on it, four
// fixed workspaces and a session bus of its own: the window manager finds its settings in a
// private XDG_CONFIG_HOME (the GSettings keyfile backend for the GNOME and MATE ones). Ready once
// the window manager has put _NET_SUPPORTING_WM_CHECK on the root window and the root window
// counts four workspaces. Everything it started is stopped when it goes.
class WindowManagerDisplay
{
public:
    // The window managers it knows: "openbox", "xfwm4", "kwin_x11", "mutter", "marco".
    static QStringList known();
    // Whether the window manager's program is installed.
    static bool installed(const QString &windowManager);

    explicit WindowManagerDisplay(const QString &windowManager);
    ~WindowManagerDisplay();
    WindowManagerDisplay(const WindowManagerDisplay &) = delete;
    WindowManagerDisplay &operator=(const WindowManagerDisplay &) = delete;

    bool ready() const { return m_ready; }
    // Why it is not ready.
    QString failure() const { return m_failure; }
    QString windowManager() const { return m_windowManager; }
    // ":N", and the session bus's address.
    QString display() const { return m_display; }
    QString busAddress() const { return m_busAddress; }
    // How long the window manager took to be ready, in milliseconds.
    qint64 startMs() const { return m_startMs; }

    // A program run to its end on this display (at most `timeoutMs`); what it wrote.
    QString run(const QString &program, const QStringList &arguments, int timeoutMs = 10000) const;

    // Xfce's panel on this display, with its default layout, as on an Xfce desktop: ready once
    // its window is shown. False, with the reason in failure(), when it does not come. Stopped by
    // stopPanel() or when the display goes.
    bool startPanel();
    void stopPanel();

private:
    bool startBus();
    bool startWindowManager();
    QProcessEnvironment environment() const;

    QString m_windowManager;
    QTemporaryDir m_config;
    QProcess m_server;
    QProcess m_bus;
    QProcess m_keyring;
    QProcess m_wm;
    QProcess m_panel;
    QString m_display;
    QString m_busAddress;
    QString m_failure;
    qint64 m_startMs = 0;
    bool m_ready = false;
};

} // namespace pondry::test
