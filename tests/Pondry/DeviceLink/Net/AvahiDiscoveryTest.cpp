/*
 * Checks that two TLS transports find each other through a real Avahi daemon, connect, and notice
 * when one stops. The test program runs twice: the outer run writes a bus configuration and starts
 * a shell script in new namespaces, and the script brings up the network, the bus and the daemon
 * before it starts the same program again. An environment variable tells the inner run to do the
 * actual checks. The outer run then judges it by its exit code and output, or skips when tools,
 * root or namespaces are not available.
 */
#include "Pondry/DeviceLink/AvahiDiscovery.h"
#include "Pondry/DeviceLink/DeviceCertificate.h"
#include "Pondry/DeviceLink/TlsLinkTransport.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <unistd.h>

namespace pondry {
namespace {

// Milliseconds for each wait. The inner run has three, so at worst they take 60 of the 90 seconds
// that the outer run allows, and the rest is left for setting up.
constexpr int kWait = 20000;
// The script spells out the same name, and the two must match: otherwise the inner run would take
// itself for the outer one and start yet another namespace.
const char *const kInside = "PONDRY_AVAHI_NAMESPACE";

// The system bus of the namespace: anyone may own and call anything; nothing else is on it.
const char *const kBusConfig = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=/run/dbus/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_type="method_call"/> <allow send_type="signal"/>
    <allow send_type="method_return"/> <allow send_type="error"/>
    <allow receive_type="method_call"/> <allow receive_type="signal"/>
    <allow receive_type="method_return"/> <allow receive_type="error"/>
  </policy>
</busconfig>
)";

// Network, mount and process namespaces of its own: a veth pair with a private address for
// multicast, a tmpfs over /run for the bus socket and the daemon's files, and everything
// started here ends with the namespace's first process.
const char *const kScript = R"(set -e
ip link set lo up
ip link add pondry-a type veth peer name pondry-b
ip link set pondry-a up
ip link set pondry-b up
ip addr add 10.77.0.1/24 dev pondry-a
mount -t tmpfs tmpfs /run
mkdir -p /run/dbus
dbus-daemon --config-file="$1" --fork --nopidfile
avahi-daemon --daemonize --no-drop-root --no-chroot --no-rlimits
until avahi-daemon --check 2>/dev/null; do sleep 0.05; done
PONDRY_AVAHI_NAMESPACE=1 "$2" --gtest_filter="$3"
)";

// One device on the network, which records what its transport reports so that the test can wait
// for it.
struct Side
{
    explicit Side(const QString &id)
        : transport(*DeviceCertificate::generate(), AvahiDiscovery::connectToDaemon())
    {
        QObject::connect(&transport, &LinkTransport::peerFound, &transport,
                         [this](const PeerHandle &peer, const QString &name, const QMap<QString, QString> &info) {
                             // Peers are filed under the advertised id, not the service name. A
                             // peer found again under the same id replaces its earlier handle.
                             found.insert(info.value(QStringLiteral("id")), {peer, name});
                         });
        QObject::connect(&transport, &LinkTransport::peerLost, &transport,
                         [this](const PeerHandle &peer) { lost.append(peer); });
        QObject::connect(&transport, &LinkTransport::channelOpened, &transport,
                         [this](const PeerHandle &, LinkChannel *channel) { opened.reset(channel); });
        QObject::connect(&transport, &LinkTransport::incomingChannel, &transport,
                         [this](LinkChannel *channel) { incoming.reset(channel); });
        // Started only after all signals are connected, so no early report is missed.
        transport.start({QStringLiteral("Avahi ") + id, id, QStringLiteral("mac")});
    }
    TlsLinkTransport transport;
    QMap<QString, std::pair<PeerHandle, QString>> found;
    QList<PeerHandle> lost;
    // The channels belong to this struct, and a new one deletes the one before. Being declared
    // after the transport, they are destroyed before it.
    std::unique_ptr<LinkChannel> opened;
    std::unique_ptr<LinkChannel> incoming;
};

TEST(AvahiInANamespace, TwoDevicesFindEachOtherThroughTheDaemonAndConnect)
{
    if (!qEnvironmentVariableIsSet(kInside)) {
        for (const char *tool : {"unshare", "ip", "dbus-daemon", "avahi-daemon"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                GTEST_SKIP() << tool << " is not installed";
        }
        if (::geteuid() != 0)
            GTEST_SKIP() << "namespaces of its own need root here";
        QTemporaryDir dir;
        const QString config = dir.filePath(QStringLiteral("bus.conf"));
        QFile file(config);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kBusConfig);
        // Closing writes out the buffered text, which the bus daemon must be able to read when the
        // script starts it.
        file.close();
        QProcess inside;
        // Error messages of the script and its tools end up in the same output, where the checks
        // below look for them.
        inside.setProcessChannelMode(QProcess::MergedChannels);
        // The filter names the running test as suite, dot and test, so the inner run executes this
        // one alone.
        const QString filter = QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_suite()->name())
                               + QLatin1Char('.')
                               + QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
        // The arguments after the script fill its parameters: "sh" is $0, the configuration $1,
        // this program $2 and the filter $3. With --pid, the --fork is needed to make the shell
        // the first process of the new namespace, whose end also ends the daemons.
        inside.start(QStringLiteral("unshare"),
                     {QStringLiteral("--net"), QStringLiteral("--mount"), QStringLiteral("--pid"), QStringLiteral("--fork"),
                      QStringLiteral("--mount-proc"), QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"),
                      QString::fromLatin1(kScript), QStringLiteral("sh"), config,
                      QCoreApplication::applicationFilePath(), filter});
        ASSERT_TRUE(inside.waitForFinished(90000)) << inside.readAll().toStdString();
        const QByteArray output = inside.readAll();
        // Has to come before the exit code check, because refused namespaces also make the command
        // fail.
        if (output.contains("Operation not permitted"))
            GTEST_SKIP() << "this machine allows no namespaces: " << output.toStdString();
        EXPECT_EQ(inside.exitCode(), 0) << output.toStdString();
        // An exit code of 0 is not enough: a run that skipped its test or matched none ends with 0
        // as well, but reports no passed test.
        EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
        return;
    }

    // From here on the code runs inside the namespace, with both devices in one process and on the
    // same daemon.
    Side a(QStringLiteral("AAAA"));
    Side b(QStringLiteral("BBBB"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return a.found.contains(QStringLiteral("BBBB")); }, kWait));
    EXPECT_EQ(a.found.value(QStringLiteral("BBBB")).second, QStringLiteral("Avahi BBBB"));
    // Avahi may answer with the loopback or the veth address: either reaches b.
    const auto target = TlsLinkTransport::parseHandle(a.found.value(QStringLiteral("BBBB")).first);
    ASSERT_TRUE(target);
    // Only the port is compared, since it tells the two devices apart whichever address was found.
    EXPECT_EQ(target->second, b.transport.port());
    a.transport.connectTo(a.found.value(QStringLiteral("BBBB")).first);
    ASSERT_TRUE(QTest::qWaitFor([&] { return a.opened && b.incoming; }, kWait));
    // The certificate that a saw is the one b presented, so the two recorded channels have b at
    // the far end of a.
    EXPECT_EQ(a.opened->peerCertificateDigest(), b.incoming->localCertificateDigest());

    // A stopped device's service is withdrawn, and the others lose it.
    const PeerHandle bHandle = a.found.value(QStringLiteral("BBBB")).first;
    b.transport.stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return a.lost.contains(bHandle); }, kWait));
}

} // namespace
} // namespace pondry
