#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <vector>

namespace pondry::test {

// An Xfce desktop of the test's own, as a user logs into it: an X server (Xvfb, 1920×1080), a
// session bus with an unlocked keyring, the settings daemon that hands the desktop's theme to every GTK and Qt program
// through XSETTINGS, the window manager and the panel with Debian's default layout, whose
// notification area hosts StatusNotifier items and XEmbed icons alike. Its settings live in a
// private XDG_CONFIG_HOME; everything it started is stopped when it goes.
class XfceDesktop
{
public:
    struct Options
    {
        // The GTK theme the desktop starts with ("Adwaita", "Adwaita-dark").
        QString theme = QStringLiteral("Adwaita");
        // The panel's own dark mode, on in Debian's default layout: a dark panel on a light
        // desktop.
        bool darkPanel = true;
        // Folders put before the system's in XDG_DATA_DIRS, for icons the panel is to find.
        QStringList dataDirs;
    };

    // Whether the programs it runs are installed.
    static bool installed();

    explicit XfceDesktop(const Options &options);
    ~XfceDesktop();
    XfceDesktop(const XfceDesktop &) = delete;
    XfceDesktop &operator=(const XfceDesktop &) = delete;

    bool ready() const { return m_ready; }
    QString failure() const { return m_failure; }
    QString display() const { return m_display; }
    QString busAddress() const { return m_busAddress; }
    // The environment a program of the session starts with.
    QProcessEnvironment environment() const;

    // Switches the desktop's theme as the Appearance settings do; true once the settings daemon
    // has it.
    bool setTheme(const QString &theme);
    // Another session bus on the same display, without the panel: a program on it finds no
    // StatusNotifier host and goes to the XEmbed tray. Its address, empty when it did not start.
    QString startOtherBus();

    // A program run to its end on this display (at most `timeoutMs`); what it wrote.
    QString run(const QString &program, const QStringList &arguments, int timeoutMs = 10000) const;

private:
    QString startBus(QProcess &bus);
    bool startSession(const Options &options);
    QProcess &launch(const QString &program, const QStringList &arguments);
    bool waitFor(const std::function<bool()> &condition, const QString &what, int timeoutMs = 60000);

    QTemporaryDir m_root;
    QProcess m_server;
    QProcess m_bus;
    QProcess m_otherBus;
    QProcess m_keyring;
    std::vector<std::unique_ptr<QProcess>> m_programs;
    QString m_display;
    QString m_busAddress;
    QString m_dataDirs;
    QString m_failure;
    bool m_ready = false;
};

} // namespace pondry::test
