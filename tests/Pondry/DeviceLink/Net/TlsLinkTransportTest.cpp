#include "Pondry/DeviceLink/BeaconDiscovery.h"
#include "Pondry/DeviceLink/DeviceCertificate.h"
#include "Pondry/DeviceLink/LinkFrame.h"
#include "Pondry/DeviceLink/TlsLinkChannel.h"
#include "Pondry/DeviceLink/TlsLinkStream.h"
#include "Pondry/DeviceLink/TlsLinkTransport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTest>
#include <QTimer>
#include <QTcpSocket>
#include <QUdpSocket>
#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

namespace pondry {
namespace {

using namespace std::chrono_literals;

// Every wait ends on its event; the bound is only for a test that fails, and leaves a sanitized
// build on a loaded machine room to spare (a 64 MiB transfer there took 24 s).
const int kWait = qEnvironmentVariableIsSet("PONDRY_SANITIZED") ? 90000 : 30000;

quint16 freeUdpPort()
{
    QUdpSocket probe;
    probe.bind(QHostAddress::AnyIPv4, 0);
    return probe.localPort();
}

QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    auto *words = reinterpret_cast<quint32 *>(bytes.data());
    QRandomGenerator::global()->fillRange(words, size / 4);
    for (qsizetype i = size / 4 * 4; i < size; ++i)
        bytes[i] = char(i);
    return bytes;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

BeaconDiscovery::Options beaconOn(quint16 port)
{
    BeaconDiscovery::Options options;
    options.port = port;
    options.interfaceName = QStringLiteral("lo");
    options.interval = 100ms;
    return options;
}

// One device: its certificate, its transport (loopback only), what arrives, a folder to keep it.
struct Device
{
    Device(const QString &id, quint16 beaconPort)
        : certificate(*DeviceCertificate::generate())
        , transport(certificate, std::make_unique<BeaconDiscovery>(beaconOn(beaconPort)))
        , advertisement{QStringLiteral("Device ") + id, id, QStringLiteral("mac")}
    {
        transport.setListenAddress(QHostAddress::LocalHost);
        QObject::connect(&transport, &LinkTransport::peerFound, &transport,
                         [this](const PeerHandle &peer, const QString &name, const QMap<QString, QString> &info) {
                             found.insert(info.value(QStringLiteral("id")), {peer, name, info});
                         });
        QObject::connect(&transport, &LinkTransport::peerLost, &transport,
                         [this](const PeerHandle &peer) { lost.append(peer); });
        QObject::connect(&transport, &LinkTransport::incomingChannel, &transport, [this](LinkChannel *channel) {
            incoming.append(channel);
        });
        QObject::connect(&transport, &LinkTransport::channelOpened, &transport,
                         [this](const PeerHandle &, LinkChannel *channel) { opened.append(channel); });
    }
    ~Device()
    {
        for (LinkChannel *channel : std::as_const(opened) + std::as_const(incoming))
            delete channel;
    }

    void start() { transport.start(advertisement); }

    struct Found
    {
        PeerHandle peer;
        QString name;
        QMap<QString, QString> info;
    };
    DeviceCertificate certificate;
    TlsLinkTransport transport;
    LinkAdvertisement advertisement;
    QMap<QString, Found> found;
    QList<PeerHandle> lost;
    QList<LinkChannel *> incoming;
    QList<LinkChannel *> opened;
};

// Records what one channel reports.
struct Watch
{
    explicit Watch(LinkChannel *channel)
    {
        QObject::connect(channel, &LinkChannel::messageReceived, channel,
                         [this](const QByteArray &m) { messages.append(m); });
        QObject::connect(channel, &LinkChannel::resourceFinished, channel,
                         [this](quint64 token, const QString &error) { finished.insert(token, error); });
        QObject::connect(channel, &LinkChannel::resourceReceived, channel,
                         [this](const QString &name, const QString &path) { received.append({name, path}); });
        QObject::connect(channel, &LinkChannel::resourceFailed, channel,
                         [this](const QString &name, const QString &) { failed.append(name); });
        QObject::connect(channel, &LinkChannel::closed, channel, [this] { ++closed; });
    }
    QList<QByteArray> messages;
    QMap<quint64, QString> finished;
    QList<std::pair<QString, QString>> received;
    QStringList failed;
    int closed = 0;
};

// Every incoming resource goes to a new file in `folder`, as the engine's inbox would take it.
LinkChannel::ResourceGate gateInto(const QString &folder, QList<std::pair<QString, qint64>> *asked = nullptr)
{
    auto count = std::make_shared<int>(0);
    return [folder, asked, count](const QString &name, qint64 size) {
        if (asked)
            asked->append({name, size});
        ResourceSink sink;
        sink.path = QDir(folder).filePath(QString::number((*count)++) + QStringLiteral(".part"));
        sink.file = std::make_unique<QFile>(sink.path);
        if (!sink.file->open(QIODevice::WriteOnly | QIODevice::NewOnly))
            sink.file.reset();
        return sink;
    };
}

struct TwoDevices : ::testing::Test
{
    quint16 beaconPort = freeUdpPort();
    Device a{QStringLiteral("AAAA"), beaconPort};
    Device b{QStringLiteral("BBBB"), beaconPort};
    QTemporaryDir folder;
    LinkChannel *fromA = nullptr; // a's end of the channel a opened to b
    LinkChannel *atB = nullptr;   // b's end of it

