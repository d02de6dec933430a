/*
 * Runs a mutual proof of a shared secret over a channel in three messages. The initiator's hello()
 * is met by answer(), whose reply confirm() checks before it answers in turn, and confirmed()
 * checks that last message on the responder's side. Both sides authenticate the same transcript
 * with the stored secret. The exchange kept per channel address links the steps, so end() has to
 * run before that address can belong to another channel.
 */
#include "Pondry/DeviceLink/LinkGreeting.h"

#include "Pondry/DeviceLink/CPace.h"
#include "Pondry/DeviceLink/LinkBasics.h"
#include "Pondry/DeviceLink/LinkClock.h"
#include "Pondry/DeviceLink/LinkTransport.h"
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

// Arguments go by role, not by local and remote, so both sides get identical bytes. The time
// enters as whole seconds: 1700000000.9 is taken as 1700000000.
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

const LinkGreeting::Exchange *LinkGreeting::exchangeOf(const LinkChannel &channel) const
{
    const auto it = m_exchanges.find(&channel);
    return it == m_exchanges.end() ? nullptr : &it->second;
}

QString LinkGreeting::claimedId(const LinkChannel &channel) const
{
    const Exchange *exchange = exchangeOf(channel);
    return exchange ? exchange->claimedId : QString();
}

LinkMessage LinkGreeting::hello(const LinkChannel &channel, const QString &id, const QString &ownId)
{
    // A second hello on the channel overwrites the first, and a reply made for the earlier nonce
    // then fails its proof.
    Exchange &exchange = m_exchanges[&channel];
    exchange.claimedId = id;
    exchange.nonce = randomBytes(nonceBytes);
    exchange.ts = secondsNow();
    // `id` must name a trusted device, as the result is used without a null check.
    exchange.secret = m_trusted.find(id)->secret;
    LinkMessage hello;
    hello.t = QStringLiteral("hello");
    hello.id = ownId;
    hello.ts = exchange.ts;
    hello.nonce = LinkMessage::text(exchange.nonce);
    return hello;
}

LinkGreeting::Step LinkGreeting::answer(const LinkChannel &channel, const LinkMessage &message, const QString &ownId)
{
    const auto nonce = LinkMessage::bytesOf(message.nonce);
    if (!message.id || !m_trusted.find(*message.id))
        return {{}, "hello from a device that is not trusted"};
    if (!m_trusted.secretReady(*message.id))
        return {{}, "hello before the device's secret is known"};
    // Negating the comparison makes a NaN time fail too. The difference counts both ways: 299
    // seconds ahead or behind passes, 300 does not.
    if (!message.ts || !(std::abs(secondsNow() - *message.ts) < helloWindowSeconds))
        return {{}, "stale hello"};
    if (!nonce || nonce->size() < nonceBytes)
        return {{}, "malformed hello"};
    if (!m_trusted.pinMatches(*message.id, channel.peerCertificateDigest()))
        return {{}, "hello over another certificate than the paired one"};
    // Stored only after the checks above, so a rejected hello leaves no exchange and does not
    // disturb an existing one.
    Exchange &exchange = m_exchanges[&channel];
    exchange.claimedId = *message.id;
    exchange.secret = m_trusted.find(*message.id)->secret;
    exchange.ts = *message.ts;
    const QByteArray mine = randomBytes(nonceBytes);
    // The sender of the hello is the initiator, so the initiator's certificate is the peer's here.
    // Keeping the whole transcript lets confirmed() check the last proof without either nonce.
    exchange.nonce = helloTranscript(*message.id, ownId, *nonce, mine, channel.peerCertificateDigest(),
                                     channel.localCertificateDigest(), *message.ts);
    Step step;
    step.reply.t = QStringLiteral("hello-reply");
    step.reply.id = ownId;
    step.reply.nonce = LinkMessage::text(mine);
    step.reply.proof = LinkMessage::text(hmac(StoredSecret::keyOf(exchange.secret), helloResponder + exchange.nonce));
    return step;
}

LinkGreeting::Step LinkGreeting::confirm(const LinkChannel &channel, const LinkMessage &message, const QString &ownId) const
{
    const Exchange *exchange = exchangeOf(channel);
    const auto nonce = LinkMessage::bytesOf(message.nonce);
    const auto proof = LinkMessage::bytesOf(message.proof);
    if (!exchange || !message.id || *message.id != exchange->claimedId || !nonce || nonce->size() < nonceBytes || !proof)
        return {{}, "malformed hello reply"};
    // Trust is looked up again because the device may have been removed or paired anew since
    // hello().
    if (!m_trusted.find(exchange->claimedId)
        || !m_trusted.pinMatches(exchange->claimedId, channel.peerCertificateDigest()))
        return {{}, "hello reply over another certificate than the paired one"};
    // Roles are mirrored against answer(): this side is the initiator, so its certificate is the
    // local one.
    const QByteArray transcript =
        helloTranscript(ownId, exchange->claimedId, exchange->nonce, *nonce, channel.localCertificateDigest(),
                        channel.peerCertificateDigest(), exchange->ts);
    const QByteArray key = StoredSecret::keyOf(exchange->secret);
    if (!sameBytes(*proof, hmac(key, helloResponder + transcript)))
        return {{}, "wrong hello proof"};
    Step step;
    step.reply.t = QStringLiteral("hello-confirm");
    // The transcript is the same in both proofs and the label alone differs, so the responder's
    // proof sent back does not pass for the initiator's.
    step.reply.proof = LinkMessage::text(hmac(key, helloInitiator + transcript));
    return step;
}

// Reads just the proof from the message: ids, nonces, certificates and time are already in the
// stored transcript. The exchange stays until end().
bool LinkGreeting::confirmed(const LinkChannel &channel, const LinkMessage &message) const
{
    const Exchange *exchange = exchangeOf(channel);
    const auto proof = LinkMessage::bytesOf(message.proof);
    return exchange && proof && m_trusted.find(exchange->claimedId)
           && sameBytes(*proof, hmac(StoredSecret::keyOf(exchange->secret), helloInitiator + exchange->nonce));
}

} // namespace pondry
