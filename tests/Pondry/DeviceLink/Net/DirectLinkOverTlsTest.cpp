#include "Pondry/DeviceLink/BeaconDiscovery.h"
#include "Pondry/DeviceLink/DeviceCertificate.h"
#include "Pondry/DeviceLink/DirectLink.h"
#include "Pondry/DeviceLink/TlsLinkTransport.h"
#include "support/MemoryLinkSecrets.h"
#include "support/PrivateMounts.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>

namespace pondry {
namespace {

using namespace std::chrono_literals;

// Every wait ends on its event; the bound is only for a test that fails, and leaves a sanitized
// build on a loaded machine room to spare.
const int kWait = qEnvironmentVariableIsSet("PONDRY_SANITIZED") ? 90000 : 30000;

quint16 freeUdpPort()
{
    QUdpSocket probe;
    probe.bind(QHostAddress::AnyIPv4, 0);
    return probe.localPort();
}

QStringList filesBelow(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(it.next());
    return files;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// One computer's engine on the real TLS transport, finding the other by beacons on loopback.
struct Engine
{
    Engine(quint16 beaconPort, const QString &name, const QString &inbox)
        : certificate(*DeviceCertificate::generate())
        , transport(certificate, std::make_unique<BeaconDiscovery>([beaconPort] {
            BeaconDiscovery::Options options;
            options.port = beaconPort;
            options.interfaceName = QStringLiteral("lo");
            options.interval = 100ms;
            return options;
        }()))
        , link(transport, secrets)
    {
        transport.setListenAddress(QHostAddress::LocalHost);
        const auto count = [this](LinkChannel *channel) {
            ++channels;
            QObject::connect(channel, &LinkChannel::closed, &transport, [this] { ++closed; });
        };
        QObject::connect(&transport, &LinkTransport::channelOpened, &transport,
                         [count](const PeerHandle &, LinkChannel *channel) { count(channel); });
        QObject::connect(&transport, &LinkTransport::incomingChannel, &transport, count);
        link.setReceiveHandler([this](const DirectLink::Peer &, const QString &title, const QStringList &paths) {
            delivered.append({title, paths});
        });
        link.start(state.filePath(QStringLiteral("direct.json")), inbox, name, QStringLiteral("mac"));
    }

    QTemporaryDir state;
    DeviceCertificate certificate;
    TlsLinkTransport transport;
    test::MemoryLinkSecrets secrets;
    DirectLink link;
    int channels = 0;
    int closed = 0;
    QList<std::pair<QString, QStringList>> delivered;
};

::testing::AssertionResult pair(Engine &from, Engine &to)
{
    to.link.setPairCode(DirectLink::PairCode{QStringLiteral("246810"), QDateTime::currentDateTimeUtc().addSecs(600)});
    std::optional<DirectLink::Nearby> found;
    if (!QTest::qWaitFor([&] {
            for (const auto &nearby : from.link.nearby()) {
                if (nearby.id == to.link.ownId())
                    found = nearby;
            }
            return found.has_value();
        }, kWait))
        return ::testing::AssertionFailure() << "the other engine was never found";
    std::optional<bool> paired;
    from.link.pair(*found, QStringLiteral("246810"), [&](bool ok) { paired = ok; });
    if (!QTest::qWaitFor([&] { return paired.has_value(); }, kWait) || !*paired)
        return ::testing::AssertionFailure() << "the pairing failed";
    if (!QTest::qWaitFor([&] {
            return from.link.connected().contains(to.link.ownId()) && to.link.connected().contains(from.link.ownId());
        }, kWait))
        return ::testing::AssertionFailure() << "the paired engines never both counted themselves connected";
    return ::testing::AssertionSuccess();
}

// The outcome of one send: unset until it ends, then empty on success.
std::shared_ptr<std::optional<QString>> send(Engine &from, const Engine &to, const QStringList &paths)
{
    auto outcome = std::make_shared<std::optional<QString>>();
    from.link.send(paths, QStringLiteral("Batch"), to.link.ownId(), 0, [](double) {},
                   [outcome](std::optional<QString> error) { *outcome = error.value_or(QString()); });
    return outcome;
}

// The receiver's disk fills up in the middle of a file: that file is refused with its reason,
// the rest of its batch goes, and the connection carries the next batch once there is room.
TEST(DirectLinkOverTls, AFileTheDiskHasNoRoomForIsRefusedAndTheConnectionGoesOn)
{
    PONDRY_IN_PRIVATE_MOUNTS();
    test::SmallFileSystem disk(4 * 1024 * 1024);
    ASSERT_TRUE(disk.mounted());
    const QString inbox = disk.filePath(QStringLiteral("inbox"));
    QTemporaryDir sources;
    const auto source = [&](const QString &name, qsizetype size, char fill) {
        const QString path = sources.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(size, fill));
        return path;
    };

    const quint16 beaconPort = freeUdpPort();
    Engine sender(beaconPort, QStringLiteral("Sender"), sources.filePath(QStringLiteral("own inbox")));
    Engine receiver(beaconPort, QStringLiteral("Receiver"), inbox);
    // The free-space check lets every file through, as when another program fills the disk
    // while a file arrives that fitted when it was announced.
    DirectLink::ReceiveLimits limits;
    limits.reserveBytes = -(qint64(1) << 30);
    receiver.link.setReceiveLimits(limits);
    ASSERT_TRUE(pair(sender, receiver));
    ASSERT_EQ(receiver.channels, 1);

    const QString noRoom = QStringLiteral("The other device has no room for the file.");
    const QByteArray fits(512 * 1024, 'c');
    const QStringList cases[] = {
        // The first file fits, the second is larger than the whole disk.
        {source(QStringLiteral("first.bin"), 1024 * 1024, 'a'), source(QStringLiteral("second.bin"), 6 * 1024 * 1024, 'b')},
        // Not a byte of room left: the refusal comes with the first chunk.
        {source(QStringLiteral("third.bin"), fits.size(), 'c')},
    };
    for (const QStringList &batch : cases) {
        SCOPED_TRACE(batch.join(QLatin1Char(' ')).toStdString());
        if (batch.size() == 1) {
            ASSERT_TRUE(disk.fill());
        }
        const auto outcome = send(sender, receiver, batch);
        ASSERT_TRUE(QTest::qWaitFor([&] { return outcome->has_value(); }, kWait));
        EXPECT_EQ(outcome->value().toStdString(), noRoom.toStdString());
        // Nothing of the batch stays, not even the file that arrived whole.
        EXPECT_TRUE(QTest::qWaitFor([&] { return filesBelow(inbox).isEmpty(); }, kWait)) << filesBelow(inbox).join(' ').toStdString();
        EXPECT_TRUE(receiver.delivered.isEmpty());
        EXPECT_TRUE(receiver.link.connected().contains(sender.link.ownId()));
    }

    disk.makeRoom();
    const auto outcome = send(sender, receiver, cases[1]);
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcome->has_value(); }, kWait));
    EXPECT_EQ(outcome->value().toStdString(), "");
    ASSERT_TRUE(QTest::qWaitFor([&] { return receiver.delivered.size() == 1; }, kWait));
    ASSERT_EQ(receiver.delivered[0].second.size(), 1);
    EXPECT_EQ(readAll(receiver.delivered[0].second[0]), fits);
    // All of it over the one connection the pairing opened.
    EXPECT_EQ(receiver.channels, 1);
    EXPECT_EQ(sender.channels, 1);
    EXPECT_EQ(receiver.closed + sender.closed, 0);
}

} // namespace
} // namespace pondry
