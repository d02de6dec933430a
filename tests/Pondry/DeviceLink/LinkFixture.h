/*
 * Puts simulated computers on one in-memory bus so that link tests run in a single process. A
 * Device runs the real DirectLink over its own transport, keyring and temporary folder, while a
 * RawPeer has just a transport and sends the protocol messages itself. LinkTest holds the bus and
 * the clock that devices refer to, so both must outlive them. Results arrive through signals and
 * callbacks, which is why the helpers turn the event loop until a condition holds or five seconds
 * pass.
 */
#pragma once

#include "Pondry/DeviceLink/CPace.h"
#include "Pondry/DeviceLink/DirectLink.h"
#include "Pondry/DeviceLink/LinkMessage.h"
#include "Pondry/DeviceLink/MemoryLinkTransport.h"
#include "support/ManualLinkClock.h"
#include "support/MemoryLinkSecrets.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QMessageAuthenticationCode>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

namespace pondry::test {

using namespace std::chrono_literals;

// Fixed ids let a test name a device before it has started; idRaw is the one RawPeer::pair claims
// by default.
inline const QString idA = QStringLiteral("A0000000-0000-4000-8000-000000000001");
inline const QString idB = QStringLiteral("B0000000-0000-4000-8000-000000000002");
inline const QString idC = QStringLiteral("C0000000-0000-4000-8000-000000000003");
inline const QString idRaw = QStringLiteral("D0000000-0000-4000-8000-000000000004");

// No certificate is made: the SHA-256 of a name serves as its digest, so equal names give equal
// identities and different names different ones.
inline QByteArray digestOf(const char *name)
{
    return QCryptographicHash::hash(name, QCryptographicHash::Sha256);
}

// Runs the event loop until `done` holds; the memory transport needs only a few turns.
template <class F>
bool waitFor(F &&done)
{
    // The condition runs again and again until it holds, so it may have side effects only if
    // repeating them is harmless.
    return QTest::qWaitFor(std::forward<F>(done), 5000);
}

// Lets everything already queued happen, for checks that something did not.
inline void settle()
{
    // processEvents does not wait for future events, so a timer that is not yet due may not fire
    // here.
    for (int i = 0; i < 200; ++i)
        QCoreApplication::processEvents();
}

// One computer: its transport, keyring, data folder and link.
struct Device
{
    Device(MemoryLinkBus &bus, ManualLinkClock &clock, const char *certificate, const QString &id)
        : transport(bus, digestOf(certificate))
        , link(transport, secrets, &clock)
    {
        // An empty id leaves no state file behind, so the link starts as on a computer that has
        // never run it.
        if (!id.isEmpty()) {
            // The file closes at the end of this block, so its content is written out before
            // start() passes the path on.
            QFile file(stateFile());
            if (file.open(QIODevice::WriteOnly))
                file.write(QStringLiteral(R"({"me":"%1","trusted":[]})").arg(id).toUtf8());
        }
    }

    QString stateFile() const { return dir.filePath(QStringLiteral("direct.json")); }
    QString inbox() const { return dir.filePath(QStringLiteral("Inbox")); }
    // The constructor does not start the link, so a test can still change the state file or the
    // keyring first.
    void start(const QString &name = QStringLiteral("Device"), const QString &kind = QStringLiteral("mac"))
    {
        link.start(stateFile(), inbox(), name, kind);
    }
    std::optional<DirectLink::Nearby> nearby(const QString &id) const
    {
        for (const auto &device : link.nearby()) {
            if (device.id == id)
                return device;
        }
        return std::nullopt;
    }
    bool trusts(const QString &id) const
    {
        for (const auto &peer : link.trusted()) {
            if (peer.id == id)
                return true;
        }
        return false;
    }

    // Members are destroyed in reverse order: the link goes first, while the transport and keyring
    // it was built with still exist, and the folder goes last.
    QTemporaryDir dir;
    MemoryLinkTransport transport;
    MemoryLinkSecrets secrets;
    DirectLink link;
};

// A peer driven by hand, for the hostile cases: it advertises whatever it is told, opens
// channels and speaks the wire protocol step by step.
struct RawPeer
{
    RawPeer(MemoryLinkBus &bus, const char *certificate)
        : transport(bus, digestOf(certificate))
    {
        // Opened and accepted channels both end in adopt(), so the rest of the struct need not
        // know which side called.
        QObject::connect(&transport, &LinkTransport::channelOpened, &transport,
                         [this](const PeerHandle &, LinkChannel *opened) { adopt(opened); });
        QObject::connect(&transport, &LinkTransport::incomingChannel, &transport,
                         [this](LinkChannel *accepted) { adopt(accepted); });
    }

    // The newest channel becomes the current one. Older channels stay connected, so the handlers
    // compare their own channel with the current one; otherwise a late message or close from an
    // old channel would be taken for the new one's.
    void adopt(LinkChannel *opened)
    {
        channel = opened;
        closed = false;
        received.clear();
        QObject::connect(opened, &LinkChannel::messageReceived, &transport, [this, opened](const QByteArray &bytes) {
            if (opened == channel)
                received.append(bytes);
        });
        QObject::connect(opened, &LinkChannel::closed, &transport, [this, opened] {
            if (opened == channel)
                closed = true;
        });
        // Results are kept for older channels too, and adopt() does not clear them.
        QObject::connect(opened, &LinkChannel::resourceFinished, &transport,
                         [this](quint64 token, const QString &error) { finished.insert(token, error); });
        ++channelsSeen;
    }

