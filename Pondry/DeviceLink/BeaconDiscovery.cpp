/*
 * Multicasts this device's beacon on a timer and turns the beacons of others into peerFound and
 * peerLost. start() opens the socket and asks listeners to answer early; from then on each tick
 * drops silent peers and announces again. Incoming packets go through readPending() to receive(),
 * which checks their fields before it touches m_seen, the table of known peers by address and
 * port. stop() says goodbye and empties that table without emitting peerLost, and start() runs it
 * first.
 */
#include "Pondry/DeviceLink/BeaconDiscovery.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkDatagram>
#include <QUdpSocket>

#include <openssl/rand.h>

namespace pondry {

namespace {

constexpr qsizetype kMaxName = 63; // bytes of UTF-8, as a DNS-SD instance label
// Limit in UTF-8 bytes for the instance, id and kind.
constexpr qsizetype kMaxField = 64;

// 12 random bytes become 24 hex digits, well within kMaxField. The result is empty when the random
// generator fails.
QString randomInstance()
{
    QByteArray bytes(12, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char *>(bytes.data()), int(bytes.size())) != 1)
        return {};
    return QString::fromLatin1(bytes.toHex());
}

// A missing optional field gives an empty string, but one of the wrong type or too long is refused
// like a required one. The limit counts bytes: 32 letters "é" take 64 and exceed a limit of 63.
std::optional<QString> boundedString(const QJsonObject &object, const QString &key, qsizetype maxBytes,
                                     bool required)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined())
        return required ? std::nullopt : std::optional<QString>(QString());
    if (!value.isString() || value.toString().toUtf8().size() > maxBytes)
        return std::nullopt;
    return value.toString();
}

} // namespace

BeaconDiscovery::BeaconDiscovery(QObject *parent)
    : BeaconDiscovery(Options(), parent)
{
}

BeaconDiscovery::BeaconDiscovery(Options options, QObject *parent)
    : LinkDiscovery(parent)
    , m_options(std::move(options))
{
    m_timer.setInterval(m_options.interval);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        expire();
        announce(false);
    });
}

BeaconDiscovery::~BeaconDiscovery()
{
    stop();
}

// May be called while running. stop() has to come first, because its goodbye still needs the old
// instance and port.
void BeaconDiscovery::start(const LinkAdvertisement &advertisement, quint16 port)
{
    stop();
    m_advertisement = advertisement;
    m_port = port;
    m_instance = randomInstance();

    m_interfaces.clear();
    // A named interface skips the flag checks below, which would rule out loopback. An unknown
    // name leaves the list empty.
    if (!m_options.interfaceName.isEmpty()) {
        const QNetworkInterface one = QNetworkInterface::interfaceFromName(m_options.interfaceName);
        if (one.isValid())
            m_interfaces.append(one);
    } else {
        // The list is taken once; an interface that comes up later is used only after another
        // start().
        for (const QNetworkInterface &candidate : QNetworkInterface::allInterfaces()) {
            const auto flags = candidate.flags();
            if (flags.testFlag(QNetworkInterface::IsUp) && flags.testFlag(QNetworkInterface::IsRunning)
                && flags.testFlag(QNetworkInterface::CanMulticast) && !flags.testFlag(QNetworkInterface::IsLoopBack))
                m_interfaces.append(candidate);
        }
    }

    m_socket = new QUdpSocket(this);
    // Sharing the port lets several programs on one machine listen for beacons. If binding fails,
    // the timer stays off and announce() sends nothing.
    if (!m_socket->bind(QHostAddress::AnyIPv4, m_options.port,
                        QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint)) {
        qWarning().noquote() << "device link: the discovery beacon cannot listen:" << m_socket->errorString();
        return;
    }
    // Looped back, the program's own beacons would wake it every interval for nothing; only
    // when it keeps to one named interface (two programs on loopback) must they come back.
    m_socket->setSocketOption(QAbstractSocket::MulticastLoopbackOption, m_options.interfaceName.isEmpty() ? 0 : 1);
    // One hop: routers do not pass the beacons on.
    m_socket->setSocketOption(QAbstractSocket::MulticastTtlOption, 1);
    for (const QNetworkInterface &interface : std::as_const(m_interfaces)) {
        if (!m_socket->joinMulticastGroup(m_options.group, interface))
            qWarning().noquote() << "device link: the discovery beacon cannot listen on" << interface.name() << ":"
                                 << m_socket->errorString();
    }
    connect(m_socket, &QUdpSocket::readyRead, this, &BeaconDiscovery::readPending);
    // With no interface to announce on there is nobody to tell and nobody to lose.
    if (m_interfaces.isEmpty())
        return;
    m_timer.start();
    // The query flag makes running devices answer now instead of at their next tick.
    announce(true);
}

void BeaconDiscovery::stop()
{
    m_timer.stop();
    if (m_socket) {
        // Must precede closing, as the goodbye goes out through this socket.
        announce(false, true);
        m_socket->disconnect(this);
        m_socket->close();
        // Deferred because stop() may be reached from a peerFound or peerLost handler, inside the
        // socket's own readyRead.
        m_socket->deleteLater();
        m_socket = nullptr;
    }
    m_seen.clear();
}

