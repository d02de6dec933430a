#pragma once

#include "Pondry/DeviceLink/LinkMessage.h"

#include <QByteArray>
#include <QString>

#include <map>

namespace pondry {

class LinkChannel;
class LinkClock;
class TrustedDevices;

// Reconnection of devices that paired before: the hello exchange by which each side proves it
// holds the pair secret, bound to both certificates, fresh nonces and the time. It keeps each
// channel's exchange until the engine ends it, and reads the trusted devices; the engine
// carries the messages and, once a proof is checked, counts the channel's device as proven.
class LinkGreeting
{
public:
    // What a step of the exchange answers: the message to send, or why the channel goes.
    struct Step
    {
        LinkMessage reply;
        const char *failure = nullptr;
    };

    LinkGreeting(LinkClock &clock, const TrustedDevices &trusted);

    // The initiator's "hello" to the trusted device `id`, whose secret is ready.
    LinkMessage hello(const LinkChannel &channel, const QString &id, const QString &ownId);
    // The responder's "hello-reply" to a "hello".
    Step answer(const LinkChannel &channel, const LinkMessage &message, const QString &ownId);
    // The initiator's "hello-confirm" to a "hello-reply" that proves the other side.
    Step confirm(const LinkChannel &channel, const LinkMessage &message, const QString &ownId) const;
    // Whether the initiator's "hello-confirm" proves it.
    bool confirmed(const LinkChannel &channel, const LinkMessage &message) const;

    // The device a channel's greeting claims to be (this side's choice, or the other side's
    // "hello"); proven only once confirm() or confirmed() says so. Empty without a greeting.
    QString claimedId(const LinkChannel &channel) const;
    // The channel went, or its device is proven: its exchange is over.
    void end(const LinkChannel &channel) { m_exchanges.erase(&channel); }

private:
    // One channel's greeting.
    struct Exchange
    {
        QString claimedId;
        QString secret;
        // The initiator's own nonce; for the responder, the transcript the initiator's proof
        // must cover.
        QByteArray nonce;
        double ts = 0;
    };

    double secondsNow() const;
    const Exchange *exchangeOf(const LinkChannel &channel) const;

    LinkClock &m_clock;
    const TrustedDevices &m_trusted;
    std::map<const LinkChannel *, Exchange> m_exchanges;
};

} // namespace pondry