    void advertise(const QString &id, const QString &name = QStringLiteral("Raw"), const QString &kind = QStringLiteral("mac"))
    {
        transport.start(LinkAdvertisement{name, id, kind});
    }

    bool open(const Device &to)
    {
        // Clearing the old channel first keeps the wait from succeeding at once on a channel from
        // an earlier call.
        channel = nullptr;
        transport.connectTo(to.transport.handle());
        return waitFor([&] { return channel != nullptr; });
    }

    // Needs a current channel: open() must have returned true or a channel must have been
    // accepted.
    void send(const LinkMessage &message) { channel->sendMessage(message.toBytes()); }

    // Takes the first message of type t and leaves the others in order. With "info" and
    // "pair-reply" waiting, asking for "pair-reply" returns the second and keeps the first for a
    // later call.
    std::optional<LinkMessage> next(const QString &t)
    {
        std::optional<LinkMessage> found;
        waitFor([&] {
            for (qsizetype i = 0; i < received.size(); ++i) {
                const auto message = LinkMessage::fromBytes(received[i]);
                if (message && message->t == t) {
                    found = message;
                    received.removeAt(i);
                    return true;
                }
            }
            // Checked after the scan, so a message that came before the close is still found; a
            // close without one ends the wait early.
            return closed;
        });
        return found;
    }

    // Pairs as the device that typed the code; true once the other side kept the pairing.
    bool pair(const Device &with, const QString &code, const QString &ownId = idRaw)
    {
        if (!open(with))
            return false;
        const QByteArray sid(16, '\x5a');
        // Both ends reach the same key only if they agree on the code, the session id and both
        // certificate digests, which ties the pairing to this very channel.
        const CPace cpace(CPace::Role::initiator, code.toUtf8(),
                          CPace::prefixFreeCat({channel->localCertificateDigest(), channel->peerCertificateDigest()}),
                          sid, ownId.toUtf8());
        LinkMessage pair;
        pair.t = QStringLiteral("pair");
        pair.id = ownId;
        pair.peer = LinkPeerRecord{ownId, QStringLiteral("Raw"), QStringLiteral("mac")};
        pair.sid = LinkMessage::text(sid);
        pair.share = LinkMessage::text(cpace.message());
        send(pair);
        const auto reply = next(QStringLiteral("pair-reply"));
        if (!reply)
            return false;
        // A share that cannot be decoded goes in as empty bytes. Without a key the pairing stops
        // before any confirmation is sent.
        const auto isk = cpace.finish(LinkMessage::bytesOf(reply->share).value_or(QByteArray()));
        if (!isk)
            return false;
        LinkMessage confirm;
        confirm.t = QStringLiteral("pair-confirm");
        // The key itself is never sent: the HMAC of a fixed text proves that this side has it. A
        // wrong code gives the two sides different keys, which shows only at this step.
        confirm.confirm = LinkMessage::text(QMessageAuthenticationCode::hash(
            "Pondry pairing: initiator confirms", *isk, QCryptographicHash::Sha256));
        send(confirm);
        const auto done = next(QStringLiteral("pair-done"));
        return done && done->ok.value_or(false);
    }

    quint64 sendFile(const QString &path, const QString &resourceName) { return channel->sendResource(path, resourceName); }
    // Nothing returned means the transfer did not finish in time; otherwise the string is the
    // error text that resourceFinished carried.
    std::optional<QString> outcome(quint64 token)
    {
        waitFor([&] { return finished.contains(token); });
        return finished.contains(token) ? std::optional(finished.value(token)) : std::nullopt;
    }

    MemoryLinkTransport transport;
    LinkChannel *channel = nullptr;
    QList<QByteArray> received;
    QHash<quint64, QString> finished;
    bool closed = false;
    int channelsSeen = 0;
};

class LinkTest : public ::testing::Test
{
protected:
    QDateTime in(std::chrono::seconds seconds) const { return clock.now().addSecs(seconds.count()); }

    // Pairs `from` with `to` by the code `to` shows; the answer of `pair`.
    std::optional<bool> pair(Device &from, Device &to, const QString &typed = QStringLiteral("123456"),
                             const QString &shown = QStringLiteral("123456"))
    {
        // Both devices must have been started, since pairing needs the entry that discovery puts
        // in the nearby list.
        if (!waitFor([&] { return from.nearby(to.link.ownId()).has_value(); }))
            return std::nullopt;
        to.link.setPairCode(DirectLink::PairCode{shown, in(600s)});
        // The answer is shared with the callback because the callback may run after the wait has
        // given up and this function has returned.
        auto answer = std::make_shared<std::optional<bool>>();
        from.link.pair(*from.nearby(to.link.ownId()), typed, [answer](bool paired) { *answer = paired; });
        waitFor([&] { return answer->has_value(); });
        return *answer;
    }

    MemoryLinkBus bus;
    ManualLinkClock clock;
};

} // namespace pondry::test