    QString file(const QString &name, const QByteArray &bytes)
    {
        const QString path = folder.filePath(name);
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        return path;
    }

    void connectAToB()
    {
        a.start();
        b.start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return a.found.contains(QStringLiteral("BBBB")); }, kWait));
        a.transport.connectTo(a.found.value(QStringLiteral("BBBB")).peer);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !a.opened.isEmpty() && !b.incoming.isEmpty(); }, kWait));
        fromA = a.opened.first();
        atB = b.incoming.first();
    }
};

TEST_F(TwoDevices, FindEachOtherOpenAChannelAndSeeEachOthersCertificates)
{
    connectAToB();
    const Device::Found found = a.found.value(QStringLiteral("BBBB"));
    EXPECT_EQ(found.name, QStringLiteral("Device BBBB"));
    EXPECT_EQ(found.info.value(QStringLiteral("kind")), QStringLiteral("mac"));
    EXPECT_EQ(found.peer, TlsLinkTransport::handleFor(QHostAddress::LocalHost, b.transport.port()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return b.found.contains(QStringLiteral("AAAA")); }, kWait));
    EXPECT_FALSE(a.found.contains(QStringLiteral("AAAA"))); // its own beacon

    EXPECT_EQ(fromA->localCertificateDigest(), a.certificate.digest());
    EXPECT_EQ(fromA->peerCertificateDigest(), b.certificate.digest());
    EXPECT_EQ(atB->localCertificateDigest(), b.certificate.digest());
    EXPECT_EQ(atB->peerCertificateDigest(), a.certificate.digest());
    EXPECT_EQ(fromA->peerCertificateDigest().size(), 32);
}

TEST_F(TwoDevices, MessagesArriveWholeAndInOrderBothWays)
{
    connectAToB();
    Watch watchA(fromA), watchB(atB);
    atB->setAuthenticated(); // a message this large only once the other side has proven itself
    const QByteArray big = "{\"t\":\"info\",\"name\":\"" + QByteArray(LinkFrame::maxMessage - 40, 'x') + "\"}";
    fromA->sendMessage(R"({"t":"info","name":"A"})");
    fromA->sendMessage(big);
    fromA->sendMessage(R"({"t":"batch"})");
    atB->sendMessage(R"({"t":"info","name":"B"})");
    ASSERT_TRUE(QTest::qWaitFor([&] { return watchB.messages.size() == 3 && watchA.messages.size() == 1; }, kWait));
    EXPECT_EQ(watchB.messages[0], QByteArray(R"({"t":"info","name":"A"})"));
    EXPECT_EQ(watchB.messages[1], big);
    EXPECT_EQ(watchB.messages[2], QByteArray(R"({"t":"batch"})"));
    EXPECT_EQ(watchA.messages[0], QByteArray(R"({"t":"info","name":"B"})"));
}

