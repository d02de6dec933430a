// Two real pondry programs, each with its own data folder, session bus and keyring, meeting on
// loopback through the beacon: paired through one's Devices pane with the code the other's pane
// shows, reconnecting by themselves after both restart, sending a shelf of a file and a folder,
// and forgetting. Only test builds find each other on loopback alone and answer the pane hook.

#ifdef PONDRY_TEST_HOOKS

#include "support/RunningPondry.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QUrlQuery>
#include <QUuid>

#include <gtest/gtest.h>

#include <memory>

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
        const quint16 port = quint16(42000 + QRandomGenerator::global()->bounded(20000));
        desk = std::make_unique<Computer>(QStringLiteral("Desk"), port);
        laptop = std::make_unique<Computer>(QStringLiteral("Laptop"), port);
        ASSERT_TRUE(desk->hasSession() && laptop->hasSession());
    }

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

} // namespace

#endif
