// Two real pondry programs, each with its own data folder, session bus and keyring, meeting on
// loopback through the beacon: paired through one's Devices pane with the code the other's pane
// shows, reconnecting by themselves after both restart, sending a shelf of a file and a folder,
// and forgetting. Only test builds find each other on loopback alone and answer the pane hook.

#ifdef PONDRY_TEST_HOOKS

#include "DeviceLink/BeaconDiscovery.h"
#include "DeviceLink/DeviceCertificate.h"
#include "DeviceLink/DirectLink.h"
#include "DeviceLink/LinkFrame.h"
#include "DeviceLink/TlsLinkChannel.h"
#include "DeviceLink/TlsLinkTransport.h"
#include "support/MemoryLinkSecrets.h"
#include "support/PrivateMounts.h"
#include "support/RunningPondry.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDebug>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QPointer>
#include <QSslSocket>
#include <QStorageInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QtEndian>
#include <QUrl>
#include <QUrlQuery>
#include <QUdpSocket>
#include <QUuid>

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <memory>
#include <vector>

#include <sys/resource.h>

namespace {

using pondry::test::RunningPondry;

bool waitFor(const std::function<bool()> &done, int ms = 30000)
{
    return QTest::qWaitFor(done, ms);
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A session bus of its own with an unlocked keyring, until the object goes.
class PrivateSession
{
public:
    ~PrivateSession()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
    }

    // The bus's address, or nothing when it did not come up.
    QString start(const QProcessEnvironment &environment)
    {
        m_process.setProcessEnvironment(environment);
        m_process.start(QStringLiteral("dbus-run-session"),
                        {QStringLiteral("--"), QStringLiteral("bash"), QStringLiteral("-c"),
                         QStringLiteral("printf %s pondry-e2e | gnome-keyring-daemon --unlock --components=secrets "
                                        ">/dev/null 2>&1; echo \"$DBUS_SESSION_BUS_ADDRESS\"; exec cat >/dev/null")});
        return m_process.waitForReadyRead(15000) ? QString::fromUtf8(m_process.readLine()).trimmed() : QString();
    }

private:
    QProcess m_process;
};

QByteArray settingsOf(const QString &deviceName)
{
    return QStringLiteral(R"({"askedLaunchAtLogin": true, "hasSeenQuickStart": true, "lastSeenVersion": "%1",
                             "deviceName": "%2"})")
        .arg(QStringLiteral(PONDRY_VERSION_FOR_TESTS), deviceName)
        .toUtf8();
}

