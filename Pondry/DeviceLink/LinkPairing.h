#pragma once

#include "Pondry/DeviceLink/CPace.h"
#include "Pondry/DeviceLink/LinkDevices.h"
#include "Pondry/DeviceLink/LinkMessage.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>

namespace pondry {

class LinkClock;

// Pairing by a six-digit code: the pairings this device asked for (one per device, each with
// its one answer), the code it offers others with the guesses made at it, and each channel's
// exchange (the code turned into a shared key, then each side's confirmation) until the engine
// ends it. The engine carries the messages and, once the code is confirmed, keeps what the
// pairing agreed.
class LinkPairing
{
public:
    struct Pairing
    {
        quint64 token = 0;
        NearbyDevice device;
        QString code;
        std::function<void(bool)> done;
        LinkChannel *channel = nullptr; // once the transport opened it
    };

    // What a step of the exchange answers: the message to send, or why the channel goes.
    struct Step
    {
        LinkMessage reply;
        const char *failure = nullptr;
    };

    explicit LinkPairing(LinkClock &clock);

    // Asks for a pairing with `device` by `code` (outer blanks dropped); its token. An earlier
    // one with the same device has to be ended first.
    quint64 ask(const NearbyDevice &device, const QString &code, std::function<void(bool)> done);
    Pairing *find(const PeerHandle &handle);
    Pairing *ofChannel(const LinkChannel *channel);
    // Takes the pairing asked of `handle` if it is still the one of `token`.
    std::optional<Pairing> take(const PeerHandle &handle, quint64 token);
    bool isAsked(const PeerHandle &handle, quint64 token) const;
    QHash<PeerHandle, Pairing> takeAll() { return std::exchange(m_asked, {}); }

    const std::optional<PairCode> &code() const { return m_code; }
    // A new code (or none), with every guess and its success forgotten.
    void setCode(std::optional<PairCode> code);

    // The initiator's "pair" on a channel opened for `pairing`.
    LinkMessage request(const LinkChannel &channel, const Pairing &pairing, const LinkPeerRecord &own);
    // The responder's "pair-reply" to a "pair"; each answered request is one guess at the code.
    Step answer(const LinkChannel &channel, const LinkMessage &message, const LinkPeerRecord &own);
    // The initiator's "pair-confirm" to a "pair-reply".
    Step confirm(const LinkChannel &channel, const Pairing *pairing, const LinkMessage &message);
    // Whether the initiator's "pair-confirm" proves it knew the code; then the code is spent.
    bool confirmed(const LinkChannel &channel, const LinkMessage &message);
    // The pair secret both sides derive once the exchange is confirmed.
    QString secretOf(const LinkChannel &channel) const;

    // The device a channel's pairing claims to pair with: the one asked for, or the record the
    // other side's "pair" carries. Proven only by the code's confirmation. Empty without one.
    QString claimedId(const LinkChannel &channel) const;
    LinkPeerRecord claimedRecord(const LinkChannel &channel) const;
    // The channel went, or its device is proven: its exchange is over.
    void end(const LinkChannel &channel) { m_exchanges.erase(&channel); }

private:
    // One channel's pairing.
    struct Exchange
    {
        LinkPeerRecord claimed;
        std::unique_ptr<CPace> cpace;
        QByteArray isk;
    };

    bool codeUsable() const;
    const Exchange *exchangeOf(const LinkChannel &channel) const;

    LinkClock &m_clock;
    QHash<PeerHandle, Pairing> m_asked;
    quint64 m_nextToken = 1;
    std::optional<PairCode> m_code;
    int m_attempts = 0;
    bool m_codeSpent = false;
    std::map<const LinkChannel *, Exchange> m_exchanges;
};

} // namespace pondry
