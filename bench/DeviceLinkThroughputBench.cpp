// Sends one large file from this process to a receiving process of its own over the device
// link's TLS transport, and the same file over a plain TLS stream between the same two
// processes, both written to disk on the receiving side; prints each throughput and how much
// each side's resident memory grew at its peak. Exits 0 when both targets hold: the link at
// least 0.8 of the plain stream, and growth under 64 MiB on both sides.
//
//   bench_device_link_throughput [--size-mib N] [--rounds N] [--folder DIR]
//
// The files live in DIR, by default in /dev/shm where it exists, so that the disk's own pace
// (and whatever else writes to it) does not decide the comparison.
// The plain stream uses the same certificates, TLS 1.3 and the same bound on queued bytes, so
// what the comparison shows is the cost of the link's frames and confirmations.
#include "ProcessMemory.h"

#include "Pondry/DeviceLink/DeviceCertificate.h"
#include "Pondry/DeviceLink/LinkDiscovery.h"
#include "Pondry/DeviceLink/TlsLinkChannel.h"
#include "Pondry/DeviceLink/TlsLinkTransport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSslServer>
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
    QObject::connect(&transport, &LinkTransport::incomingChannel, [&](LinkChannel *channel) {
        channel->setResourceGate([&](const QString &, qint64) {
            growth.start();
            ResourceSink sink;
            sink.path = QDir(folder).filePath(QStringLiteral("link-%1").arg(files++));
            sink.file = std::make_unique<QFile>(sink.path);
            if (!sink.file->open(QIODevice::WriteOnly | QIODevice::NewOnly))
                sink.file.reset();
            return sink;
        });
        QObject::connect(channel, &LinkChannel::resourceReceived, [&](const QString &, const QString &path) {
            say(QStringLiteral("received link %1 %2").arg(QFile(path).size()).arg(growth.mib()));
            QFile::remove(path);
        });
        QObject::connect(channel, &LinkChannel::closed, channel, &QObject::deleteLater);
    });

    QSslServer plain;
    plain.setSslConfiguration(TlsLinkTransport::configuration(*certificate));
    QObject::connect(&plain, &QSslServer::sslErrors, [](QSslSocket *socket, const QList<QSslError> &errors) {
        if (TlsLinkTransport::acceptable(*socket, errors))
            socket->ignoreSslErrors();
    });
    QObject::connect(&plain, &QSslServer::pendingConnectionAvailable, [&] {
        auto *socket = qobject_cast<QSslSocket *>(plain.nextPendingConnection());
        socket->setReadBufferSize(TlsLinkChannel::readBound);
        auto file = std::make_shared<QFile>(QDir(folder).filePath(QStringLiteral("plain-%1").arg(files++)));
        file->open(QIODevice::WriteOnly | QIODevice::NewOnly);
        auto expected = std::make_shared<qint64>(-1);
        auto received = std::make_shared<qint64>(0);
        auto reading = std::make_shared<bool>(false);
        growth.start();
        QObject::connect(socket, &QSslSocket::readyRead, socket, [=, &growth] {
            if (*expected < 0) {
                if (socket->bytesAvailable() < 8)
                    return;
                char size[8];
                socket->read(size, 8);
                *expected = qFromBigEndian<qint64>(size);
            }
            // TLS hands on a few KiB at a time, and reading may raise readyRead again: one loop
            // takes them all, as the link's channel does.
            if (std::exchange(*reading, true))
                return;
            while (socket->bytesAvailable() > 0)
                *received += file->write(socket->read(256 * 1024));
            *reading = false;
            if (*received == *expected) {
                file->close();
                say(QStringLiteral("received plain %1 %2").arg(file->size()).arg(growth.mib()));
                file->remove();
                socket->write("k");
            }
        });
        QObject::connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    });
    plain.listen(QHostAddress::LocalHost, 0);
    say(QStringLiteral("ports %1 %2").arg(transport.port()).arg(plain.serverPort()));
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
    bool ok = false;
};

double receiverGrowth(const QString &line, const QString &kind, qint64 size, bool *ok)
{
    const QStringList parts = line.split(QLatin1Char(' '));
    *ok = parts.size() == 4 && parts[0] == QLatin1String("received") && parts[1] == kind
          && parts[2].toLongLong() == size;
    return parts.value(3).toDouble();
}

