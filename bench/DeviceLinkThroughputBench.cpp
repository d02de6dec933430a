// Sends one large file from this process to a receiving process of its own over the device
// link's TLS transport, and the same file from `openssl s_client` to `openssl s_server` with
// TLS 1.3 and the cipher suite the link's handshake chose, each receiver writing the file into
// the same folder. Rounds interleave the two; prints each round, the medians, their ratio, how
// much each side of the link grew in memory at its peak, and the largest lateness of a 5 ms
// timer on each side's event loop while the link's file went across (and, for scale, on an idle
// event loop just before). Exits 0 when the link reaches at least 0.8 of openssl, neither event
// loop is late by more than 16 ms, and growth stays under 64 MiB on both sides.
//
//   bench_device_link_throughput [--size-mib N] [--rounds N] [--folder DIR]
//
// The files live in DIR, by default in /dev/shm where it exists, so that the disk's own pace
// (and whatever else writes to it) does not decide the comparison.
#include "ProcessMemory.h"

#include "Pondry/DeviceLink/DeviceCertificate.h"
#include "Pondry/DeviceLink/LinkDiscovery.h"
#include "Pondry/DeviceLink/TlsLinkChannel.h"
#include "Pondry/DeviceLink/TlsLinkTransport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSslCipher>
#include <QSslKey>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <QtEndian>

#include <algorithm>
#include <cstdio>
#include <memory>

using namespace pondry;
using namespace pondry::bench;

namespace {

// Neither side discovers the other here: the receiver's ports come over its standard output.
class NoDiscovery final : public LinkDiscovery
{
public:
    void start(const LinkAdvertisement &, quint16) override {}
    void stop() override {}
};

void say(const QString &line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

// A timer every 5 ms: how late it fires is how long the event loop was kept from the rest of
// the program.
struct LatenessProbe
{
    QTimer timer;
    QElapsedTimer sinceTick;
    qint64 worst = 0;

    LatenessProbe()
    {
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            if (sinceTick.isValid())
                worst = std::max(worst, sinceTick.elapsed() - 5);
            sinceTick.start();
        });
    }
    void start()
    {
        worst = 0;
        sinceTick.invalidate();
        timer.start();
    }
    void stop() { timer.stop(); }
};

// The receiving process: a link transport and a plain TLS server, each writing what arrives
// into `folder`. Reports "ports LINK PLAIN", then "received KIND BYTES GROWTH_MIB" per file.
int receive(const QString &folder)
{
    const auto certificate = DeviceCertificate::generate();
    if (!certificate)
        return 2;
    TlsLinkTransport transport(*certificate, std::make_unique<NoDiscovery>());
    transport.setListenAddress(QHostAddress::LocalHost);
    transport.start({QStringLiteral("Receiver"), QStringLiteral("RECEIVER"), QStringLiteral("mac")});
    PeakGrowth growth;
    int files = 0;
    LatenessProbe probe;
    QObject::connect(&transport, &LinkTransport::incomingChannel, [&](LinkChannel *channel) {
        channel->setResourceGate([&](const QString &, qint64) {
            growth.start();
            probe.start();
            ResourceSink sink;
            sink.path = QDir(folder).filePath(QStringLiteral("link-%1").arg(files++));
            sink.file = std::make_unique<QFile>(sink.path);
            if (!sink.file->open(QIODevice::WriteOnly | QIODevice::NewOnly))
                sink.file.reset();
            return sink;
        });
        QObject::connect(channel, &LinkChannel::resourceReceived, [&](const QString &, const QString &path) {
            probe.stop();
            say(QStringLiteral("received link %1 %2 %3").arg(QFile(path).size()).arg(growth.mib()).arg(probe.worst));
            QFile::remove(path);
        });
        QObject::connect(channel, &LinkChannel::closed, channel, &QObject::deleteLater);
    });

    say(QStringLiteral("ports %1").arg(transport.port()));
    return QCoreApplication::exec();
}