// One computer: a session bus with an unlocked keyring of its own that lasts across restarts of
// its pondry, and its own data and XDG folders.
class Computer
{
public:
    Computer(const QString &name, quint16 beaconPort)
        : m_name(name)
        , m_pondry(settingsOf(name))
    {
        for (const char *dir : {"runtime", "home"})
            QDir().mkpath(m_pondry.path(QString::fromLatin1(dir)));
        QFile::setPermissions(m_pondry.path("runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QProcessEnvironment &env = m_pondry.environment();
        env.insert("XDG_RUNTIME_DIR", m_pondry.path("runtime"));
        env.insert("HOME", m_pondry.path("home"));
        env.insert("PONDRY_LINK_LOOPBACK_BEACON", QString::number(beaconPort));
        env.remove("DBUS_SESSION_BUS_ADDRESS");
        m_pondry.forwardErrors();
        // PONDRY_E2E_DESK_PONDRY or PONDRY_E2E_LAPTOP_PONDRY: that computer runs another build,
        // to show that programs of different ages still pair, greet and send.
        const QString other = qEnvironmentVariable(("PONDRY_E2E_" + name.toUpper() + "_PONDRY").toLatin1().constData());
        if (!other.isEmpty())
            m_pondry.setExecutable(other);
        m_address = m_session.start(env);
        m_pondry.useBus(m_address);
    }

    ~Computer() { QDBusConnection::disconnectFromBus(busName()); }

    bool hasSession() const { return !m_address.isEmpty(); }
    QString path(const QString &relative) const { return m_pondry.path(relative); }

    void start()
    {
        ASSERT_TRUE(m_pondry.start()) << m_name.toStdString();
        ASSERT_TRUE(waitFor([this] { return !call("ownId").toString().isEmpty(); })) << m_name.toStdString();
        m_id = call("ownId").toString();
    }

    void quit() { ASSERT_TRUE(m_pondry.quit()) << m_name.toStdString(); }

    void open(const QString &url) { ASSERT_EQ(m_pondry.pondry({url}).exitCode, 0) << url.toStdString(); }

    QVariant call(const char *method, const QVariantList &arguments = {})
    {
        QDBusConnection bus = QDBusConnection::connectToBus(m_address, busName());
        QDBusInterface hook(QStringLiteral("org.pondry.Pondry"), QStringLiteral("/org/pondry/Pondry/DevicesTest"),
                            QStringLiteral("org.pondry.Pondry.DevicesTest"), bus);
        const QDBusMessage reply = hook.callWithArgumentList(QDBus::Block, QString::fromLatin1(method), arguments);
        return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() ? reply.arguments().first()
                                                                                           : QVariant();
    }

    const QString &id() const { return m_id; }

    bool pairedWith(const Computer &other, const char *status = "Nearby")
    {
        return call("paired").toStringList().contains(other.id() + QLatin1Char('|') + QLatin1String(status));
    }
    bool connectedTo(const Computer &other) { return call("connected").toStringList().contains(other.id()); }

    QJsonArray openShelves() const { return m_pondry.library()[QStringLiteral("open")].toArray(); }

    RunningPondry &program() { return m_pondry; }
    // Asks the program for its id on its bus, as a command line or a desktop would, without
    // waiting for the answer.
    QDBusPendingCall askOwnId()
    {
        QDBusConnection bus = QDBusConnection::connectToBus(m_address, busName());
        return bus.asyncCall(QDBusMessage::createMethodCall(
            QStringLiteral("org.pondry.Pondry"), QStringLiteral("/org/pondry/Pondry/DevicesTest"),
            QStringLiteral("org.pondry.Pondry.DevicesTest"), QStringLiteral("ownId")));
    }
    qint64 residentBytes() const
    {
        QFile status(QStringLiteral("/proc/%1/status").arg(m_pondry.pid()));
        if (!status.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:"))
                return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
        }
        return -1;
    }
    qsizetype openFiles() const
    {
        return QDir(QStringLiteral("/proc/%1/fd").arg(m_pondry.pid())).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size();
    }
    // Where its link takes connections, as anyone on the network learns it: from its beacon.
    quint16 linkPort(quint16 beaconPort) const
    {
        QUdpSocket socket;
        if (!socket.bind(QHostAddress::AnyIPv4, beaconPort, QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint)
            || !socket.joinMulticastGroup(beaconGroup(), QNetworkInterface::interfaceFromName(QStringLiteral("lo"))))
            return 0;
        quint16 port = 0;
        QTest::qWaitFor([&] {
            while (socket.hasPendingDatagrams()) {
                const QJsonObject beacon = QJsonDocument::fromJson(socket.receiveDatagram().data()).object();
                if (beacon[QStringLiteral("id")].toString() == m_id)
                    port = quint16(beacon[QStringLiteral("port")].toInt());
            }
            return port != 0;
        }, 15000);
        return port;
    }
    static QHostAddress beaconGroup() { return QHostAddress(QStringLiteral("239.255.80.68")); }

private:
    QString busName() const { return QStringLiteral("pondry-e2e-") + m_name; }

    QString m_name;
    // Declared before the program, so that it outlives it.
    PrivateSession m_session;
    RunningPondry m_pondry;
    QString m_address;
    QString m_id;
};

class DevicesEndToEndTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon")).isEmpty())
            GTEST_SKIP() << "gnome-keyring-daemon is not installed";
        beaconPort = quint16(42000 + QRandomGenerator::global()->bounded(20000));
        desk = std::make_unique<Computer>(QStringLiteral("Desk"), beaconPort);
        laptop = std::make_unique<Computer>(QStringLiteral("Laptop"), beaconPort);
        ASSERT_TRUE(desk->hasSession() && laptop->hasSession());
    }