TEST_F(TwoDevices, ResourcesStreamByteForByteAndFinishOnlyOnceTheReceiverHasThem)
{
    connectAToB();
    Watch watchA(fromA), watchB(atB);
    QTemporaryDir inbox;
    QList<std::pair<QString, qint64>> asked;
    atB->setResourceGate(gateInto(inbox.path(), &asked));

    const QByteArray bytes = randomBytes(3 * 1024 * 1024 + 17);
    const quint64 first = fromA->sendResource(file(QStringLiteral("one"), bytes), QStringLiteral("1F0C9A2B|0|Report.pdf"));
    const quint64 second = fromA->sendResource(file(QStringLiteral("empty"), {}), QStringLiteral("1F0C9A2B|1|empty"));
    EXPECT_NE(first, second);
    // Whoever waits on a token hears of it after sendResource returned, never during.
    EXPECT_TRUE(watchA.finished.isEmpty());

    ASSERT_TRUE(QTest::qWaitFor([&] { return watchA.finished.size() == 2; }, kWait));
    EXPECT_EQ(watchA.finished.value(first), QString());
    EXPECT_EQ(watchA.finished.value(second), QString());
    ASSERT_EQ(watchB.received.size(), 2);
    EXPECT_EQ(asked, (QList<std::pair<QString, qint64>>{{QStringLiteral("1F0C9A2B|0|Report.pdf"), bytes.size()},
                                                         {QStringLiteral("1F0C9A2B|1|empty"), 0}}));
    EXPECT_EQ(watchB.received[0].first, QStringLiteral("1F0C9A2B|0|Report.pdf"));
    EXPECT_EQ(readFile(watchB.received[0].second), bytes);
    EXPECT_EQ(readFile(watchB.received[1].second), QByteArray());
    EXPECT_TRUE(watchB.failed.isEmpty());

    // The other way, on the same channel.
    QTemporaryDir inboxA;
    fromA->setResourceGate(gateInto(inboxA.path()));
    const quint64 back = atB->sendResource(file(QStringLiteral("back"), "hello"), QStringLiteral("back"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return watchB.finished.contains(back); }, kWait));
    EXPECT_EQ(watchB.finished.value(back), QString());
    ASSERT_EQ(watchA.received.size(), 1);
    EXPECT_EQ(readFile(watchA.received[0].second), QByteArray("hello"));
}

TEST_F(TwoDevices, AResourceNobodyTakesIsRefusedWithoutAByteWrittenAndTheChannelGoesOn)
{
    connectAToB();
    Watch watchA(fromA), watchB(atB);
    QTemporaryDir inbox;
    const QString big = file(QStringLiteral("big"), randomBytes(16 * 1024 * 1024));

    const quint64 noGate = fromA->sendResource(big, QStringLiteral("X|0|big"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return watchA.finished.contains(noGate); }, kWait));
    EXPECT_FALSE(watchA.finished.value(noGate).isEmpty());

    // A gate that says no (the engine's answer to a peer it does not trust).
    int asked = 0;
    atB->setResourceGate([&](const QString &, qint64) {
        ++asked;
        return ResourceSink{};
    });
    const quint64 refused = fromA->sendResource(big, QStringLiteral("X|1|big"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return watchA.finished.contains(refused); }, kWait));
    EXPECT_FALSE(watchA.finished.value(refused).isEmpty());
    EXPECT_EQ(asked, 1);

    // A file the sender cannot open never reaches the other side.
    const quint64 missing = fromA->sendResource(folder.filePath(QStringLiteral("nothing")), QStringLiteral("X|2|n"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return watchA.finished.contains(missing); }, kWait));
    EXPECT_FALSE(watchA.finished.value(missing).isEmpty());
    EXPECT_EQ(asked, 1);

    atB->setResourceGate(gateInto(inbox.path()));
    const quint64 taken = fromA->sendResource(file(QStringLiteral("small"), "abc"), QStringLiteral("X|3|small"));
    fromA->sendMessage("{}");
    ASSERT_TRUE(QTest::qWaitFor([&] { return watchA.finished.contains(taken) && !watchB.messages.isEmpty(); }, kWait));
    EXPECT_EQ(watchA.finished.value(taken), QString());
    EXPECT_EQ(QDir(inbox.path()).entryList(QDir::Files), QStringList{QStringLiteral("0.part")});
    EXPECT_TRUE(watchB.failed.isEmpty());
    EXPECT_EQ(watchA.closed + watchB.closed, 0);
}

