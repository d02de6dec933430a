#include "Pondry/DeviceLink/LinkGreeting.h"

#include "Pondry/DeviceLink/CPace.h"
#include "Pondry/DeviceLink/LinkBasics.h"
#include "Pondry/DeviceLink/LinkClock.h"
#include "Pondry/DeviceLink/LinkConnection.h"
#include "Pondry/DeviceLink/TrustedDevices.h"

#include <cmath>

namespace pondry {

using namespace directlink;

namespace {

constexpr double helloWindowSeconds = 300.0;
constexpr qsizetype nonceBytes = 32;

// Labels that keep each derived value apart from every other use of the same key.
const QByteArray helloInitiator = QByteArrayLiteral("Pondry hello: initiator");
const QByteArray helloResponder = QByteArrayLiteral("Pondry hello: responder");

QByteArray helloTranscript(const QString &initiatorId, const QString &responderId, const QByteArray &initiatorNonce,
                           const QByteArray &responderNonce, const QByteArray &initiatorCertificate,
                           const QByteArray &responderCertificate, double ts)
{
    return CPace::prefixFreeCat({QByteArrayLiteral("Pondry hello"), initiatorId.toUtf8(), responderId.toUtf8(),
                                 initiatorNonce, responderNonce, initiatorCertificate, responderCertificate,
                                 QByteArray::number(qint64(std::trunc(ts)))});
}

} // namespace

LinkGreeting::LinkGreeting(LinkClock &clock, const TrustedDevices &trusted)
    : m_clock(clock)
    , m_trusted(trusted)
{}

double LinkGreeting::secondsNow() const
{
    return double(m_clock.now().toMSecsSinceEpoch()) / 1000.0;
}

LinkMessage LinkGreeting::hello(LinkConnection &connection, const QString &id, const QString &ownId) const
{
    connection.peerId = id;
    connection.nonce = randomBytes(nonceBytes);
    connection.ts = secondsNow();
    connection.secret = m_trusted.find(id)->secret;
    LinkMessage hello;
    hello.t = QStringLiteral("hello");
    hello.id = ownId;
    hello.ts = connection.ts;
    hello.nonce = LinkMessage::text(connection.nonce);
    return hello;
}

LinkGreeting::Step LinkGreeting::answer(LinkConnection &connection, const LinkMessage &message, const QString &ownId) const
{
    const auto nonce = LinkMessage::bytesOf(message.nonce);
    if (!message.id || !m_trusted.find(*message.id))
        return {{}, "hello from a device that is not trusted"};
    if (!m_trusted.secretReady(*message.id))
        return {{}, "hello before the device's secret is known"};
    if (!message.ts || !(std::abs(secondsNow() - *message.ts) < helloWindowSeconds))
        return {{}, "stale hello"};
    if (!nonce || nonce->size() < nonceBytes)
        return {{}, "malformed hello"};
    if (!m_trusted.pinMatches(*message.id, connection.channel->peerCertificateDigest()))
        return {{}, "hello over another certificate than the paired one"};
    connection.peerId = *message.id;
    connection.secret = m_trusted.find(*message.id)->secret;
    connection.ts = *message.ts;
    const QByteArray mine = randomBytes(nonceBytes);
    const QByteArray transcript =
        helloTranscript(*message.id, ownId, *nonce, mine, connection.channel->peerCertificateDigest(),
                        connection.channel->localCertificateDigest(), *message.ts);
    connection.nonce = transcript; // what the initiator's proof must cover
    Step step;
    step.reply.t = QStringLiteral("hello-reply");
    step.reply.id = ownId;
    step.reply.nonce = LinkMessage::text(mine);
    step.reply.proof = LinkMessage::text(hmac(StoredSecret::keyOf(connection.secret), helloResponder + transcript));
    return step;
}

LinkGreeting::Step LinkGreeting::confirm(LinkConnection &connection, const LinkMessage &message, const QString &ownId) const
{
    const auto nonce = LinkMessage::bytesOf(message.nonce);
    const auto proof = LinkMessage::bytesOf(message.proof);
    if (!message.id || *message.id != connection.peerId || !nonce || nonce->size() < nonceBytes || !proof)
        return {{}, "malformed hello reply"};
    if (!m_trusted.find(connection.peerId)
        || !m_trusted.pinMatches(connection.peerId, connection.channel->peerCertificateDigest()))
        return {{}, "hello reply over another certificate than the paired one"};
    const QByteArray transcript =
        helloTranscript(ownId, connection.peerId, connection.nonce, *nonce, connection.channel->localCertificateDigest(),
                        connection.channel->peerCertificateDigest(), connection.ts);
    const QByteArray key = StoredSecret::keyOf(connection.secret);
    if (!sameBytes(*proof, hmac(key, helloResponder + transcript)))
        return {{}, "wrong hello proof"};
    Step step;
    step.reply.t = QStringLiteral("hello-confirm");
    step.reply.proof = LinkMessage::text(hmac(key, helloInitiator + transcript));
    return step;
}

bool LinkGreeting::confirmed(const LinkConnection &connection, const LinkMessage &message) const
{
    const auto proof = LinkMessage::bytesOf(message.proof);
    return proof && m_trusted.find(connection.peerId)
           && sameBytes(*proof, hmac(StoredSecret::keyOf(connection.secret), helloInitiator + connection.nonce));
}

} // namespace pondry