    quint16 beaconPort = 0;
    std::unique_ptr<Computer> desk;
    std::unique_ptr<Computer> laptop;
};

TEST_F(DevicesEndToEndTest, PairRestartReconnectSendAndForget)
{
    desk->start();
    laptop->start();

    // The code the laptop's pane shows, typed into the desk's pane.
    const QString code = laptop->call("showPairingCode").toString();
    ASSERT_EQ(code.size(), 6);
    ASSERT_TRUE(waitFor([&] { return desk->call("nearby").toStringList().contains(laptop->id()); }));
    ASSERT_TRUE(desk->call("enterCode", {laptop->id(), code}).toBool());
    ASSERT_TRUE(waitFor([&] { return desk->pairedWith(*laptop) && laptop->pairedWith(*desk); }))
        << desk->call("pairingStatus", {laptop->id()}).toString().toStdString();
    EXPECT_TRUE(desk->call("pairingStatus", {laptop->id()}).toString().isEmpty());

    // Both restart and find each other again without anyone pairing.
    desk->quit();
    laptop->quit();
    desk->start();
    laptop->start();
    ASSERT_TRUE(waitFor([&] { return desk->connectedTo(*laptop) && laptop->connectedTo(*desk); }));

    // A shelf of a file and a folder goes from the desk to the laptop, arriving as a new shelf.
    QByteArray big(5 * 1024 * 1024 + 3, '\0');
    for (qsizetype i = 0; i < big.size(); ++i)
        big[i] = char((i * 131) ^ (i >> 9));
    const QString file = desk->path("out/Report.bin");
    writeFile(file, big);
    const QString folder = desk->path("out/Photos");
    writeFile(folder + "/one.jpg", "first");
    writeFile(folder + "/deeper/two.jpg", "second");
    QUrlQuery add;
    add.addQueryItem(QStringLiteral("file"), file);
    add.addQueryItem(QStringLiteral("file"), folder);
    desk->open(QStringLiteral("pondry://shelf/add?") + add.toString(QUrl::FullyEncoded));
    ASSERT_TRUE(waitFor([&] { return desk->openShelves().size() == 1; }));
    const QString shelf = desk->openShelves().at(0)[QStringLiteral("id")].toString();
    ASSERT_TRUE(desk->call("sendShelf", {shelf}).toBool());
    ASSERT_TRUE(waitFor([&] { return !desk->call("lastSend").toString().isEmpty(); }));
    EXPECT_EQ(desk->call("lastSend").toString(), QStringLiteral("sent"));
    ASSERT_TRUE(waitFor([&] { return laptop->openShelves().size() == 1; }));
    const QJsonArray items = laptop->openShelves().at(0)[QStringLiteral("items")].toArray();
    ASSERT_EQ(items.size(), 2);
    const QString receivedFile = QUrl(items[0][QStringLiteral("url")].toString()).toLocalFile();
    const QString receivedZip = QUrl(items[1][QStringLiteral("url")].toString()).toLocalFile();
    EXPECT_EQ(readAll(receivedFile), big);
    EXPECT_TRUE(receivedZip.endsWith(QLatin1String("/Photos.zip")));
    QTemporaryDir unzipped;
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-q"), receivedZip, QStringLiteral("-d"), unzipped.path()});
    ASSERT_TRUE(unzip.waitForFinished(30000));
    EXPECT_EQ(readAll(unzipped.filePath("Photos/one.jpg")), "first");
    EXPECT_EQ(readAll(unzipped.filePath("Photos/deeper/two.jpg")), "second");

    // Forgotten on the desk: nothing goes either way any more.
    ASSERT_TRUE(desk->call("forget", {laptop->id()}).toBool());
    EXPECT_TRUE(desk->call("paired").toStringList().isEmpty());
    ASSERT_TRUE(desk->call("sendShelf", {shelf}).toBool());
    ASSERT_TRUE(waitFor([&] { return !desk->call("lastSend").toString().isEmpty(); }));
    EXPECT_TRUE(desk->call("lastSend").toString().startsWith(QLatin1String("failed: ")));

    const QString laptopShelf = laptop->openShelves().at(0)[QStringLiteral("id")].toString();
    ASSERT_TRUE(laptop->call("sendShelf", {laptopShelf}).toBool());
    ASSERT_TRUE(waitFor([&] { return !laptop->call("lastSend").toString().isEmpty(); }, 60000));
    EXPECT_TRUE(laptop->call("lastSend").toString().startsWith(QLatin1String("failed: ")));
    EXPECT_EQ(desk->openShelves().size(), 1) << "the desk received nothing";
    EXPECT_FALSE(desk->connectedTo(*laptop));
}


