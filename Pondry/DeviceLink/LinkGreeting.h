#pragma once

#include "Pondry/DeviceLink/LinkMessage.h"

#include <QString>

namespace pondry {

class LinkClock;
struct LinkConnection;
class TrustedDevices;

// Reconnection of devices that paired before: the steps of the hello exchange on a channel's
// record, by which each side proves it holds the pair secret, bound to both certificates, fresh
// nonces and the time. It reads the trusted devices and keeps nothing of its own; the engine
// carries the messages.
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
    LinkMessage hello(LinkConnection &connection, const QString &id, const QString &ownId) const;
    // The responder's "hello-reply" to a "hello".
    Step answer(LinkConnection &connection, const LinkMessage &message, const QString &ownId) const;
    // The initiator's "hello-confirm" to a "hello-reply" that proves the other side.
    Step confirm(LinkConnection &connection, const LinkMessage &message, const QString &ownId) const;
    // Whether the initiator's "hello-confirm" proves it.
    bool confirmed(const LinkConnection &connection, const LinkMessage &message) const;

private:
    double secondsNow() const;

    LinkClock &m_clock;
    const TrustedDevices &m_trusted;
};

} // namespace pondry