TEST_F(TwoDevices, AFileFarLargerThanTheWriteBoundStreamsWithABoundedQueue)
{
    connectAToB();
    Watch watchA(fromA), watchB(atB);
    QTemporaryDir inbox;
    atB->setResourceGate(gateInto(inbox.path()));
    const QByteArray bytes = randomBytes(12 * TlsLinkChannel::writeBound + 5);
    const quint64 token = fromA->sendResource(file(QStringLiteral("large"), bytes), QStringLiteral("large"));

    auto *sender = qobject_cast<TlsLinkChannel *>(fromA);
    ASSERT_NE(sender, nullptr);
    qint64 mostQueued = 0;
    QTimer sample;
    QObject::connect(&sample, &QTimer::timeout, [&] { mostQueued = qMax(mostQueued, sender->queuedBytes()); });
    sample.start(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return watchA.finished.contains(token); }, kWait));
    sample.stop();

    EXPECT_EQ(watchA.finished.value(token), QString());
    EXPECT_GT(mostQueued, 0);
    // One chunk frame may go in while the queue is just under the bound.
    EXPECT_LE(mostQueued, TlsLinkChannel::writeBound + LinkFrame::chunkBodyOffset + LinkFrame::maxChunk);
    ASSERT_EQ(watchB.received.size(), 1);
    EXPECT_EQ(readFile(watchB.received[0].second), bytes);
}

TEST_F(TwoDevices, ClosingEitherEndEndsTheOtherAndFailsWhatWasUnderway)
{
    connectAToB();
    Watch watchA(fromA), watchB(atB);
    QTemporaryDir inbox;
    atB->setResourceGate(gateInto(inbox.path()));
    const quint64 token = fromA->sendResource(file(QStringLiteral("big"), randomBytes(64 * 1024 * 1024)),
                                              QStringLiteral("big"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QDir(inbox.path()).entryList(QDir::Files).size() == 1; }, kWait));
    atB->close();
    EXPECT_EQ(watchB.closed, 1);
    EXPECT_EQ(watchB.failed, QStringList{QStringLiteral("big")});
    EXPECT_EQ(QDir(inbox.path()).entryList(QDir::Files), QStringList());
    ASSERT_TRUE(QTest::qWaitFor([&] { return watchA.closed == 1; }, kWait));
    EXPECT_FALSE(watchA.finished.value(token, QStringLiteral("<none>")).isEmpty());
    EXPECT_NE(watchA.finished.value(token, QStringLiteral("<none>")), QStringLiteral("<none>"));

    // Stopping a transport closes the channels it still has.
    LinkChannel *before = fromA;
    LinkChannel *beforeAtB = atB;
    a.opened.clear();
    b.incoming.clear();
    a.found.clear();
    delete before;
    delete beforeAtB;
    connectAToB();
    Watch again(fromA);
    a.transport.stop();
    EXPECT_EQ(again.closed, 1);
}

// A device that speaks TLS with a certificate but breaks the framing.
struct RawPeer
{
    explicit RawPeer(quint16 port)
        : certificate(*DeviceCertificate::generate())
    {
        socket.setSslConfiguration(TlsLinkTransport::configuration(certificate));
        QObject::connect(&socket, &QSslSocket::sslErrors, [this](const QList<QSslError> &errors) {
            if (TlsLinkTransport::acceptable(socket, errors))
                socket.ignoreSslErrors();
        });
        socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
    }
    DeviceCertificate certificate;
    QSslSocket socket;
};