// ---- Anyone on the network, before pairing ---------------------------------------------------
// A client of the test's own speaks the link's TLS with a certificate of its own, from loopback
// addresses of its choosing. Throughout, the program must keep answering on its bus while the
// flood goes on, and grow by less than 100 MB.

// Under the sanitizers freed memory is held back (a quarantine of 256 MiB): the bound widens
// there.
const bool sanitized = qEnvironmentVariableIsSet("PONDRY_SANITIZED");
const qint64 growthBytes = qint64(sanitized ? 400 : 100) * 1024 * 1024;

// The test's own limit of open files is raised: it holds the flood's other ends.
void raiseOwnFileLimit()
{
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
}

class HostileClients
{
public:
    HostileClients()
        : m_certificate(*pondry::DeviceCertificate::generate())
    {}

    // A TLS connection from `from` that, once open, starts a message of 1 MiB and never ends it.
    void open(quint16 port, const QString &from)
    {
        auto socket = std::make_unique<QSslSocket>();
        QSslSocket *raw = socket.get();
        raw->setSslConfiguration(pondry::TlsLinkTransport::configuration(m_certificate));
        QObject::connect(raw, &QSslSocket::sslErrors, raw, [raw](const QList<QSslError> &errors) {
            if (pondry::TlsLinkTransport::acceptable(*raw, errors))
                raw->ignoreSslErrors();
        });
        QObject::connect(raw, &QSslSocket::encrypted, raw, [this, raw] {
            ++m_encrypted;
            QByteArray header(5, '\0');
            qToBigEndian<quint32>(1024 * 1024, header.data());
            header[4] = char(1);
            raw->write(header + QByteArray(60 * 1024, '{'));
        });
        raw->bind(QHostAddress(from), 0);
        raw->connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
        m_sockets.push_back(std::move(socket));
    }
    int encrypted() const { return m_encrypted; }

private:
    pondry::DeviceCertificate m_certificate;
    std::vector<std::unique_ptr<QSslSocket>> m_sockets;
    int m_encrypted = 0;
};

// What the program was like through a stretch: how often it answered on its bus, one question
// at a time, each asked once the last was answered; its most memory above where it started and
// its most open files. A program whose GUI thread the flood holds answers nothing while it lasts.
struct Worst
{
    qint64 growth = 0;
    qsizetype openFiles = 0;
    int answered = 0;
    QStringList failures;
    std::unique_ptr<QDBusPendingCallWatcher> asked;

    void sample(Computer &computer, qint64 startBytes)
    {
        if (idle(computer))
            asked = std::make_unique<QDBusPendingCallWatcher>(computer.askOwnId());
        growth = std::max(growth, computer.residentBytes() - startBytes);
        openFiles = std::max(openFiles, computer.openFiles());
    }
    // Whether no question is waiting for its answer (any that came is counted).
    bool idle(const Computer &computer)
    {
        if (!asked)
            return true;
        if (!asked->isFinished())
            return false;
        const QDBusMessage reply = asked->reply();
        if (reply.type() == QDBusMessage::ReplyMessage && reply.arguments().value(0).toString() == computer.id())
            ++answered;
        else
            failures.append(reply.errorName() + QStringLiteral(": ") + reply.errorMessage());
        asked.reset();
        return true;
    }
};