QByteArray BeaconDiscovery::packet(bool query, bool goodbye) const
{
    QJsonObject object{{QStringLiteral("s"), serviceType()},
                       {QStringLiteral("i"), m_instance},
                       {QStringLiteral("n"), m_advertisement.displayName},
                       {QStringLiteral("port"), int(m_port)},
                       {QStringLiteral("id"), m_advertisement.id},
                       {QStringLiteral("kind"), m_advertisement.kind}};
    if (query)
        object.insert(QStringLiteral("q"), true);
    if (goodbye)
        object.insert(QStringLiteral("bye"), true);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

void BeaconDiscovery::announce(bool query, bool goodbye)
{
    // Also covers a socket that exists but failed to bind.
    if (!m_socket || m_socket->state() != QAbstractSocket::BoundState)
        return;
    const QByteArray bytes = packet(query, goodbye);
    for (const QNetworkInterface &interface : std::as_const(m_interfaces)) {
        // The outgoing interface is a setting of the socket, so it is switched before each write.
        m_socket->setMulticastInterface(interface);
        m_socket->writeDatagram(bytes, m_options.group, m_options.port);
    }
}

void BeaconDiscovery::readPending()
{
    // The socket is tested on each round because a handler of the signals from receive() may call
    // stop(), which clears it.
    while (m_socket && m_socket->hasPendingDatagrams()) {
        if (m_socket->pendingDatagramSize() > maxPacket) {
            // Reading zero bytes discards the datagram; left in place, it would be met again on
            // each round.
            m_socket->readDatagram(nullptr, 0); // dropped unread
            continue;
        }
        const QNetworkDatagram datagram = m_socket->receiveDatagram(maxPacket);
        if (datagram.isValid())
            receive(datagram.data(), datagram.senderAddress());
    }
}

void BeaconDiscovery::receive(const QByteArray &bytes, const QHostAddress &from)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return;
    const QJsonObject object = document.object();
    if (object.value(QStringLiteral("s")).toString() != serviceType())
        return;
    const auto instance = boundedString(object, QStringLiteral("i"), kMaxField, true);
    const auto name = boundedString(object, QStringLiteral("n"), kMaxName, true);
    const auto id = boundedString(object, QStringLiteral("id"), kMaxField, false);
    const auto kind = boundedString(object, QStringLiteral("kind"), kMaxField, false);
    const QJsonValue portValue = object.value(QStringLiteral("port"));
    const double port = portValue.toDouble(-1);
    // The range is tested before the cast to int, so the cast cannot overflow; 0, 65536 and 8080.5
    // are all refused. The instance comparison drops this run's own beacons.
    if (!instance || instance->isEmpty() || !name || !id || !kind || !portValue.isDouble() || port < 1
        || port > 65535 || port != double(int(port)) || *instance == m_instance || from.isNull())
        return;

    const PeerHandle handle = (from.protocol() == QAbstractSocket::IPv6Protocol
                                   ? QStringLiteral("[%1]").arg(from.toString())
                                   : from.toString())
                              + QLatin1Char(':') + QString::number(int(port));
    auto it = m_seen.find(handle);
    // A goodbye counts only for the instance on record, so a late one from an earlier run cannot
    // remove its successor at the same address and port.
    if (object.value(QStringLiteral("bye")).toBool()) {
        if (it != m_seen.end() && it->instance == *instance) {
            m_seen.erase(it);
            emit peerLost(handle);
        }
        return;
    }

    QMap<QString, QString> info;
    // A missing field leaves its key out, while an empty one is kept as an empty value.
    if (object.contains(QStringLiteral("id")))
        info.insert(QStringLiteral("id"), *id);
    if (object.contains(QStringLiteral("kind")))
        info.insert(QStringLiteral("kind"), *kind);

    // A newcomer asks; answering at once saves it an interval, but never more than a few times
    // an interval, whoever keeps asking.
    if (object.value(QStringLiteral("q")).toBool()
        && (!m_lastAnswer.isValid() || m_lastAnswer.elapsed() >= m_options.interval.count() / 4)) {
        // With the default interval of 2000 ms, answers are at least 500 ms apart. The answer
        // carries no query flag, so it sets off no further answers.
        m_lastAnswer.start();
        announce(false);
    }

    // An unchanged beacon only renews the time last heard. Any change is reported as a loss and a
    // new find under the same handle, for example when "Desk" is renamed "Office".
    if (it != m_seen.end()) {
        if (it->instance == *instance && it->name == *name && it->info == info) {
            it->heard.start();
            return;
        }
        // Erased before the limit is checked, so a changed device keeps its place in a full table.
        m_seen.erase(it);
        emit peerLost(handle);
    }
    // A device turned away here gets another chance with its next beacon.
    if (m_seen.size() >= maxPeers)
        return;
    Seen seen{*instance, *name, info, {}};
    seen.heard.start();
    m_seen.insert(handle, seen);
    emit peerFound(handle, *name, info, from, quint16(port));
}

// With the defaults the limit is 6000 ms. It is checked once per tick of 2000 ms, so a loss shows
// up roughly 6 to 8 seconds after the last beacon.
void BeaconDiscovery::expire()
{
    const qint64 limit = qint64(m_options.interval.count()) * m_options.missedBeforeLost;
    QList<PeerHandle> lost;
    for (auto it = m_seen.begin(); it != m_seen.end();) {
        if (it->heard.elapsed() > limit) {
            lost.append(it.key());
            it = m_seen.erase(it);
        } else {
            ++it;
        }
    }
    // Emitted after the loop because a handler may call stop(), which clears m_seen and would
    // invalidate the iterator.
    for (const PeerHandle &handle : std::as_const(lost))
        emit peerLost(handle);
}

} // namespace pondry

#include "moc_BeaconDiscovery.cpp"
