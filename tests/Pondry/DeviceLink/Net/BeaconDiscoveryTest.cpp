#include "Pondry/DeviceLink/BeaconDiscovery.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <chrono>

namespace pondry {
namespace {

using Info = QMap<QString, QString>;

using namespace std::chrono_literals;

struct Beacon : ::testing::Test
{
    quint16 port = [] {
        QUdpSocket probe;
        probe.bind(QHostAddress::AnyIPv4, 0);
        return probe.localPort();
    }();
    BeaconDiscovery::Options options()
    {
        BeaconDiscovery::Options o;
        o.port = port;
        o.interfaceName = QStringLiteral("lo");
        o.interval = 50ms;
        o.missedBeforeLost = 3;
        return o;
    }
    BeaconDiscovery listener{options()};
    QSignalSpy found{&listener, &LinkDiscovery::peerFound};
    QSignalSpy lost{&listener, &LinkDiscovery::peerLost};
    QUdpSocket sender;

    void SetUp() override
    {
        // Its own announcement: port 1, so nothing it sends itself can be mistaken for ours.
        listener.start({QStringLiteral("Listener"), QStringLiteral("LISTENER"), QStringLiteral("mac")}, 1);
        sender.bind(QHostAddress::AnyIPv4, 0);
        sender.setMulticastInterface(QNetworkInterface::interfaceFromName(QStringLiteral("lo")));
    }
    void send(const QByteArray &bytes)
    {
        sender.writeDatagram(bytes, options().group, port);
    }
    static QByteArray beacon(QJsonObject overrides = {})
    {
        QJsonObject object{{"s", "_pondry-p2p._tcp"}, {"i", "cafe01"},  {"n", "Desk"},
                           {"port", 4567},            {"id", "ID-DESK"}, {"kind", "mac"}};
        for (auto it = overrides.begin(); it != overrides.end(); ++it) {
            if (it->isNull())
                object.remove(it.key());
            else
                object.insert(it.key(), *it);
        }
        return QJsonDocument(object).toJson(QJsonDocument::Compact);
    }
};

TEST_F(Beacon, HostileOrForeignPacketsAreIgnoredAndAGoodOneIsFound)
{
    const QList<std::pair<const char *, QByteArray>> hostile = {
        {"not JSON", "\x01\x02garbage"},
        {"an array", "[1,2,3]"},
        {"another service", beacon({{"s", "_other._tcp"}})},
        {"no instance", beacon({{"i", QJsonValue::Null}})},
        {"no name", beacon({{"n", QJsonValue::Null}})},
        {"a name over 63 bytes", beacon({{"n", QString(32, QChar(0xE9))}})},
        {"a number for a name", beacon({{"n", 5}})},
        {"no port", beacon({{"port", QJsonValue::Null}})},
        {"port 0", beacon({{"port", 0}})},
        {"port past 65535", beacon({{"port", 70000}})},
        {"a fractional port", beacon({{"port", 45.5}})},
        {"a port as text", beacon({{"port", "4567"}})},
        {"an id that is no string", beacon({{"id", QJsonObject{}}})},
        {"an oversized id", beacon({{"id", QString(65, QLatin1Char('A'))}})},
        {"an oversized packet", beacon({{"pad", QString(BeaconDiscovery::maxPacket, QLatin1Char('x'))}})},
    };
    for (const auto &[what, bytes] : hostile)
        send(bytes);
    // Packets on one socket arrive in order: once the good one is in, every bad one was seen.
    send(beacon({{"id", QJsonValue::Null}, {"i", "cafe02"}, {"port", 4568}}));
    send(beacon());
    ASSERT_TRUE(QTest::qWaitFor([&] { return found.size() == 2; }, 10000));
    EXPECT_EQ(found[0][0].toString(), QStringLiteral("127.0.0.1:4568"));
    EXPECT_EQ(found[0][2].value<Info>(),
              (Info{{QStringLiteral("kind"), QStringLiteral("mac")}}));
    EXPECT_EQ(found[1][0].toString(), QStringLiteral("127.0.0.1:4567"));
    EXPECT_EQ(found[1][1].toString(), QStringLiteral("Desk"));
    EXPECT_EQ(found[1][2].value<Info>(),
              (Info{{QStringLiteral("id"), QStringLiteral("ID-DESK")},
                                      {QStringLiteral("kind"), QStringLiteral("mac")}}));
    EXPECT_EQ(found[1][3].value<QHostAddress>(), QHostAddress(QHostAddress::LocalHost));
    EXPECT_EQ(found[1][4].value<quint16>(), 4567);

    // The same announcement again is no news; a changed one is lost and found anew.
    send(beacon());
    send(beacon({{"n", "Desk 2"}}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return found.size() == 3; }, 10000));
    EXPECT_EQ(found[2][1].toString(), QStringLiteral("Desk 2"));
    ASSERT_EQ(lost.size(), 1);
    EXPECT_EQ(lost[0][0].toString(), QStringLiteral("127.0.0.1:4567"));
}

TEST_F(Beacon, ADeviceIsLostWhenItSaysGoodbyeOrFallsSilent)
{
    send(beacon());
    ASSERT_TRUE(found.wait(10000));
    // A goodbye from another instance at the same address is someone else's.
    send(beacon({{"i", "other"}, {"bye", true}}));
    send(beacon({{"bye", true}}));
    ASSERT_TRUE(lost.wait(10000));
    ASSERT_EQ(lost.size(), 1);
    EXPECT_EQ(lost[0][0].toString(), QStringLiteral("127.0.0.1:4567"));

    send(beacon());
    ASSERT_TRUE(QTest::qWaitFor([&] { return found.size() == 2; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return lost.size() == 2; }, 10000)); // no beacon for three intervals
}

TEST_F(Beacon, TwoDiscoveriesFindEachOtherAndAStopSaysGoodbye)
{
    BeaconDiscovery other(options());
    QSignalSpy otherFound(&other, &LinkDiscovery::peerFound);
    other.start({QStringLiteral("Other"), QStringLiteral("OTHER"), QStringLiteral("mac")}, 2222);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !found.isEmpty() && !otherFound.isEmpty(); }, 10000));
    EXPECT_EQ(found.last()[1].toString(), QStringLiteral("Other"));
    EXPECT_EQ(otherFound.last()[1].toString(), QStringLiteral("Listener"));
    EXPECT_EQ(otherFound.last()[4].value<quint16>(), 1);
    other.stop();
    ASSERT_TRUE(lost.wait(10000));
    EXPECT_EQ(lost.last()[0].toString(), found.last()[0].toString());
}

} // namespace
} // namespace pondry