Result sendPlain(const DeviceCertificate &certificate, quint16 port, const QString &path, Receiver &receiver)
{
    Result result;
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    const qint64 size = file.size();
    QSslSocket socket;
    socket.setSslConfiguration(TlsLinkTransport::configuration(certificate));
    QObject::connect(&socket, &QSslSocket::sslErrors, [&](const QList<QSslError> &errors) {
        if (TlsLinkTransport::acceptable(socket, errors))
            socket.ignoreSslErrors();
    });
    PeakGrowth growth;
    growth.start();
    QElapsedTimer timer;
    QEventLoop loop;
    bool pumpQueued = false;
    std::function<void()> pump = [&] {
        pumpQueued = false;
        // The handshake's own writes come before the size header, which must go first.
        while (timer.isValid() && !file.atEnd() && socket.bytesToWrite() + socket.encryptedBytesToWrite() < TlsLinkChannel::writeBound)
            socket.write(file.read(256 * 1024));
    };
    auto schedule = [&] {
        if (!std::exchange(pumpQueued, true))
            QMetaObject::invokeMethod(&socket, pump, Qt::QueuedConnection);
    };
    QObject::connect(&socket, &QSslSocket::encrypted, [&] {
        timer.start();
        char header[8];
        qToBigEndian<qint64>(size, header);
        socket.write(header, 8);
        pump();
    });
    QObject::connect(&socket, &QSslSocket::bytesWritten, schedule);
    QObject::connect(&socket, &QSslSocket::encryptedBytesWritten, schedule);
    // The receiver's one byte says it has the whole file on disk.
    QObject::connect(&socket, &QSslSocket::readyRead, [&] {
        if (result.seconds > 0)
            return;
        result.seconds = timer.nsecsElapsed() / 1e9;
        loop.quit();
    });
    QObject::connect(&socket, &QSslSocket::errorOccurred, [&] {
        if (result.seconds > 0)
            return;
        say(QStringLiteral("plain TLS: ") + socket.errorString());
        loop.quit();
    });
    socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
    loop.exec();
    if (result.seconds == 0)
        return result;
    result.senderMib = growth.mib();
    result.receiverMib = receiverGrowth(receiver.next(), QStringLiteral("plain"), size, &result.ok);
    return result;
}

Result sendLink(TlsLinkTransport &transport, quint16 port, const QString &path, Receiver &receiver)
{
    Result result;
    PeakGrowth growth;
    growth.start();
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
    delete channel;
    if (!error.isEmpty()) {
        say(QStringLiteral("link: ") + error);
        return result;
    }
    result.receiverMib = receiverGrowth(receiver.next(), QStringLiteral("link"), QFile(path).size(), &result.ok);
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
    int rounds = 2;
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
    if (ports.size() != 3 || ports[0] != QLatin1String("ports")) {
        say(QStringLiteral("the receiving process did not start"));
        return 2;
    }
    const quint16 linkPort = ports[1].toUShort();
    const quint16 plainPort = ports[2].toUShort();

    const auto certificate = DeviceCertificate::generate();
    TlsLinkTransport transport(*certificate, std::make_unique<NoDiscovery>());
    transport.setListenAddress(QHostAddress::LocalHost);
    transport.start({QStringLiteral("Sender"), QStringLiteral("SENDER"), QStringLiteral("mac")});

    const double mib = double(sizeMib);
    double bestPlain = 0, bestLink = 0, worstGrowth = 0;
    bool allOk = true;
    for (int round = 1; round <= rounds; ++round) {
        // Alternating which goes first keeps either from always meeting a cold or a busy system.
        Result plain, link;
        if (round % 2) {
            plain = sendPlain(*certificate, plainPort, source, receiver);
            link = sendLink(transport, linkPort, source, receiver);
        } else {
            link = sendLink(transport, linkPort, source, receiver);
            plain = sendPlain(*certificate, plainPort, source, receiver);
        }
        allOk = allOk && plain.ok && link.ok;
        say(QStringLiteral("round %1: plain TLS %2 MiB/s, link %3 MiB/s; growth sender %4 MiB, receiver %5 MiB "
                           "(plain: sender %6 MiB, receiver %7 MiB)")
                .arg(round)
                .arg(mib / plain.seconds, 0, 'f', 1)
                .arg(mib / link.seconds, 0, 'f', 1)
                .arg(link.senderMib, 0, 'f', 1)
                .arg(link.receiverMib, 0, 'f', 1)
                .arg(plain.senderMib, 0, 'f', 1)
                .arg(plain.receiverMib, 0, 'f', 1));
        bestPlain = std::max(bestPlain, mib / plain.seconds);
        bestLink = std::max(bestLink, mib / link.seconds);
        worstGrowth = std::max({worstGrowth, link.senderMib, link.receiverMib});
    }
    receiver.process.kill();
    receiver.process.waitForFinished();

    const double ratio = bestLink / bestPlain;
    say(QStringLiteral("%1 MiB: best plain TLS %2 MiB/s, best link %3 MiB/s, ratio %4 (target >= 0.80); "
                       "largest growth %5 MiB (target < 64)")
            .arg(sizeMib)
            .arg(bestPlain, 0, 'f', 1)
            .arg(bestLink, 0, 'f', 1)
            .arg(ratio, 0, 'f', 2)
            .arg(worstGrowth, 0, 'f', 1));
    return allOk && ratio >= 0.8 && worstGrowth < 64 ? 0 : 1;
}