TEST_F(TwoDevices, BrokenOrOversizedFramesCloseTheChannelAndLeaveNoPartialFile)
{
    b.start();
    QTemporaryDir inbox;
    const auto header = LinkFrame::resourceHeader(1, 4, QStringLiteral("short"));
    QByteArray tooLong = LinkFrame::resourceChunk(1, 8);
    tooLong.replace(LinkFrame::chunkBodyOffset, 8, "12345678");
    QByteArray hugeLength("\xFF\xFF\xFF\xF0\x01", 5);
    const QList<std::pair<const char *, QByteArray>> cases = {
        {"a body longer than announced", header + tooLong},
        {"a message near 4 GiB", hugeLength},
        {"bytes of a resource never announced", LinkFrame::resourceChunk(9, 1)},
        {"an unknown frame type", QByteArray("\0\0\0\x01\x7f", 5)},
    };
    for (const auto &[what, bytes] : cases) {
        SCOPED_TRACE(what);
        b.incoming.clear();
        RawPeer raw(b.transport.port());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !b.incoming.isEmpty(); }, kWait));
        std::unique_ptr<LinkChannel> channel(b.incoming.first());
        b.incoming.clear();
        Watch watch(channel.get());
        channel->setResourceGate(gateInto(inbox.path()));
        EXPECT_EQ(channel->peerCertificateDigest(), raw.certificate.digest());
        raw.socket.write(LinkFrame::message("{}") + bytes);
        ASSERT_TRUE(QTest::qWaitFor([&] { return watch.closed == 1; }, kWait));
        EXPECT_EQ(watch.messages.size(), 1);
        EXPECT_EQ(QDir(inbox.path()).entryList(QDir::Files), QStringList());
        ASSERT_TRUE(QTest::qWaitFor([&] { return raw.socket.state() == QAbstractSocket::UnconnectedState; }, kWait));
    }
}

// The engine's sink: a file created exclusively and opened from its descriptor, so the QFile
// has no name of its own.
LinkChannel::ResourceGate gateByDescriptor(const QString &folder)
{
    return [folder](const QString &, qint64) {
        ResourceSink sink;
        sink.path = QDir(folder).filePath(QStringLiteral("arriving.bin"));
        const int fd = ::open(QFile::encodeName(sink.path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        sink.file = std::make_unique<QFile>();
        if (fd < 0 || !sink.file->open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle))
            sink.file.reset();
        return sink;
    };
}

// a sends `bytes` as "big" to b, whose gate creates "arriving.bin" in `inbox` as the engine
// does; returns that path once more than `atLeast` bytes are in it.
QString sendUntilArriving(TwoDevices &devices, const QString &inbox, const QByteArray &bytes, qint64 atLeast,
                          quint64 *token = nullptr)
{
    devices.atB->setResourceGate(gateByDescriptor(inbox));
    const quint64 sent = devices.fromA->sendResource(devices.file(QStringLiteral("big"), bytes), QStringLiteral("big"));
    if (token)
        *token = sent;
    const QString arriving = QDir(inbox).filePath(QStringLiteral("arriving.bin"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFileInfo(arriving).size() > atLeast; }, kWait));
    return arriving;
}

TEST_F(TwoDevices, AFileCutOffMidwayLeavesNoPartOfItBehind)
{
    connectAToB();
    Watch watchB(atB);
    QTemporaryDir inbox;
    sendUntilArriving(*this, inbox.path(), randomBytes(32 * 1024 * 1024), 1024 * 1024);
    ASSERT_FALSE(HasFailure());
    // The sender goes away without a word, as a dropped connection does.
    a.opened.clear();
    delete fromA;
    ASSERT_TRUE(QTest::qWaitFor([&] { return watchB.closed == 1; }, kWait));
    EXPECT_EQ(watchB.failed, QStringList{QStringLiteral("big")});
    EXPECT_EQ(QDir(inbox.path()).entryList(QDir::Files), QStringList());
}

// Both ends live in this process: while its GUI thread is held, a transfer that ran on it would
// stop dead.
TEST_F(TwoDevices, AFileKeepsFlowingWhileTheGuiThreadIsBusy)
{
    connectAToB();
    Watch watchA(fromA), watchB(atB);
    QTemporaryDir inbox;
    const QByteArray bytes = randomBytes(64 * 1024 * 1024);
    quint64 token = 0;
    const QString arriving = sendUntilArriving(*this, inbox.path(), bytes, 0, &token);
    ASSERT_FALSE(HasFailure());

    // No event of this thread runs in here.
    const qint64 before = QFileInfo(arriving).size();
    QElapsedTimer held;
    held.start();
    qint64 grown = 0;
    while (held.elapsed() < kWait && grown < 8 * 1024 * 1024) {
        QThread::msleep(20);
        grown = QFileInfo(arriving).size() - before;
    }
    EXPECT_GE(grown, 8 * 1024 * 1024) << "bytes written while the GUI thread was held";

    ASSERT_TRUE(QTest::qWaitFor([&] { return watchA.finished.contains(token); }, kWait));
    EXPECT_EQ(watchA.finished.value(token), QString());
    ASSERT_EQ(watchB.received.size(), 1);
    EXPECT_EQ(readFile(watchB.received[0].second), bytes);
}