struct Receiver
{
    QProcess process;
    QStringList lines;

    QString next()
    {
        // Lines may have come in while an event loop ran: those are read before any wait.
        while (process.canReadLine())
            lines.append(QString::fromUtf8(process.readLine()).trimmed());
        while (lines.isEmpty()) {
            if (!process.waitForReadyRead(600000))
                return {};
            while (process.canReadLine())
                lines.append(QString::fromUtf8(process.readLine()).trimmed());
        }
        return lines.takeFirst();
    }
};

struct Result
{
    double seconds = 0;
    double senderMib = 0;
    double receiverMib = 0;
    qint64 latenessMs = 0;
    qint64 senderLatenessMs = 0;
    qint64 idleLatenessMs = 0;
    bool ok = false;
};

// "received link BYTES GROWTH_MIB LATENESS_MS"
void readReceived(const QString &line, qint64 size, Result &result)
{
    const QStringList parts = line.split(QLatin1Char(' '));
    result.ok = parts.size() == 5 && parts[0] == QLatin1String("received") && parts[2].toLongLong() == size;
    result.receiverMib = parts.value(3).toDouble();
    result.latenessMs = parts.value(4).toLongLong();
}

// The cipher suite the link's handshake settles on, for openssl to use the same.
QString linkCipherSuite(const DeviceCertificate &certificate, quint16 port)
{
    QSslSocket socket;
    socket.setSslConfiguration(TlsLinkTransport::configuration(certificate));
    QObject::connect(&socket, &QSslSocket::sslErrors, [&](const QList<QSslError> &errors) {
        if (TlsLinkTransport::acceptable(socket, errors))
            socket.ignoreSslErrors();
    });
    socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
    if (!socket.waitForEncrypted(10000))
        return {};
    const QString name = socket.sessionCipher().name();
    socket.abort();
    return name;
}

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// openssl s_client reads the file on its standard input and sends it to openssl s_server,
// which writes what it receives into a file of the same folder; timed until the server ends.
Result sendOpenssl(const QString &folder, const QString &certificate, const QString &key, const QString &suite,
                   const QString &path)
{
    Result result;
    const quint16 port = freePort();
    const QString out = QDir(folder).filePath(QStringLiteral("openssl-received"));
    QProcess server;
    server.setStandardOutputFile(out);
    server.setProcessChannelMode(QProcess::SeparateChannels);
    server.start(QStringLiteral("openssl"),
                 {QStringLiteral("s_server"), QStringLiteral("-accept"), QStringLiteral("127.0.0.1:%1").arg(port),
                  QStringLiteral("-tls1_3"), QStringLiteral("-ciphersuites"), suite, QStringLiteral("-cert"), certificate,
                  QStringLiteral("-key"), key, QStringLiteral("-naccept"), QStringLiteral("1"), QStringLiteral("-quiet")});
    if (!server.waitForStarted())
        return result;
    // s_server takes a moment to listen; its one connection must be the client's.
    QThread::msleep(500);
    QProcess client;
    client.setStandardInputFile(path);
    client.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    client.start(QStringLiteral("openssl"),
                 {QStringLiteral("s_client"), QStringLiteral("-connect"), QStringLiteral("127.0.0.1:%1").arg(port),
                  QStringLiteral("-tls1_3"), QStringLiteral("-ciphersuites"), suite, QStringLiteral("-quiet"),
                  QStringLiteral("-no_ign_eof"), QStringLiteral("-nocommands")});
    // The client ends once it has sent its input; the file is complete when the server has
    // written the last of it.
    client.waitForFinished(600000);
    const qint64 size = QFile(path).size();
    while (QFileInfo(out).size() < size && timer.elapsed() < 600000 && server.state() == QProcess::Running)
        server.waitForFinished(1);
    result.seconds = timer.nsecsElapsed() / 1e9;
    result.ok = QFileInfo(out).size() == size;
    // Its standard input stays open: an end of it would end the connection.
    server.kill();
    server.waitForFinished();
    QFile::remove(out);
    return result;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    if (values.isEmpty())
        return 0;
    const qsizetype mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// How late the same probe is on an event loop with nothing to do, just before a round: on a
// loaded machine a thread waits for a core whatever it runs, and this is that part.
qint64 idleLateness()
{
    LatenessProbe probe;
    probe.start();
    QEventLoop loop;
    QTimer::singleShot(1000, &loop, &QEventLoop::quit);
    loop.exec();
    probe.stop();
    return probe.worst;
}

Result sendLink(TlsLinkTransport &transport, quint16 port, const QString &path, Receiver &receiver)
{
    Result result;
    result.idleLatenessMs = idleLateness();
    PeakGrowth growth;
    growth.start();
    LatenessProbe probe;
    probe.start();
    QElapsedTimer timer;
    QEventLoop loop;
    LinkChannel *channel = nullptr;
    QString error;
    auto opened = QObject::connect(&transport, &LinkTransport::channelOpened, [&](const PeerHandle &, LinkChannel *c) {
        channel = c;
        timer.start();
        const quint64 token = c->sendResource(path, QStringLiteral("1F0C9A2B|0|large.bin"));
        QObject::connect(c, &LinkChannel::resourceFinished, [&, token](quint64 finished, const QString &e) {
            if (finished != token)
                return;
            result.seconds = timer.nsecsElapsed() / 1e9;
            error = e;
            loop.quit();
        });
    });
    auto failed = QObject::connect(&transport, &LinkTransport::connectFailed, [&](const PeerHandle &, const QString &e) {
        error = e;
        loop.quit();
    });
    transport.connectTo(TlsLinkTransport::handleFor(QHostAddress::LocalHost, port));
    loop.exec();
    QObject::disconnect(opened);
    QObject::disconnect(failed);
    result.senderMib = growth.mib();
    probe.stop();
    result.senderLatenessMs = probe.worst;
    delete channel;
    if (!error.isEmpty()) {
        say(QStringLiteral("link: ") + error);
        return result;
    }
    readReceived(receiver.next(), QFile(path).size(), result);
    return result;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.value(1) == QLatin1String("--receive"))
        return receive(args.value(2));

    qint64 sizeMib = 1024;
    int rounds = 7;
    QString folder = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--size-mib"))
            sizeMib = args[i + 1].toLongLong();
        else if (args[i] == QLatin1String("--rounds"))
            rounds = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--folder"))
            folder = args[i + 1];
    }

    QTemporaryDir work(QDir(folder).filePath(QStringLiteral("pondry-link-bench-XXXXXX")));
    const QString source = work.filePath(QStringLiteral("source.bin"));
    {
        QFile out(source);
        out.open(QIODevice::WriteOnly);
        QByteArray block(4 * 1024 * 1024, Qt::Uninitialized);
        for (qint64 written = 0; written < sizeMib * 1024 * 1024; written += block.size()) {
            QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
            out.write(block);
        }
    }
    const QString inbox = work.filePath(QStringLiteral("inbox"));
    QDir().mkpath(inbox);

    Receiver receiver;
    receiver.process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    receiver.process.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--receive"), inbox});
    const QStringList ports = receiver.next().split(QLatin1Char(' '));
    if (ports.size() != 2 || ports[0] != QLatin1String("ports")) {
        say(QStringLiteral("the receiving process did not start"));
        return 2;
    }
    const quint16 linkPort = ports[1].toUShort();

    const auto certificate = DeviceCertificate::generate();
    TlsLinkTransport transport(*certificate, std::make_unique<NoDiscovery>());
    transport.setListenAddress(QHostAddress::LocalHost);
    transport.start({QStringLiteral("Sender"), QStringLiteral("SENDER"), QStringLiteral("mac")});

    // openssl's server shows a certificate of the same kind as the link's.
    const QString certificateFile = work.filePath(QStringLiteral("certificate.pem"));
    const QString keyFile = work.filePath(QStringLiteral("key.pem"));
    {
        QFile c(certificateFile), k(keyFile);
        c.open(QIODevice::WriteOnly);
        c.write(certificate->certificate().toPem());
        k.open(QIODevice::WriteOnly);
        k.write(certificate->privateKey().toPem());
    }
    const QString suite = linkCipherSuite(*certificate, linkPort);
    if (suite.isEmpty()) {
        say(QStringLiteral("the link's cipher suite could not be learnt"));
        return 2;
    }
    say(QStringLiteral("cipher suite %1, %2 MiB, %3 rounds, files in %4").arg(suite).arg(sizeMib).arg(rounds).arg(folder));

    const double mib = double(sizeMib);
    QList<double> opensslRates, linkRates;
    double worstGrowth = 0;
    qint64 worstLateness = 0;
    qint64 worstIdle = 0;
    bool allOk = true;
    for (int round = 1; round <= rounds; ++round) {
        // Alternating which goes first keeps either from always meeting a cold or a busy system.
        Result openssl, link;
        if (round % 2) {
            openssl = sendOpenssl(inbox, certificateFile, keyFile, suite, source);
            link = sendLink(transport, linkPort, source, receiver);
        } else {
            link = sendLink(transport, linkPort, source, receiver);
            openssl = sendOpenssl(inbox, certificateFile, keyFile, suite, source);
        }
        allOk = allOk && openssl.ok && link.ok;
        if (!openssl.ok || !link.ok)
            say(QStringLiteral("round %1: a file did not arrive whole (openssl %2, link %3)").arg(round).arg(openssl.ok).arg(link.ok));
        opensslRates.append(openssl.seconds > 0 ? mib / openssl.seconds : 0);
        linkRates.append(link.seconds > 0 ? mib / link.seconds : 0);
        say(QStringLiteral("round %1: openssl %2 MiB/s, link %3 MiB/s; link growth sender %4 MiB, receiver %5 MiB; "
                           "event loops late by %6 ms (receiver) and %7 ms (sender) at most, %8 ms when idle")
                .arg(round)
                .arg(opensslRates.last(), 0, 'f', 1)
                .arg(linkRates.last(), 0, 'f', 1)
                .arg(link.senderMib, 0, 'f', 1)
                .arg(link.receiverMib, 0, 'f', 1)
                .arg(link.latenessMs)
                .arg(link.senderLatenessMs)
                .arg(link.idleLatenessMs));
        worstGrowth = std::max({worstGrowth, link.senderMib, link.receiverMib});
        worstLateness = std::max({worstLateness, link.latenessMs, link.senderLatenessMs});
        worstIdle = std::max(worstIdle, link.idleLatenessMs);
    }
    receiver.process.kill();
    receiver.process.waitForFinished();

    const double opensslMedian = median(opensslRates);
    const double linkMedian = median(linkRates);
    const double ratio = opensslMedian > 0 ? linkMedian / opensslMedian : 0;
    say(QStringLiteral("%1 MiB, %2 rounds: median openssl %3 MiB/s, median link %4 MiB/s, ratio %5 (target >= 0.80); "
                       "event loops late by %6 ms at most (target <= 16; %8 ms when idle); largest growth %7 MiB "
                       "(target < 64)")
            .arg(sizeMib)
            .arg(rounds)
            .arg(opensslMedian, 0, 'f', 1)
            .arg(linkMedian, 0, 'f', 1)
            .arg(ratio, 0, 'f', 2)
            .arg(worstLateness)
            .arg(worstGrowth, 0, 'f', 1)
            .arg(worstIdle));
    return allOk && ratio >= 0.8 && worstLateness <= 16 && worstGrowth < 64 ? 0 : 1;
}