// 1,500 connections from a hundred addresses, each starting a 1 MiB message, against a program
// with a soft limit of 1,024 open files: it neither runs out of descriptors nor fills its memory,
// and still opens a shelf afterwards.
TEST_F(DevicesEndToEndTest, AFloodOfConnectionsNeitherHangsNorFillsTheProgram)
{
    raiseOwnFileLimit();
    desk->program().limitOpenFiles(1024, 4096);
    desk->start();
    const quint16 port = desk->linkPort(beaconPort);
    ASSERT_NE(port, 0);
    QTest::qWait(500);
    const qint64 start = desk->residentBytes();
    HostileClients flood;
    Worst worst;
    int opened = 0;
    QElapsedTimer elapsed;
    elapsed.start();
    // Ten seconds of it at least, and on a slow machine until the flood has reached the link
    // (a handshake done), or it would have tested nothing.
    while (elapsed.elapsed() < 10000 || (flood.encrypted() == 0 && elapsed.elapsed() < 120000)) {
        for (int i = 0; i < 150 && opened < 1500; ++i, ++opened)
            flood.open(port, QStringLiteral("127.0.3.%1").arg(1 + opened % 100));
        QTest::qWait(250);
        worst.sample(*desk, start);
    }
    // Counted while the flood still goes on: every connection it opened is still held open.
    (void)worst.idle(*desk);
    EXPECT_GE(worst.answered, 3) << "the program hardly answered its bus while the flood ran";
    EXPECT_EQ(worst.failures, QStringList());
    EXPECT_LT(worst.growth, growthBytes);
    EXPECT_LT(worst.openFiles, 1024);
    EXPECT_GT(flood.encrypted(), 0) << "the flood reached the link";

    const QString file = desk->path(QStringLiteral("out/after-the-flood.txt"));
    writeFile(file, "still here");
    desk->open(QStringLiteral("pondry://shelf/add?file=") + QString::fromUtf8(QUrl::toPercentEncoding(file)));
    EXPECT_TRUE(waitFor([&] { return desk->openShelves().size() == 1; }, 15000));
}

// Plain connections opened and dropped by the dozen never stop the link taking new ones.
TEST_F(DevicesEndToEndTest, PlainConnectionsThatComeAndGoLeaveTheLinkListening)
{
    desk->start();
    const quint16 port = desk->linkPort(beaconPort);
    ASSERT_NE(port, 0);
    const qint64 start = desk->residentBytes();
    Worst worst;
    const pondry::DeviceCertificate certificate = *pondry::DeviceCertificate::generate();
    for (int round = 0; round < 3; ++round) {
        std::vector<std::unique_ptr<QTcpSocket>> plain;
        for (int i = 0; i < 60; ++i) {
            plain.push_back(std::make_unique<QTcpSocket>());
            plain.back()->bind(QHostAddress(QStringLiteral("127.0.5.%1").arg(1 + i)), 0);
            plain.back()->connectToHost(QHostAddress::LocalHost, port);
        }
        ASSERT_TRUE(waitFor([&] {
            return std::none_of(plain.begin(), plain.end(),
                                [](const auto &s) { return s->state() == QAbstractSocket::ConnectingState; });
        }));
        // Answered while the connections are held open, then again once they have gone.
        worst.sample(*desk, start);
        EXPECT_TRUE(waitFor([&] { return worst.idle(*desk); })) << "no answer with the connections open, round " << round;
        plain.clear();
        worst.sample(*desk, start);
        EXPECT_TRUE(waitFor([&] { return worst.idle(*desk); })) << "no answer once they went, round " << round;

        QSslSocket client;
        client.setSslConfiguration(pondry::TlsLinkTransport::configuration(certificate));
        QObject::connect(&client, &QSslSocket::sslErrors, [&client](const QList<QSslError> &errors) {
            if (pondry::TlsLinkTransport::acceptable(client, errors))
                client.ignoreSslErrors();
        });
        client.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
        EXPECT_TRUE(waitFor([&] { return client.isEncrypted(); }, 5000)) << "round " << round;
        client.abort();
    }
    EXPECT_EQ(worst.answered, 6);
    EXPECT_EQ(worst.failures, QStringList());
    EXPECT_LT(worst.growth, growthBytes);
}