// The link's one worker thread opens every file it sends. A path that turns into a FIFO between
// a look at it and its opening would hold that thread, and every channel with it, until someone
// writes to the FIFO: here a regular file and a FIFO swap places under the path over and over
// while it is sent again and again.
TEST_F(TwoDevices, AFileSwappedForAFifoNeverHoldsTheLink)
{
    connectAToB();
    Watch watchA(fromA), watchB(atB);
    QTemporaryDir inbox;
    atB->setResourceGate(gateInto(inbox.path()));
    const QString path = file(QStringLiteral("swapped"), "file");
    const QString other = folder.filePath(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(other).constData(), 0600), 0);
    std::atomic<bool> swapping{true};
    std::thread swapper([&] {
        while (swapping)
            ::renameat2(AT_FDCWD, QFile::encodeName(path).constData(), AT_FDCWD, QFile::encodeName(other).constData(),
                        RENAME_EXCHANGE);
    });
    QList<quint64> tokens;
    for (int i = 0; i < 300; ++i)
        tokens.append(fromA->sendResource(path, QStringLiteral("X|%1|swapped").arg(i)));
    fromA->sendMessage("{\"after\":true}");
    const bool allFinished = QTest::qWaitFor([&] { return watchA.finished.size() == tokens.size(); }, kWait);
    swapping = false;
    swapper.join();
    // Whatever waits in an opening of the FIFO is let go, so that a failure ends here.
    for (const QString &name : {path, other}) {
        const int fd = ::open(QFile::encodeName(name).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
            ::close(fd);
    }
    ASSERT_TRUE(allFinished) << watchA.finished.size() << " of " << tokens.size() << " sends finished";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !watchB.messages.isEmpty(); }, kWait));
    int sent = 0;
    for (quint64 token : std::as_const(tokens)) {
        const QString error = watchA.finished.value(token);
        sent += error.isEmpty() ? 1 : 0;
        EXPECT_TRUE(error.isEmpty() || error == QStringLiteral("Only regular files can be sent.")
                    || error == QStringLiteral("it is not a regular file"))
            << error.toStdString();
    }
    EXPECT_EQ(watchB.received.size(), sent);
    for (const auto &[name, arrived] : std::as_const(watchB.received))
        EXPECT_EQ(readFile(arrived), "file");
    EXPECT_EQ(watchA.closed + watchB.closed, 0);
}

// Returns once the link's worker thread has done everything posted to it before.
void drainWorker()
{
    const std::shared_ptr<QThread> worker = TlsLinkStream::worker();
    QObject probe;
    probe.moveToThread(worker.get());
    QThread *here = QThread::currentThread();
    QMetaObject::invokeMethod(&probe, [&probe, here] { probe.moveToThread(here); }, Qt::BlockingQueuedConnection);
}

// The name of a file cut off by a close is free again the moment the close returns: whatever
// the engine creates there next is never taken for the broken file by the thread that was
// writing it.
TEST_F(TwoDevices, ANameFreedByACloseStaysWithWhoeverTakesItNext)
{
    connectAToB();
    Watch watchA(fromA), watchB(atB);
    QTemporaryDir inbox;
    const QString arriving = sendUntilArriving(*this, inbox.path(), randomBytes(64 * 1024 * 1024), 1024 * 1024);
    ASSERT_FALSE(HasFailure());
    atB->close();
    EXPECT_EQ(watchB.failed, QStringList{QStringLiteral("big")});
    EXPECT_FALSE(QFileInfo::exists(arriving));
    {
        QFile next(arriving);
        ASSERT_TRUE(next.open(QIODevice::WriteOnly | QIODevice::NewOnly));
        next.write("the next file");
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return watchA.closed == 1; }, kWait));
    drainWorker();
    EXPECT_EQ(readFile(arriving), QByteArray("the next file"));
}

