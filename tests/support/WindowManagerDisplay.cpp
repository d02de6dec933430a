#include "support/WindowManagerDisplay.h"

#include "support/PrivateSession.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTest>

namespace pondry::test {

namespace {

struct Manager
{
    const char *name;
    QStringList arguments;
    // Whether the number of workspaces is asked of it once it runs, rather than read from its
    // settings.
    bool askForWorkspaces;
};

const QList<Manager> &managers()
{
    static const QList<Manager> list = {
        {"openbox", {}, true},
        {"xfwm4", {"--compositor=off"}, true},
        {"kwin_x11", {"--replace"}, false},
        {"mutter", {"--x11", "--replace"}, false},
        {"marco", {"--replace"}, false},
    };
    return list;
}

const Manager *managerNamed(const QString &name)
{
    for (const Manager &manager : managers()) {
        if (name == QLatin1String(manager.name))
            return &manager;
    }
    return nullptr;
}

// Four fixed workspaces, wherever each window manager reads them from.
const char keyfile[] = "[org/gnome/mutter]\n"
                       "dynamic-workspaces=false\n"
                       "[org/gnome/desktop/wm/preferences]\n"
                       "num-workspaces=4\n"
                       "[org/mate/marco/general]\n"
                       "num-workspaces=4\n";
const char kwinrc[] = "[Desktops]\nNumber=4\nRows=1\n";

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(path.section(QLatin1Char('/'), 0, -2));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

} // namespace

QStringList WindowManagerDisplay::known()
{
    QStringList names;
    for (const Manager &manager : managers())
        names.append(QLatin1String(manager.name));
    return names;
}

bool WindowManagerDisplay::installed(const QString &windowManager)
{
    return !QStandardPaths::findExecutable(windowManager).isEmpty();
}

WindowManagerDisplay::WindowManagerDisplay(const QString &windowManager)
    : m_windowManager(windowManager)
{
    writeFile(m_config.filePath("glib-2.0/settings/keyfile"), keyfile);
    writeFile(m_config.filePath("kwinrc"), kwinrc);
    m_ready = managerNamed(windowManager) && !(m_display = startPrivateXServer(m_server, m_failure)).isEmpty()
              && startBus() && startWindowManager();
}

WindowManagerDisplay::~WindowManagerDisplay()
{
    for (QProcess *process : {&m_panel, &m_wm, &m_keyring, &m_bus, &m_server})
        stopProcess(*process);
}

bool WindowManagerDisplay::startBus()
{
    // The services the bus starts (Xfce's settings store) keep their settings in the display's
    // folder too.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", m_config.path());
    env.insert("DISPLAY", m_display);
    m_busAddress = startSessionBus(m_bus, env, m_failure);
    if (m_busAddress.isEmpty())
        return false;
    // An unlocked keyring on the bus, as in a session: without one, the first program that asks
    // for a secret has the bus start a keyring that prompts for a password on the display, over
    // the windows under test, with the keyboard.
    QProcessEnvironment keyringEnv = environment();
    keyringEnv.insert("XDG_DATA_HOME", m_config.filePath("data"));
    // Its control socket in a folder of the display's own, apart from any other keyring's.
    QDir(m_config.path()).mkpath(QStringLiteral("runtime"));
    QFile::setPermissions(m_config.filePath("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    keyringEnv.insert("XDG_RUNTIME_DIR", m_config.filePath("runtime"));
    return startUnlockedKeyring(m_keyring, keyringEnv, m_failure);
}

QProcessEnvironment WindowManagerDisplay::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", m_display);
    env.insert("DBUS_SESSION_BUS_ADDRESS", m_busAddress);
    env.insert("XDG_CONFIG_HOME", m_config.path());
    env.insert("GSETTINGS_BACKEND", "keyfile");
    env.insert("LIBGL_ALWAYS_SOFTWARE", "1");
    for (const char *name : {"SESSION_MANAGER", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "WAYLAND_DISPLAY"})
        env.remove(QString::fromLatin1(name));
    return env;
}

QString WindowManagerDisplay::run(const QString &program, const QStringList &arguments, int timeoutMs) const
{
    QProcess process;
    process.setProcessEnvironment(environment());
    process.start(program, arguments);
    process.waitForFinished(timeoutMs);
    return QString::fromUtf8(process.readAllStandardOutput());
}

bool WindowManagerDisplay::startPanel()
{
    if (m_panel.state() != QProcess::NotRunning)
        return true;
    // Without a layout of its own the panel asks which one to use.
    QFile layout(QStringLiteral("/etc/xdg/xfce4/panel/default.xml"));
    if (!layout.open(QIODevice::ReadOnly)) {
        m_failure = QStringLiteral("no xfce4-panel layout");
        return false;
    }
    writeFile(m_config.filePath("xfce4/xfconf/xfce-perchannel-xml/xfce4-panel.xml"), layout.readAll());
    m_panel.setProcessEnvironment(environment());
    m_panel.setStandardOutputFile(QProcess::nullDevice());
    m_panel.setStandardErrorFile(QProcess::nullDevice());
    m_panel.start(QStringLiteral("xfce4-panel"), {});
    const auto shown = [&] {
        return !run("xdotool", {"search", "--onlyvisible", "--class", "xfce4-panel"}).trimmed().isEmpty();
    };
    if (!m_panel.waitForStarted() || !QTest::qWaitFor([&] { return shown() || m_panel.state() == QProcess::NotRunning; }, 60000)
        || !shown()) {
        m_failure = QStringLiteral("xfce4-panel did not show");
        stopProcess(m_panel);
        return false;
    }
    return true;
}

void WindowManagerDisplay::stopPanel()
{
    if (m_panel.state() == QProcess::NotRunning)
        return;
    // Asked as its own menu would: terminated, it restarts itself.
    run("xfce4-panel", {"--quit"});
    if (!m_panel.waitForFinished(10000))
        stopProcess(m_panel);
}

bool WindowManagerDisplay::startWindowManager()
{
    const Manager &manager = *managerNamed(m_windowManager);
    QElapsedTimer started;
    started.start();
    m_wm.setProcessEnvironment(environment());
    // What it says goes nowhere: the window managers are chatty on a bare server.
    m_wm.setStandardOutputFile(QProcess::nullDevice());
    m_wm.setStandardErrorFile(QProcess::nullDevice());
    m_wm.start(m_windowManager, manager.arguments);
    if (!m_wm.waitForStarted()) {
        m_failure = m_windowManager + QStringLiteral(" did not start");
        return false;
    }
    const auto running = [&] {
        return run("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}).contains(QLatin1String("window id"));
    };
    if (!QTest::qWaitFor([&] { return running() || m_wm.state() == QProcess::NotRunning; }, 120000) || !running()) {
        m_failure = m_windowManager + QStringLiteral(" did not take the display");
        return false;
    }
    const auto fourWorkspaces = [&] {
        return run("xprop", {"-root", "_NET_NUMBER_OF_DESKTOPS"}).trimmed().endsWith(QLatin1String("= 4"));
    };
    if (manager.askForWorkspaces && !fourWorkspaces())
        run("xdotool", {"set_num_desktops", "4"});
    if (!QTest::qWaitFor(fourWorkspaces, 20000)) {
        m_failure = m_windowManager + QStringLiteral(" has not four workspaces: ")
                    + run("xprop", {"-root", "_NET_NUMBER_OF_DESKTOPS"});
        return false;
    }
    // Some take the display well before they carry out requests (KWin takes seconds more): ready
    // once a switch of workspace asked for has been made, and the first one is current again.
    for (const int desktop : {1, 0}) {
        const auto current = [&] {
            return run("xprop", {"-root", "_NET_CURRENT_DESKTOP"}).trimmed().endsWith(QStringLiteral("= %1").arg(desktop));
        };
        const bool switched = QTest::qWaitFor(
            [&] {
                run("xdotool", {"set_desktop", QString::number(desktop)});
                return QTest::qWaitFor(current, 1000);
            },
            60000);
        if (!switched) {
            m_failure = m_windowManager + QStringLiteral(" does not switch workspaces");
            return false;
        }
    }
    m_startMs = started.elapsed();
    return true;
}

} // namespace pondry::test