// With the laptop away, beacons carrying its id from hundreds of addresses, each followed by a
// goodbye and each pointing at a listener that never answers, make the desk dial it once at a
// time; the laptop, back, still connects.
TEST_F(DevicesEndToEndTest, ForgedBeaconsOfAPairedDeviceDoNotMakeTheProgramDialWithoutEnd)
{
    // The desk is the side that invites.
    desk->program().write(QStringLiteral("data/direct.json"),
                          R"({"me": "10000000-0000-4000-8000-000000000001", "trusted": []})");
    laptop->program().write(QStringLiteral("data/direct.json"),
                            R"({"me": "F0000000-0000-4000-8000-00000000000F", "trusted": []})");
    desk->program().limitOpenFiles(1024, 4096);
    desk->start();
    laptop->start();
    const QString code = laptop->call("showPairingCode").toString();
    ASSERT_TRUE(waitFor([&] { return desk->call("nearby").toStringList().contains(laptop->id()); }));
    ASSERT_TRUE(desk->call("enterCode", {laptop->id(), code}).toBool());
    ASSERT_TRUE(waitFor([&] { return desk->pairedWith(*laptop) && laptop->pairedWith(*desk); }));
    laptop->quit();
    ASSERT_TRUE(waitFor([&] { return !desk->connectedTo(*laptop); }));

    QTcpServer silent;
    silent.setMaxPendingConnections(100000);
    ASSERT_TRUE(silent.listen(QHostAddress::AnyIPv4, 0));
    const QNetworkInterface loopback = QNetworkInterface::interfaceFromName(QStringLiteral("lo"));
    auto beacon = [&](int n, bool goodbye) {
        QJsonObject object{{"s", "_pondry-p2p._tcp"}, {"i", QStringLiteral("forged%1").arg(n)}, {"n", "Laptop"},
                           {"port", int(silent.serverPort())}, {"id", laptop->id()}, {"kind", "mac"}};
        if (goodbye)
            object.insert("bye", true);
        QUdpSocket socket;
        socket.bind(QHostAddress(QStringLiteral("127.0.4.%1").arg(1 + n % 250)), 0);
        socket.setMulticastInterface(loopback);
        socket.writeDatagram(QJsonDocument(object).toJson(QJsonDocument::Compact), Computer::beaconGroup(), beaconPort);
    };
    QTest::qWait(500);
    const qint64 start = desk->residentBytes();
    const qsizetype filesBefore = desk->openFiles();
    Worst worst;
    QElapsedTimer elapsed;
    elapsed.start();
    for (int n = 0; elapsed.elapsed() < 10000; ++n) {
        beacon(n, false);
        QTest::qWait(15);
        beacon(n, true);
        QTest::qWait(15);
        if (n % 10 == 0)
            worst.sample(*desk, start);
    }
    (void)worst.idle(*desk);
    EXPECT_GE(worst.answered, 3) << "the program hardly answered its bus while the beacons came";
    EXPECT_EQ(worst.failures, QStringList());
    EXPECT_LT(worst.growth, growthBytes);
    EXPECT_LT(worst.openFiles - filesBefore, 20) << "descriptors held by dials";

    laptop->start();
    EXPECT_TRUE(waitFor([&] { return desk->connectedTo(*laptop) && laptop->connectedTo(*desk); }, 90000));
}


// ---- A paired device and the disk -----------------------------------------------------------