// What a side sends before it closes and lets go of its channel still reaches the other side.
TEST_F(TwoDevices, MessagesSentBeforeACloseArriveEvenWhenTheChannelGoesAtOnce)
{
    connectAToB();
    Watch watchB(atB);
    atB->setAuthenticated();
    const QByteArray last = "{\"t\":\"bye\",\"pad\":\"" + QByteArray(4000, 'x') + "\"}";
    fromA->sendMessage(R"({"t":"info"})");
    fromA->sendMessage(last);
    fromA->close();
    a.opened.clear();
    delete fromA;
    ASSERT_TRUE(QTest::qWaitFor([&] { return watchB.closed == 1; }, kWait));
    ASSERT_EQ(watchB.messages.size(), 2);
    EXPECT_EQ(watchB.messages[1], last);
}

// A TLS client of the test's own, from a loopback address of its choosing.
struct Client
{
    explicit Client(quint16 port, const QString &from = QStringLiteral("127.0.0.1"))
    {
        static const DeviceCertificate certificate = *DeviceCertificate::generate();
        socket.setSslConfiguration(TlsLinkTransport::configuration(certificate));
        QObject::connect(&socket, &QSslSocket::sslErrors, [this](const QList<QSslError> &errors) {
            if (TlsLinkTransport::acceptable(socket, errors))
                socket.ignoreSslErrors();
        });
        socket.bind(QHostAddress(from), 0);
        socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
    }
    bool open() const { return socket.state() == QAbstractSocket::ConnectedState; }
    QSslSocket socket;
};

TEST_F(TwoDevices, BeforeItHasProvenItselfAPeerMaySendOnlyAFewKiBAMessage)
{
    b.start();
    Client client(b.transport.port());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !b.incoming.isEmpty(); }, kWait));
    std::unique_ptr<LinkChannel> channel(b.incoming.takeFirst());
    Watch watch(channel.get());
    // The start of a 1 MiB message: the channel does not wait for the rest.
    QByteArray header(LinkFrame::headerSize, '\0');
    qToBigEndian<quint32>(quint32(LinkFrame::maxMessage), header.data());
    header[LinkFrame::lengthSize] = char(LinkFrame::Type::message);
    client.socket.write(LinkFrame::message(QByteArray(4000, 'x')) + header + QByteArray(64 * 1024, 'y'));
    ASSERT_TRUE(QTest::qWaitFor([&] { return watch.closed == 1; }, kWait));
    EXPECT_EQ(watch.messages.size(), 1);
}

TEST_F(TwoDevices, UnprovenConnectionsAreCappedPerAddressAndInAllWithoutEvictingOnesThatSpoke)
{
    b.start();
    const quint16 port = b.transport.port();
    auto openCount = [](const std::vector<std::unique_ptr<Client>> &clients) {
        return std::count_if(clients.begin(), clients.end(), [](const auto &c) { return c->socket.isEncrypted() && c->open(); });
    };
    // From one address, only its share is taken.
    std::vector<std::unique_ptr<Client>> one;
    // Each client either completed its handshake or was sent away.
    auto settled = [](const std::vector<std::unique_ptr<Client>> &clients) {
        return std::all_of(clients.begin(), clients.end(), [](const auto &c) {
            return c->socket.state() == QAbstractSocket::UnconnectedState || (c->socket.isEncrypted() && c->open());
        });
    };
    for (int i = 0; i < 3 * TlsLinkTransport::maxUnprovenPerAddress; ++i)
        one.push_back(std::make_unique<Client>(port, QStringLiteral("127.0.0.2")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return settled(one); }, kWait));
    EXPECT_EQ(openCount(one), TlsLinkTransport::maxUnprovenPerAddress);

    // The first of them speaks; the rest keep silent.
    ASSERT_TRUE(QTest::qWaitFor([&] { return b.incoming.size() == TlsLinkTransport::maxUnprovenPerAddress; }, kWait));
    LinkChannel *spoke = nullptr;
    for (const auto &client : one) {
        if (client->socket.isEncrypted() && client->open()) {
            client->socket.write(LinkFrame::message(R"({"t":"pair"})"));
            break;
        }
    }
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (LinkChannel *channel : std::as_const(b.incoming)) {
            if (static_cast<TlsLinkChannel *>(channel)->hasReadFrame())
                spoke = channel;
        }
        return spoke != nullptr;
    }, kWait));
    QPointer<LinkChannel> spokeGuard(spoke);

    // Many addresses fill the rest; once the silent ones are old enough, newcomers take their
    // places, never the place of the one that spoke.
    std::vector<std::unique_ptr<Client>> many;
    for (int i = 0; i < 2 * TlsLinkTransport::maxUnproven; ++i)
        many.push_back(std::make_unique<Client>(port, QStringLiteral("127.0.1.%1").arg(1 + i)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return settled(many); }, kWait));
    EXPECT_LE(openCount(one) + openCount(many), TlsLinkTransport::maxUnproven);
    QTest::qWait(TlsLinkTransport::firstFrameMs);
    std::vector<std::unique_ptr<Client>> late;
    for (int i = 0; i < 8; ++i)
        late.push_back(std::make_unique<Client>(port, QStringLiteral("127.0.2.%1").arg(1 + i)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return openCount(late) == 8; }, kWait));
    QTest::qWait(500);
    EXPECT_LE(openCount(one) + openCount(many) + openCount(late), TlsLinkTransport::maxUnproven);
    EXPECT_TRUE(spokeGuard && static_cast<TlsLinkChannel *>(spoke)->isOpen());
}

