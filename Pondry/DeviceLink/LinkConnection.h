#pragma once

#include "Pondry/DeviceLink/CPace.h"
#include "Pondry/DeviceLink/LinkInbox.h"
#include "Pondry/DeviceLink/LinkMessage.h"
#include "Pondry/DeviceLink/LinkTransport.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>

namespace pondry {

// One channel of the device link to another device, as the engine keeps it: how far its
// exchange has come, who is on the other side, and the files under way over it. The engine
// owns every one; the others get them from it.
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
    Stage stage = Stage::opened;
    QString peerId;
    // Pairing.
    std::unique_ptr<CPace> cpace;
    QByteArray isk;
    LinkPeerRecord claimed;
    // Reconnection.
    QByteArray nonce;
    double ts = 0;
    QString secret;
    // Files on their way out, by transport token.
    QHash<quint64, std::function<void(const QString &error)>> sends;
    // Files on their way in.
    QSet<LinkInbox::Arrival> receiving;
    // What the other side sent while this side was still storing the new pair secret: the
    // other side may already count the pairing done and greet.
    QList<LinkMessage> early;
};

} // namespace pondry
