/*
 * Runs the pondry executable as a separate process in a temporary folder and drives it from
 * outside, through its command line, D-Bus, xdotool and xprop. The constructor prepares the
 * folders and the environment, which later launches are given, so a change of bus, limits or
 * settings belongs before the start. Starting waits first for the bus name and then for an answer
 * to a request. Two kinds of program are tracked: the child process held here, and one that a
 * command line left behind, known only by its process id. The destructor ends both.
 */
#include "support/RunningPondry.h"
#include "support/XDoTool.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTest>

#include <sys/resource.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace pondry::test {

namespace {

const QString serviceName = QStringLiteral("org.pondry.Pondry");
const QString objectPath = QStringLiteral("/org/pondry/Pondry");
// Only the first part of a connection's name: the bus address is added to it, so each private bus
// has a connection of its own.
const QString busConnectionName = QStringLiteral("running-pondry");

// Gives back standard output alone. A tool that is missing or fails without printing yields an
// empty string, which callers read as no windows.
QString run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Running, and not yet a zombie that nobody has reaped.
bool alive(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    // The program's name stands in parentheses and may itself hold spaces or parentheses, so the
    // search is for the last one. In "42 (a) b) Z 1" it finds the one after b, and two characters
    // on is the state, Z.
    const qsizetype end = line.lastIndexOf(')');
    return end >= 0 && line.mid(end + 2, 1) != "Z";
}

// Binds to port 0, for which the system picks an unused port, and reads back which one it was. The
// socket is closed again so that the program can bind the port itself. The result is 0 when any
// step fails.
quint16 freeUdpPort()
{
    const int socket = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    quint16 port = 0;
    if (socket >= 0 && ::bind(socket, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
        && ::getsockname(socket, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    if (socket >= 0)
        ::close(socket);
    return port;
}

} // namespace

RunningPondry::RunningPondry(const QByteArray &settings)
{
    for (const char *dir : {"data", "config", "xdg-data"})
        QDir(m_root.path()).mkpath(QString::fromLatin1(dir));
    // A copy: what is set here reaches the programs launched with it and leaves the test's own
    // environment as it was.
    m_env = QProcessEnvironment::systemEnvironment();
    m_env.insert("PONDRY_DATA_DIR", dataPath());
    m_env.insert("XDG_CONFIG_HOME", path("config"));
    m_env.insert("XDG_DATA_HOME", path("xdg-data"));
    m_env.insert("PONDRY_ALERT_LOG", path("alerts.jsonl"));
    m_env.remove("QT_QPA_PLATFORM"); // the program chooses xcb itself
    // Outside a network namespace of the tests' own, the device link's discovery would announce
    // the program on every interface: it keeps to loopback, on a port no other test shares, so
    // that programs of tests running side by side do not find each other.
    if (qgetenv("PONDRY_TEST_NETNS") != "1")
        m_env.insert("PONDRY_LINK_LOOPBACK_BEACON", QString::number(freeUdpPort()));
    if (!settings.isEmpty())
        writeSettings(settings);
}

RunningPondry::~RunningPondry()
{
    // Before the disconnection below, because ending a program may need the bus to ask it to quit.
    endWhatRuns();
    // Only a bus given by address has a named connection to drop; the default session connection
    // is shared by the whole test process.
    if (!m_busAddress.isEmpty())
        QDBusConnection::disconnectFromBus(busConnectionName + m_busAddress);
}

QString RunningPondry::dataPath(const QString &name) const
{
    return name.isEmpty() ? path(QStringLiteral("data")) : path(QStringLiteral("data/") + name);
}

QString RunningPondry::write(const QString &relative, const QByteArray &bytes) const
{
    const QString full = path(relative);
    QDir().mkpath(QFileInfo(full).absolutePath());
    QFile file(full);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
    return full;
}

QByteArray RunningPondry::read(const QString &relative) const
{
    QFile file(path(relative));
    // A missing file reads as empty bytes, so the library is then an empty object and the alerts
    // an empty list.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QJsonObject RunningPondry::library() const
{
    return QJsonDocument::fromJson(read(QStringLiteral("data/shelves.json"))).object();
}

QList<QJsonObject> RunningPondry::alerts() const
{
    QList<QJsonObject> out;
    for (const QByteArray &line : read(QStringLiteral("alerts.jsonl")).split('\n')) {
        // Splitting leaves an empty piece after the last newline: two alerts, each ending in one,
        // give three pieces.
        if (!line.trimmed().isEmpty())
            out.append(QJsonDocument::fromJson(line).object());
    }
    return out;
}

void RunningPondry::useBus(const QString &address)
{
    m_busAddress = address;
    m_env.insert("DBUS_SESSION_BUS_ADDRESS", address);
}

QDBusConnection RunningPondry::bus() const
{
    if (m_busAddress.isEmpty())
        return QDBusConnection::sessionBus();
    // Asking again with the same name returns the connection already open, so this can be called
    // repeatedly, as when waiting for the name.
    return QDBusConnection::connectToBus(m_busAddress, busConnectionName + m_busAddress);
}

bool RunningPondry::nameOwned() const
{
    // Null when there is no connection to the bus, which counts as the name not being owned.
    QDBusConnectionInterface *bus = this->bus().interface();
    return bus && bus->isServiceRegistered(serviceName).value();
}

QString RunningPondry::pid() const
{
    return m_process ? QString::number(m_process->processId()) : QString();
}

::testing::AssertionResult RunningPondry::start()
{
    // With another owner on the bus, the wait for the name below would succeed at once and the
    // test would talk to the wrong program.
    if (nameOwned())
        return ::testing::AssertionFailure() << "another Pondry owns the name";
    m_process = std::make_unique<QProcess>();
    m_process->setProcessEnvironment(m_env);
    if (m_forwardErrors)
        m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // A hard limit of 0 means none were asked for. The modifier runs in the child before it
    // executes the program, so the test's own limits stay as they are.
    if (m_fileLimits.second != 0) {
        const rlimit limit{rlim_t(m_fileLimits.first), rlim_t(m_fileLimits.second)};
        m_process->setChildProcessModifier([limit] {
            setrlimit(RLIMIT_NOFILE, &limit);
        });
    }
    m_process->start(executable(), {});
    if (!m_process->waitForStarted())
        return ::testing::AssertionFailure() << "pondry did not start: " << qPrintable(m_process->errorString());
    // The name can be taken before the launch is complete, so this wait alone is not enough and a
    // request follows it.
    if (!QTest::qWaitFor([this] { return nameOwned(); }, 15000))
        return ::testing::AssertionFailure() << "pondry took no bus name: " << m_process->readAllStandardError().data();
    QDBusMessage ping =
        QDBusMessage::createMethodCall(serviceName, objectPath, serviceName, QStringLiteral("OpenUrl"));
    ping.setArguments({QStringLiteral("pondry://nothing-here")});
    const QDBusMessage reply = bus().call(ping, QDBus::Block, 15000);
    // Pondry's own answer, that nothing is there: the bus's errors (a time-out) are others.
    if (reply.errorName() != QLatin1String("org.pondry.Pondry.Error.Failed"))
        return ::testing::AssertionFailure() << "pondry did not finish its launch: "
                                             << qPrintable(reply.errorMessage());
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult RunningPondry::quit()
{
    const Outcome quit = pondry({QStringLiteral("--quit")});
    if (quit.exitCode != 0)
        return ::testing::AssertionFailure() << "pondry --quit: " << quit.exitCode << " " << quit.err.data();
    // Without a child, as when a command line started the program, the command's own exit code is
    // all that is checked.
    if (m_process) {
        if (!m_process->waitForFinished(15000))
            return ::testing::AssertionFailure() << "pondry did not end";
        if (m_process->exitStatus() != QProcess::NormalExit || m_process->exitCode() != 0)
            return ::testing::AssertionFailure() << "pondry ended with " << m_process->exitCode();
    }
    return ::testing::AssertionSuccess();
}

QString RunningPondry::executable() const
{
    return m_executable.isEmpty() ? QStringLiteral(PONDRY_EXECUTABLE) : m_executable;
}

RunningPondry::Outcome RunningPondry::pondry(const QStringList &arguments)
{
    QProcess process;
    process.setProcessEnvironment(m_env);
    process.start(executable(), arguments);
    // One that has not ended is no answer: it would be killed with a status of 0.
    const bool ended = process.waitForFinished(30000);
    // Done after every command, since any of them may have left a program running that has to be
    // ended later.
    keepOwner();
    return {ended && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput(), process.readAllStandardError()};
}

// A command line with no program running starts one of its own, which outlives it.
void RunningPondry::keepOwner()
{
    // Nothing to look for when such a program is already known, or when the child is still running
    // and so is taken to be the owner.
    if (m_otherPid || (m_process && m_process->state() != QProcess::NotRunning))
        return;
    QDBusConnectionInterface *bus = this->bus().interface();
    if (!bus || !bus->isServiceRegistered(serviceName).value())
        return;
    const qint64 owner = bus->servicePid(serviceName).value();
    // An owner with the id of the ended child is not recorded, as it is no separate program.
    if (!m_process || owner != m_process->processId())
        m_otherPid = owner;
}

void RunningPondry::endWhatRuns()
{
    // The child is killed first: while it counts as running, the search for another owner below
    // would return without looking.
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(5000);
    }
    if (nameOwned()) {
        // The id is noted before the request to quit, because once the name is given up the bus
        // can no longer tell whose it was.
        keepOwner();
        const QDBusMessage quit = QDBusMessage::createMethodCall(serviceName, objectPath, serviceName, "Quit");
        bus().call(quit, QDBus::Block, 15000);
    }
    // It gives up its name before it has ended.
    if (m_otherPid && !QTest::qWaitFor([this] { return !alive(m_otherPid); }, 15000))
        ADD_FAILURE() << "the pondry a command line started, " << m_otherPid << ", did not end";
}

QStringList RunningPondry::windows() const
{
    if (!m_process)
        return {};
    // The tool prints one window id a line; empty pieces are dropped, so no windows means an empty
    // list.
    return run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                           QStringLiteral("--pid"), pid()})
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QString RunningPondry::newShelfWindow(const QStringList &before, int timeoutMs) const
{
    QString shelf;
    QTest::qWaitFor(
        [&] {
            // Looks at the windows anew on each try; if several new ones show at once, the last
            // listed is taken.
            for (const QString &w : shelfWindows()) {
                if (!before.contains(w))
                    shelf = w;
            }
            return !shelf.isEmpty();
        },
        timeoutMs);
    return shelf;
}

QString RunningPondry::newShelfWithKeyboard(const QStringList &files)
{
    // Listed before the command runs, or the new shelf would count among the old ones and never be
    // found.
    const QStringList before = shelfWindows();
    EXPECT_EQ(pondry(QStringList{"--put-files-on-shelf", "--new-shelf"} + files).exitCode, 0);
    const QString shelf = newShelfWindow(before, 10000);
    EXPECT_FALSE(shelf.isEmpty()) << "no shelf showed";
    if (shelf.isEmpty())
        return shelf;
    // The click goes to the middle of the window, and the wait after it ends when the X server
    // names the shelf as the active window.
    const QRect g = geometryOf(shelf);
    xdotool({"mousemove", QString::number(g.center().x()), QString::number(g.center().y()), "click", "1"});
    EXPECT_TRUE(QTest::qWaitFor([&] { return xdotool({"getactivewindow"}).trimmed() == shelf; }, 5000))
        << "the shelf did not take the keyboard";
    return shelf;
}

void RunningPondry::chooseFirstMenuEntry()
{
    // A menu is a window too, so it is recognised by the count rising above what was shown before
    // the key.
    const qsizetype shown = windows().size();
    xdotool({"key", "Menu"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return windows().size() > shown; }, 5000)) << "no menu showed";
    // Down moves to the first entry, and the short pause lets that take effect before Return
    // activates it.
    xdotool({"key", "Down"});
    QTest::qWait(60);
    xdotool({"key", "Return"});
}

QStringList RunningPondry::shelfWindows() const
{
    QStringList panels;
    for (const QString &window : windows()) {
        // The panels are told from other windows by the type set on them, at the cost of one xprop
        // run for each window.
        if (run(QStringLiteral("xprop"), {QStringLiteral("-id"), window, QStringLiteral("_NET_WM_WINDOW_TYPE")})
                .contains(QLatin1String("_NET_WM_WINDOW_TYPE_UTILITY")))
            panels.append(window);
    }
    return panels;
}

} // namespace pondry::test