// A file system of its own for the program's inbox, as small as a nearly full disk.
class SmallDisk
{
public:
    explicit SmallDisk(const QString &folder, const char *size)
        : m_folder(folder)
    {
        QDir().mkpath(folder);
        m_mounted = QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                                                 QStringLiteral("size=%1,mode=0700").arg(QLatin1String(size)),
                                                                 QStringLiteral("tmpfs"), folder}) == 0;
    }
    ~SmallDisk()
    {
        if (m_mounted)
            QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), m_folder});
    }
    bool mounted() const { return m_mounted; }

private:
    QString m_folder;
    bool m_mounted = false;
};

// Three files of 250 MiB from a paired device at once, their chunks interleaved, into a file
// system of 700 MiB: each would leave the reserve alone, all three would fill the disk. The
// free space never falls below the reserve, and no part of a refused file stays.
TEST_F(DevicesEndToEndTest, FilesArrivingAtOnceNeverFillTheDisk)
{
    SmallDisk disk(desk->path(QStringLiteral("data/PondryDirect")), "700m");
    if (!disk.mounted())
        GTEST_SKIP() << "a file system of its own needs root";
    desk->start();
    const QString code = desk->call("showPairingCode").toString();

    // The paired device: the link's own engine for pairing, then frames of the test's making.
    const pondry::DeviceCertificate certificate = *pondry::DeviceCertificate::generate();
    pondry::BeaconDiscovery::Options beacon;
    beacon.port = beaconPort;
    beacon.interfaceName = QStringLiteral("lo");
    beacon.interval = std::chrono::milliseconds(500);
    pondry::TlsLinkTransport transport(certificate, std::make_unique<pondry::BeaconDiscovery>(beacon));
    transport.setListenAddress(QHostAddress::LocalHost);
    pondry::test::MemoryLinkSecrets secrets;
    pondry::DirectLink link(transport, secrets);
    QPointer<pondry::LinkChannel> channel;
    QObject::connect(&transport, &pondry::LinkTransport::channelOpened, &transport,
                     [&](const pondry::PeerHandle &, pondry::LinkChannel *opened) { channel = opened; });
    QTemporaryDir own;
    link.start(own.filePath(QStringLiteral("direct.json")), own.filePath(QStringLiteral("inbox")), QStringLiteral("Sender"),
               QStringLiteral("mac"));
    std::optional<pondry::DirectLink::Nearby> found;
    ASSERT_TRUE(waitFor([&] {
        for (const auto &nearby : link.nearby()) {
            if (nearby.id == desk->id())
                found = nearby;
        }
        return found.has_value();
    }));
    std::optional<bool> paired;
    link.pair(*found, code, [&](bool ok) { paired = ok; });
    ASSERT_TRUE(waitFor([&] { return paired.has_value(); }));
    ASSERT_TRUE(*paired);
    ASSERT_TRUE(channel);
    // Its connection lives on the link's worker thread: frames go through the channel.
    auto *raw = qobject_cast<pondry::TlsLinkChannel *>(channel.data());
    ASSERT_TRUE(raw);

    const qint64 reserve = qint64(256) << 20;
    const qint64 fileBytes = qint64(250) << 20;
    const QStringList batches{QStringLiteral("AAAAAAAA"), QStringLiteral("BBBBBBBB"), QStringLiteral("CCCCCCCC")};
    for (int i = 0; i < 3; ++i) {
        raw->sendFrames(pondry::LinkFrame::message(
            QStringLiteral(R"({"t":"batch","batch":"%1","count":1,"title":"Part %2"})").arg(batches[i]).arg(i).toUtf8()));
        raw->sendFrames(pondry::LinkFrame::resourceHeader(9000 + i, fileBytes, batches[i] + QStringLiteral("|0|part.bin")));
    }
    const qint64 start = desk->residentBytes();
    Worst worst;
    qint64 leastFree = std::numeric_limits<qint64>::max();
    QByteArray chunk = pondry::LinkFrame::resourceChunk(0, pondry::LinkFrame::maxChunk);
    QElapsedTimer sampled;
    sampled.start();
    for (qint64 sent = 0; sent < fileBytes; sent += pondry::LinkFrame::maxChunk) {
        for (int i = 0; i < 3; ++i) {
            qToBigEndian<quint64>(9000 + i, chunk.data() + pondry::LinkFrame::headerSize);
            raw->sendFrames(chunk);
        }
        while (raw->queuedBytes() > 8 * 1024 * 1024 && raw->isOpen())
            QTest::qWait(1);
        if (sampled.elapsed() > 250) {
            sampled.start();
            worst.sample(*desk, start);
            leastFree = std::min(leastFree, QStorageInfo(desk->path(QStringLiteral("data/PondryDirect"))).bytesAvailable());
        }
        ASSERT_TRUE(raw->isOpen());
    }
    (void)worst.idle(*desk);
    const int answeredWhileSending = worst.answered;
    for (int i = 0; i < 3; ++i)
        raw->sendFrames(pondry::LinkFrame::resourceEnd(9000 + i));
    ASSERT_TRUE(waitFor([&] { return raw->queuedBytes() == 0; }));
    QTest::qWait(2000);
    leastFree = std::min(leastFree, QStorageInfo(desk->path(QStringLiteral("data/PondryDirect"))).bytesAvailable());

    EXPECT_GE(leastFree, reserve - pondry::LinkFrame::maxChunk) << "the disk came down to " << leastFree << " bytes free";
    EXPECT_GE(answeredWhileSending, 3) << "the program hardly answered its bus while the files came";
    EXPECT_EQ(worst.failures, QStringList());
    EXPECT_LT(worst.growth, growthBytes);
    // What was taken arrived whole, as a shelf; nothing of what was refused stayed.
    ASSERT_TRUE(waitFor([&] { return desk->openShelves().size() >= 1; }));
    qint64 kept = 0;
    QDirIterator files(desk->path(QStringLiteral("data/PondryDirect")), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext())
        kept += QFileInfo(files.next()).size();
    EXPECT_EQ(kept, fileBytes * desk->openShelves().size());
    link.stop();
}

