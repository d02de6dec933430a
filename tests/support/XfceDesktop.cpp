/*
 * Builds a whole desktop session in a temporary folder. The constructor writes the settings files
 * first, then starts the X server, the bus and the session's programs, each step needing the one
 * before it; the first that fails ends the chain and leaves ready() false. Everything is started
 * with environment(), which points programs at the private folders, display and bus, so m_display
 * and m_busAddress must be set before the programs that need them are launched. Later calls such
 * as run() and setTheme() act on the running session through the same environment.
 */
#include "support/XfceDesktop.h"

#include "support/PrivateSession.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTest>

namespace pondry::test {

namespace {

const QString panelLayout = QStringLiteral("/etc/xdg/xfce4/panel/default.xml");

} // namespace

bool XfceDesktop::installed()
{
    for (const char *program : {"xfsettingsd", "xfwm4", "xfce4-panel", "xfconf-query", "gnome-keyring-daemon"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty())
            return false;
    }
    return QFile::exists(panelLayout);
}

XfceDesktop::XfceDesktop(const Options &options)
{
    // The test's folders come first and so win over the system's: "/t/share" gives
    // "/t/share:/usr/local/share:/usr/share". environment() reads the result, so it is set before
    // anything starts.
    QStringList dataDirs = options.dataDirs;
    dataDirs << QStringLiteral("/usr/local/share") << QStringLiteral("/usr/share");
    m_dataDirs = dataDirs.join(QLatin1Char(':'));
    for (const char *dir : {"config/xfce4/xfconf/xfce-perchannel-xml", "runtime", "data", "cache", "home"})
        QDir(m_root.path()).mkpath(QString::fromLatin1(dir));
    // A runtime directory has to be accessible to its owner alone (mode 0700), as the XDG base
    // directory specification demands.
    QFile::setPermissions(m_root.filePath("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // The panel asks which layout to use when it has none: it gets Debian's default, with the
    // panel's dark mode as the test wants it.
    QFile layout(panelLayout);
    // A layout that cannot be read leaves this empty, which the dark mode check further down then
    // catches when a dark panel is wanted.
    QByteArray xml = layout.open(QIODevice::ReadOnly) ? layout.readAll() : QByteArray();
    const QByteArray darkMode = R"(<property name="dark-mode" type="bool" value="true"/>)";
    if (!options.darkPanel)
        xml.replace(darkMode, R"(<property name="dark-mode" type="bool" value="false"/>)");
    // Both settings files are written and closed before the bus starts, since the settings store
    // it brings up reads them from here.
    QFile panel(m_root.filePath("config/xfce4/xfconf/xfce-perchannel-xml/xfce4-panel.xml"));
    if (panel.open(QIODevice::WriteOnly))
        panel.write(xml);
    panel.close();
    // The theme's name goes into the XML as it is, so it must not hold characters such as & or a
    // quote.
    const QByteArray xsettings = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                 "<channel name=\"xsettings\" version=\"1.0\">\n"
                                 "  <property name=\"Net\" type=\"empty\">\n"
                                 "    <property name=\"ThemeName\" type=\"string\" value=\""
                                 + options.theme.toUtf8()
                                 + "\"/>\n"
                                   "  </property>\n"
                                   "</channel>\n";
    QFile settings(m_root.filePath("config/xfce4/xfconf/xfce-perchannel-xml/xsettings.xml"));
    if (settings.open(QIODevice::WriteOnly))
        settings.write(xsettings);
    settings.close();

    // The order in the chain matters: the display is assigned before startBus() builds its
    // environment from it, and the session needs both. An empty display or address stops it there.
    if (!xml.contains(darkMode) && options.darkPanel)
        m_failure = QStringLiteral("the default panel layout has no dark mode");
    else
        m_ready = !(m_display = startPrivateXServer(m_server, m_failure)).isEmpty()
                  && !(m_busAddress = startBus(m_bus)).isEmpty() && startSession(options);
}

XfceDesktop::~XfceDesktop()
{
    // Last started, first stopped, and all of them before the buses and the X server they are
    // connected to.
    for (auto it = m_programs.rbegin(); it != m_programs.rend(); ++it)
        stopProcess(**it);
    for (QProcess *process : {&m_keyring, &m_otherBus, &m_bus, &m_server})
        stopProcess(*process);
}

QProcessEnvironment XfceDesktop::environment() const
{
    // Built anew on each call from the current members. The variables removed at the end would let
    // the surrounding session's choices in; GTK_THEME, for one, overrides the theme from the
    // settings.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", m_display);
    env.insert("DBUS_SESSION_BUS_ADDRESS", m_busAddress);
    env.insert("XDG_CONFIG_HOME", m_root.filePath("config"));
    env.insert("XDG_RUNTIME_DIR", m_root.filePath("runtime"));
    env.insert("XDG_DATA_HOME", m_root.filePath("data"));
    env.insert("XDG_CACHE_HOME", m_root.filePath("cache"));
    env.insert("XDG_DATA_DIRS", m_dataDirs);
    env.insert("XDG_CURRENT_DESKTOP", "XFCE");
    env.insert("HOME", m_root.filePath("home"));
    for (const char *name : {"SESSION_MANAGER", "DESKTOP_SESSION", "WAYLAND_DISPLAY", "QT_QPA_PLATFORMTHEME",
                             "QT_STYLE_OVERRIDE", "GTK_THEME"})
        env.remove(QString::fromLatin1(name));
    return env;
}

QString XfceDesktop::startBus(QProcess &bus)
{
    // The bus starts the settings store (xfconfd) when it is first asked for: in the session's
    // environment, so that it reads and writes the test's settings.
    return startSessionBus(bus, environment(), m_failure);
}

QString XfceDesktop::startOtherBus()
{
    // The address is only returned, not kept in m_busAddress, so run() and launch() stay on the
    // first bus.
    return startBus(m_otherBus);
}

QProcess &XfceDesktop::launch(const QString &program, const QStringList &arguments)
{
    // Held by pointer so that the returned reference stays valid when the vector grows:
    // startSession() still uses the window manager's while it launches more.
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(environment());
    // What they say goes nowhere: the desktop's programs are chatty without a session manager.
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    process->start(program, arguments);
    m_programs.push_back(std::move(process));
    return *m_programs.back();
}

bool XfceDesktop::waitFor(const std::function<bool()> &condition, const QString &what, int timeoutMs)
{
    // Qt's events are handled while it waits, which keeps the state of the launched processes up
    // to date.
    if (QTest::qWaitFor(condition, timeoutMs))
        return true;
    m_failure = what;
    return false;
}

QString XfceDesktop::run(const QString &program, const QStringList &arguments, int timeoutMs) const
{
    QProcess process;
    process.setProcessEnvironment(environment());
    process.start(program, arguments);
    // A program still running after the timeout is killed when `process` goes out of scope, and
    // what it wrote until then is returned. One that could not start gives an empty string.
    process.waitForFinished(timeoutMs);
    return QString::fromUtf8(process.readAllStandardOutput());
}

bool XfceDesktop::startSession(const Options &options)
{
    // The keyring a login unlocks: without it, the first program to keep a secret would bring up
    // the keyring's password prompt over the screen.
    if (!startUnlockedKeyring(m_keyring, environment(), m_failure))
        return false;
    // In a login's order: the settings first, so that the panel starts in the desktop's theme.
    launch(QStringLiteral("xfsettingsd"), {"--no-daemon", "--disable-wm-check"});
    QString theme;
    // The lambda keeps the last answer in `theme`, so the failure message can show what the store
    // held instead.
    if (!waitFor([&] { return (theme = run("xfconf-query", {"-c", "xsettings", "-p", "/Net/ThemeName"}).trimmed()) == options.theme; },
                 QStringLiteral("the settings store does not have the theme")))
        return m_failure += QStringLiteral(": ") + theme, false;
    QProcess &wm = launch(QStringLiteral("xfwm4"), {"--compositor=off"});
    // The wait also ends when xfwm4 exits, rather than running to its full timeout; the second
    // check of the state tells the two outcomes apart.
    if (!waitFor([&] {
            return run("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}).contains(QLatin1String("window id"))
                   || wm.state() == QProcess::NotRunning;
        }, QStringLiteral("xfwm4 did not take the display"))
        || wm.state() == QProcess::NotRunning)
        return false;
    launch(QStringLiteral("xfce4-panel"), {});
    // The notification area is up once its StatusNotifier watcher is on the bus; its XEmbed tray
    // comes with it.
    QDBusConnection bus = QDBusConnection::connectToBus(m_busAddress, QStringLiteral("xfce-desktop-") + m_display);
    const bool panel = waitFor([&] {
        // interface() is null while there is no connection to the bus, so it is tested at each
        // poll.
        return bus.interface() && bus.interface()->isServiceRegistered(QStringLiteral("org.kde.StatusNotifierWatcher"));
    }, QStringLiteral("the panel's notification area did not start"));
    QDBusConnection::disconnectFromBus(QStringLiteral("xfce-desktop-") + m_display);
    return panel;
}

bool XfceDesktop::setTheme(const QString &theme)
{
    // What xfconf-query wrote or whether it succeeded is not looked at here; reading the value
    // back, for up to ten seconds, decides the result. failure() is left as it was.
    run("xfconf-query", {"-c", "xsettings", "-p", "/Net/ThemeName", "-s", theme});
    return QTest::qWaitFor(
        [&] { return run("xfconf-query", {"-c", "xsettings", "-p", "/Net/ThemeName"}).trimmed() == theme; }, 10000);
}

} // namespace pondry::test
