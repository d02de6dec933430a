#pragma once

#include "Pondry/DeviceLink/LinkInbox.h"
#include "Pondry/DeviceLink/LinkMessage.h"
#include "Pondry/DeviceLink/LinkTransport.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>

namespace pondry {

// One channel of the device link to another device, as the engine keeps it: how far its
// exchange has come, which device it has proven to speak for, and the files under way over it.
// The engine owns every one; the others get them from it. What a handshake works out on the
// way (keys, nonces, the device a channel claims to be) is the handshake's own: see
// `LinkPairing::Exchange` and `LinkGreeting::Exchange`.
struct LinkConnection
{
    enum class Stage {
        opened,            // waiting for the first message (incoming) or about to send it
        pairSent,          // initiator: "pair" sent
        pairAwaitConfirm,  // responder: "pair-reply" sent
        pairAwaitDone,     // initiator: "pair-confirm" sent
        pairStoring,       // either side: writing the new secret
        helloSent,         // initiator: "hello" sent
        helloAwaitConfirm, // responder: "hello-reply" sent
        authenticated,
    };

    LinkChannel *channel = nullptr;
    PeerHandle handle; // for channels this side opened
    // Files on their way out, by transport token.
    QHash<quint64, std::function<void(const QString &error)>> sends;
    // Files on their way in.
    QSet<LinkInbox::Arrival> receiving;
    // What the other side sent while this side was still storing the new pair secret: the
    // other side may already count the pairing done and greet.
    QList<LinkMessage> early;

    Stage stage() const { return m_stage; }
    bool isAuthenticated() const { return m_stage == Stage::authenticated; }
    // The device the other side has proven to be; empty until it has.
    const QString &peerId() const { return m_peerId; }

    // The next step of a handshake. The authenticated stage is not one: only a proof leads
    // there, through authenticate().
    void advance(Stage stage)
    {
        Q_ASSERT(stage != Stage::authenticated);
        if (stage != Stage::authenticated)
            m_stage = stage;
    }
    // A newer channel proved the same device: this one no longer speaks for it.
    void supersede() { m_stage = Stage::opened; }
    // The other side has proven to be `id`. Called by the engine once a handshake's proof is
    // checked, and nowhere else.
    void authenticate(const QString &id)
    {
        m_stage = Stage::authenticated;
        m_peerId = id;
    }

private:
    Stage m_stage = Stage::opened;
    QString m_peerId;
};

} // namespace pondry