// The laptop's inbox lies on a disk with less free space than the reserve it keeps: the batch is
// refused before a byte is written, and the desk's notice says why rather than that the file
// was not accepted.
TEST_F(DevicesEndToEndTest, ABatchRefusedForWantOfRoomSaysSoOnTheSender)
{
    PONDRY_IN_PRIVATE_MOUNTS();
    pondry::test::SmallFileSystem disk(laptop->path(QStringLiteral("data/PondryDirect")), qint64(32) << 20);
    ASSERT_TRUE(disk.mounted());
    desk->start();
    laptop->start();
    const QString code = laptop->call("showPairingCode").toString();
    ASSERT_TRUE(waitFor([&] { return desk->call("nearby").toStringList().contains(laptop->id()); }));
    ASSERT_TRUE(desk->call("enterCode", {laptop->id(), code}).toBool());
    ASSERT_TRUE(waitFor([&] { return desk->connectedTo(*laptop) && laptop->connectedTo(*desk); }));

    const QString file = desk->path("out/Small.txt");
    writeFile(file, "a few bytes");
    desk->open(QStringLiteral("pondry://shelf/add?file=") + QString::fromUtf8(QUrl::toPercentEncoding(file)));
    ASSERT_TRUE(waitFor([&] { return desk->openShelves().size() == 1; }));
    const QString shelf = desk->openShelves().at(0)[QStringLiteral("id")].toString();
    ASSERT_TRUE(desk->call("sendShelf", {shelf}).toBool());
    ASSERT_TRUE(waitFor([&] { return !desk->call("lastSend").toString().isEmpty(); }));
    EXPECT_EQ(desk->call("lastSend").toString().toStdString(),
              "failed: Couldn't send: The other device has no room for the file.");
    EXPECT_TRUE(laptop->openShelves().isEmpty());
    EXPECT_TRUE(desk->connectedTo(*laptop));
}

} // namespace

#endif