// A server that stopped taking connections once a few dozen handshakes had failed would not
// answer the last client at all.
TEST_F(TwoDevices, PlainConnectionsThatComeAndGoNeverStopTheServerAccepting)
{
    b.start();
    for (int round = 0; round < 2; ++round) {
        std::vector<std::unique_ptr<QTcpSocket>> plain;
        for (int i = 0; i < 60; ++i) {
            plain.push_back(std::make_unique<QTcpSocket>());
            plain.back()->bind(QHostAddress(QStringLiteral("127.0.5.%1").arg(1 + i)), 0);
            plain.back()->connectToHost(QHostAddress::LocalHost, b.transport.port());
        }
        ASSERT_TRUE(QTest::qWaitFor([&] {
            return std::none_of(plain.begin(), plain.end(), [](const auto &s) { return s->state() == QAbstractSocket::ConnectingState; });
        }, kWait));
        QTest::qWait(100);
        plain.clear();
        QTest::qWait(300); // the server hears them go
        b.incoming.clear();
        Client client(b.transport.port());
        ASSERT_TRUE(QTest::qWaitFor([&] { return client.socket.isEncrypted() && !b.incoming.isEmpty(); }, kWait))
            << "round " << round;
        delete b.incoming.takeFirst();
    }
}

TEST_F(TwoDevices, APeerWithoutACertificateGetsNoChannel)
{
    b.start();
    QSslSocket bare;
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setProtocol(QSsl::TlsV1_3);
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    bare.setSslConfiguration(configuration);
    bare.connectToHostEncrypted(QStringLiteral("127.0.0.1"), b.transport.port());
    // TLS 1.3 lets the client finish first; the server's refusal closes the connection after.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bare.state() == QAbstractSocket::UnconnectedState; }, kWait));
    QTest::qWait(0);
    EXPECT_TRUE(b.incoming.isEmpty());

    // Nor does one that offers TLS 1.2.
    QSslSocket older;
    QSslConfiguration olderConfiguration = TlsLinkTransport::configuration(*DeviceCertificate::generate());
    olderConfiguration.setProtocol(QSsl::TlsV1_2);
    older.setSslConfiguration(olderConfiguration);
    older.ignoreSslErrors();
    older.connectToHostEncrypted(QStringLiteral("127.0.0.1"), b.transport.port());
    ASSERT_TRUE(QTest::qWaitFor([&] { return older.state() == QAbstractSocket::UnconnectedState; }, kWait));
    EXPECT_FALSE(older.isEncrypted());
    EXPECT_TRUE(b.incoming.isEmpty());
}

TEST_F(TwoDevices, ConnectingToWhatIsNotThereFailsOnce)
{
    a.start();
    QSignalSpy failed(&a.transport, &LinkTransport::connectFailed);
    a.transport.connectTo(QStringLiteral("not a handle"));
    a.transport.connectTo(TlsLinkTransport::handleFor(QHostAddress::LocalHost, 1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return failed.size() == 2; }, kWait));
    EXPECT_EQ(failed[0][0].toString(), QStringLiteral("not a handle"));
    QTest::qWait(0);
    EXPECT_EQ(failed.size(), 2);
    EXPECT_TRUE(a.opened.isEmpty());
}

} // namespace
} // namespace pondry
