/*
 * Runs both sides of a code-based pairing as a key exchange with confirmation in each direction.
 * The asking side goes through ask(), request() and confirm(); the offering side through
 * setCode(), answer() and confirmed(). The steps on one channel share an entry in m_exchanges,
 * keyed by the channel's address, which holds the claimed peer and the derived key. secretOf()
 * reads that key, so it has to run before end() erases the entry.
 */
#include "Pondry/DeviceLink/LinkPairing.h"

#include "Pondry/DeviceLink/CPace.h"
#include "Pondry/DeviceLink/LinkBasics.h"
#include "Pondry/DeviceLink/LinkClock.h"
#include "Pondry/DeviceLink/LinkTransport.h"

namespace pondry {

using namespace directlink;

namespace {

constexpr int maxPairAttempts = 5;
constexpr qsizetype sidBytes = 16;

// Labels that keep each derived value apart from every other use of the same key.
const QByteArray pairConfirmInitiator = QByteArrayLiteral("Pondry pairing: initiator confirms");
const QByteArray pairConfirmResponder = QByteArrayLiteral("Pondry pairing: responder confirms");
const QByteArray pairSecretLabel = QByteArrayLiteral("Pondry pairing: pair secret");

// The order follows the role, not the local side: request() passes its own digest first and
// answer() passes the peer's first. Both therefore build the same id, and swapping one call would
// make every pairing fail.
QByteArray pairChannelId(const QByteArray &initiatorCertificate, const QByteArray &responderCertificate)
{
    return CPace::prefixFreeCat({initiatorCertificate, responderCertificate});
}

QString trimSpacesAndTabs(const QString &code)
{
    qsizetype start = 0;
    qsizetype end = code.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    // For " 12 " start stops at 1 and end at 3, which leaves "12". A text of blanks only ends with
    // start equal to end and gives an empty code.
    while (start < end && blank(code[start]))
        ++start;
    while (end > start && blank(code[end - 1]))
        --end;
    return code.mid(start, end - start);
}

} // namespace

LinkPairing::LinkPairing(LinkClock &clock)
    : m_clock(clock)
{}

quint64 LinkPairing::ask(const NearbyDevice &device, const QString &code, std::function<void(bool)> done)
{
    const quint64 token = m_nextToken++;
    // Inserting replaces an entry under the same handle and drops its callback uncalled, which is
    // why an earlier pairing has to be taken out first.
    m_asked.insert(device.peer, Pairing{token, device, trimSpacesAndTabs(code), std::move(done), nullptr});
    return token;
}

LinkPairing::Pairing *LinkPairing::find(const PeerHandle &handle)
{
    const auto it = m_asked.find(handle);
    return it == m_asked.end() ? nullptr : &*it;
}

LinkPairing::Pairing *LinkPairing::ofChannel(const LinkChannel *channel)
{
    for (auto it = m_asked.begin(); it != m_asked.end(); ++it) {
        if (it->channel == channel)
            return &*it;
    }
    return nullptr;
}

std::optional<LinkPairing::Pairing> LinkPairing::take(const PeerHandle &handle, quint64 token)
{
    // The token tells this pairing from a later one with the same device, so a late callback
    // holding an old token cannot end the newer one.
    if (!isAsked(handle, token))
        return std::nullopt;
    return m_asked.take(handle);
}

bool LinkPairing::isAsked(const PeerHandle &handle, quint64 token) const
{
    const auto it = m_asked.constFind(handle);
    return it != m_asked.constEnd() && it->token == token;
}

void LinkPairing::setCode(std::optional<PairCode> code)
{
    // The count and the spent mark belong to one code, so they are reset together with it.
    m_code = std::move(code);
    m_attempts = 0;
    m_codeSpent = false;
}

bool LinkPairing::codeUsable() const
{
    // With a limit of 5, the fifth request still passes because four are counted by then; the
    // sixth is refused. A code whose expiry equals the current time is already unusable.
    return m_code && m_code->expires > m_clock.now() && !m_codeSpent && m_attempts < maxPairAttempts;
}

const LinkPairing::Exchange *LinkPairing::exchangeOf(const LinkChannel &channel) const
{
    const auto it = m_exchanges.find(&channel);
    return it == m_exchanges.end() ? nullptr : &it->second;
}

QString LinkPairing::claimedId(const LinkChannel &channel) const
{
    const Exchange *exchange = exchangeOf(channel);
    return exchange ? exchange->claimed.id : QString();
}

LinkPeerRecord LinkPairing::claimedRecord(const LinkChannel &channel) const
{
    const Exchange *exchange = exchangeOf(channel);
    return exchange ? exchange->claimed : LinkPeerRecord();
}

LinkMessage LinkPairing::request(const LinkChannel &channel, const Pairing &pairing, const LinkPeerRecord &own)
{
    const QByteArray sid = randomBytes(sidBytes);
    Exchange &exchange = m_exchanges[&channel];
    exchange.claimed = LinkPeerRecord{pairing.device.id, pairing.device.name, pairing.device.kind};
    // The exchange object is kept because confirm() must finish with the same one whose message is
    // sent here.
    exchange.cpace = std::make_unique<CPace>(
        CPace::Role::initiator, pairing.code.toUtf8(),
        pairChannelId(channel.localCertificateDigest(), channel.peerCertificateDigest()), sid, own.id.toUtf8());
    LinkMessage message;
    message.t = QStringLiteral("pair");
    message.id = own.id;
    message.peer = own;
    message.sid = LinkMessage::text(sid);
    message.share = LinkMessage::text(exchange.cpace->message());
    return message;
}

LinkPairing::Step LinkPairing::answer(const LinkChannel &channel, const LinkMessage &message, const LinkPeerRecord &own)
{
    const auto sid = LinkMessage::bytesOf(message.sid);
    const auto share = LinkMessage::bytesOf(message.share);
    // Refusals here and in the next check come before the counter, so they use up no guess.
    // Passing this check also guarantees that m_code is set when it is read below.
    if (!codeUsable())
        return {{}, "no pairing code is offered"};
    if (!message.id || !isDeviceId(*message.id) || *message.id == own.id || !message.peer
        || message.peer->id != *message.id || !sid || sid->size() < sidBytes || !share)
        return {{}, "malformed pairing request"};
    // Every answered request is one guess at the code, whether or not it is finished.
    ++m_attempts;
    auto cpace = std::make_unique<CPace>(
        CPace::Role::responder, m_code->code.toUtf8(),
        pairChannelId(channel.peerCertificateDigest(), channel.localCertificateDigest()), *sid, own.id.toUtf8());
    // The guess is already counted at this point, so an invalid share costs one too.
    const auto isk = cpace->finish(*share);
    if (!isk)
        return {{}, "invalid pairing share"};
    // The entry is written only once a key exists, so a request that failed above stores nothing
    // for the channel.
    Exchange &exchange = m_exchanges[&channel];
    exchange.isk = *isk;
    exchange.claimed = *message.peer;
    exchange.cpace = std::move(cpace);
    Step step;
    step.reply.t = QStringLiteral("pair-reply");
    step.reply.id = own.id;
    step.reply.peer = own;
    step.reply.share = LinkMessage::text(exchange.cpace->message());
    // The responder confirms first, which lets the initiator detect a wrong code before it sends
    // its own confirmation.
    step.reply.confirm = LinkMessage::text(hmac(*isk, pairConfirmResponder));
    return step;
}

LinkPairing::Step LinkPairing::confirm(const LinkChannel &channel, const Pairing *pairing, const LinkMessage &message)
{
    const auto it = m_exchanges.find(&channel);
    const auto share = LinkMessage::bytesOf(message.share);
    const auto confirm = LinkMessage::bytesOf(message.confirm);
    // The reply must come from the very device the pairing was asked of, and request() must have
    // run on this channel.
    if (it == m_exchanges.end() || !pairing || !message.id || *message.id != pairing->device.id
        || !isDeviceId(*message.id) || !share || !confirm)
        return {{}, "malformed pairing reply"};
    const auto isk = it->second.cpace->finish(*share);
    // A wrong code shows up here: the two sides then hold different keys and the confirmations
    // differ. The key is stored only after they match.
    if (!isk || !sameBytes(*confirm, hmac(*isk, pairConfirmResponder)))
        return {{}, "the pairing code did not match"};
    it->second.isk = *isk;
    Step step;
    step.reply.t = QStringLiteral("pair-confirm");
    // The initiator's label differs from the responder's, so a confirmation sent back unchanged
    // does not pass as the other side's.
    step.reply.confirm = LinkMessage::text(hmac(*isk, pairConfirmInitiator));
    return step;
}

bool LinkPairing::confirmed(const LinkChannel &channel, const LinkMessage &message)
{
    const Exchange *exchange = exchangeOf(channel);
    const auto confirm = LinkMessage::bytesOf(message.confirm);
    if (!exchange || !confirm || !sameBytes(*confirm, hmac(exchange->isk, pairConfirmInitiator)))
        return false;
    // One success uses up the code for all channels until setCode() is called again. A mismatch
    // changes nothing here, since answer() has already counted the guess.
    m_codeSpent = true;
    return true;
}

QString LinkPairing::secretOf(const LinkChannel &channel) const
{
    const Exchange *exchange = exchangeOf(channel);
    // Both sides hold the same key and use the same label, so they derive equal secrets without
    // sending them. The separate label keeps the result different from the confirmations that did
    // travel.
    return LinkMessage::text(hmac(exchange ? exchange->isk : QByteArray(), pairSecretLabel));
}

} // namespace pondry
