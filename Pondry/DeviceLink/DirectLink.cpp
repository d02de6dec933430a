/*
 * Runs the direct link as an event-driven state machine: transport signals and timers enter
 * Private, which keeps one Connection per channel and hands each message to the handler that the
 * channel's stage allows. A channel starts unproven, goes through a pairing or a hello exchange
 * and reaches becomeAuthenticated, after which device info and batches pass. dropConnection is the
 * way out for an adopted channel at any stage. The maps `dialing`, `connections` and
 * `authenticated` hold the shared state, and delayed callbacks compare `generation`, so that work
 * left over from an earlier run does nothing. start has to come before pairing or dialing.
 */
#include "Pondry/DeviceLink/DirectLink.h"

#include "Pondry/DeviceLink/BatchSender.h"
#include "Pondry/DeviceLink/DirectLinkState.h"
#include "Pondry/DeviceLink/DiscoveryBook.h"
#include "Pondry/DeviceLink/LinkBasics.h"
#include "Pondry/DeviceLink/LinkClock.h"
#include "Pondry/DeviceLink/LinkConnection.h"
#include "Pondry/DeviceLink/LinkGreeting.h"
#include "Pondry/DeviceLink/LinkInbox.h"
#include "Pondry/DeviceLink/LinkMessage.h"
#include "Pondry/DeviceLink/LinkPairing.h"
#include "Pondry/DeviceLink/LinkSecrets.h"
#include "Pondry/DeviceLink/TrustedDevices.h"
#include "storage/JSONStore.h"

#include <QCoreApplication>
#include <QHash>
#include <QPointer>
#include <QProcess>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <map>
#include <utility>

namespace pondry {

using namespace directlink;

namespace {

using namespace std::chrono_literals;

constexpr auto retryInterval = 3000ms;
// Counted from pair(), so it covers the dial as well as the exchange, while handshakeTimeout
// starts when a channel is adopted.
constexpr auto pairingTimeout = 25000ms;
// Applies to channels this side dialed for a hello. It is shorter than handshakeTimeout, which
// adopt arms as well, so such a channel goes after 10 s and one opened by the other side after 25
// s.
constexpr auto helloTimeout = 10000ms;
constexpr auto handshakeTimeout = 25000ms;
// A greeting and perhaps a batch announcement: more before the pairing is stored is not a peer
// that plays by the rules.
constexpr qsizetype maxEarlyMessages = 8;
constexpr int maxNameCharacters = 60;
constexpr qsizetype maxNameBytes = 63;

} // namespace

// ---------------------------------------------------------------------------------------------

struct DirectLink::Private : BatchSender::Route
{
    DirectLink *q;
    LinkTransport &transport;
    LinkClock &clock;

    using Connection = LinkConnection;
    using Stage = LinkConnection::Stage;

    // Members are built in the order of their declaration, not of this list: `trusted` must stay
    // declared before `greeting` and `inbox`, which are handed it here. The sender gets this
    // object as its Route and reaches channels through the overrides further down.
    Private(DirectLink *link, LinkTransport &t, LinkSecrets &s, LinkClock &c)
        : q(link)
        , transport(t)
        , clock(c)
        , trusted(s)
        , pairings(c)
        , greeting(c, trusted)
        , inbox(link, c, trusted)
        , sender(link, c, *this)
    {}

    // The engine's own state: the run, the dials under way and the channels with their
    // handshakes. Everything else belongs to the collaborators below, which it wires.
    std::unique_ptr<JSONStore<DirectLinkState>> store;
    QString name;
    QString kind;
    bool running = false;
    quint64 generation = 0; // bumped by every start and stop: stale callbacks see it changed
    // Keeps inviteTrustedPeers to one waiting retry, however often it is called in the meantime.
    bool retryPending = false;
    QHash<PeerHandle, QString> dialing; // hello channels asked of the transport, by device id
    // Every adopted channel until dropConnection. Shared pointers let a handler go on using its
    // connection after the entry is erased beneath it.
    std::map<LinkChannel *, std::shared_ptr<Connection>> connections;
    // The proven channels by device id, one for each device; also what decides whether a device
    // counts as connected.
    QHash<QString, std::shared_ptr<Connection>> authenticated;

    TrustedDevices trusted;
    DiscoveryBook discovery;
    LinkPairing pairings;
    LinkGreeting greeting;
    LinkInbox inbox;
    BatchSender sender;

    QString ownId() const { return store ? store->value().me : QString(); }

    // Runs `fn` later unless the link was started or stopped in between. A callback that is
    // skipped does no clean-up, so a flag it would have cleared must be reset elsewhere, as start
    // does for retryPending.
    void after(std::chrono::milliseconds delay, std::function<void()> fn)
    {
        const quint64 expected = generation;
        clock.after(delay, q, [this, expected, fn = std::move(fn)] {
            if (generation == expected)
                fn();
        });
    }

    // Whether a callback set up now still belongs to the same run of the same link.
    std::function<bool()> stillCurrent()
    {
        // The pointer is tested first because `generation` is read through `this`, which is gone
        // once the link is.
        return [this, guard = QPointer<DirectLink>(q), expected = generation] { return guard && generation == expected; };
    }

    void trust(const Peer &peer)
    {
        trusted.trust(peer);
        emit q->trustedChanged();
    }

    // Dialing needs a device's secret, so the invitations are tried again when the secrets have
    // been read.
    void readSecrets()
    {
        trusted.readSecrets(stillCurrent(), [this] { inviteTrustedPeers(); });
    }

    void refreshNearby()
    {
        if (discovery.refreshNearby(trusted))
            emit q->nearbyChanged();
    }

    // Advertisements that came faster than their address or id may change things are taken up
    // in the next window, the newest of each handle only.
    void scheduleReplay()
    {
        if (!discovery.startReplay())
            return;
        after(std::chrono::milliseconds(DiscoveryBook::windowMs), [this] {
            // Taken out as a local copy first: peerFound may find an advertisement too early once
            // more and defer it anew while this loop runs.
            const auto deferred = discovery.takeDeferred();
            for (auto it = deferred.constBegin(); it != deferred.constEnd(); ++it)
                peerFound(it.key(), it->displayName, it->info);
        });
    }

    // Takes up an advertisement. One without an id, or with this device's own, is ignored. The
    // advertisement is recorded before the check for a proven device, so the nearby list stays
    // current even when the address is left alone.
    void peerFound(const PeerHandle &handle, const QString &displayName, const QMap<QString, QString> &info)
    {
        const auto id = info.constFind(QStringLiteral("id"));
        if (!running || id == info.constEnd() || id->isEmpty() || *id == ownId())
            return;
        const QDateTime now = clock.now();
        if (!discovery.admit(handle, *id, displayName, info, now))
            return scheduleReplay();
        const auto kindIt = info.constFind(QStringLiteral("kind"));
        const std::optional<QString> advertisedKind = kindIt == info.constEnd() ? std::nullopt : std::optional(*kindIt);
        discovery.advertise(handle, *id, cutName(displayName), advertisedKind);
        // Whoever advertises the id of a device that has proven itself on a channel gets no say
        // in where or what that device is.
        if (authenticated.contains(*id)) {
            refreshNearby();
            return;
        }
        discovery.discover(*id, handle, advertisedKind);
        emit q->discoveredChanged();
        // A device that is already trusted is dialed as soon as it comes into sight, without
        // waiting for the retry.
        if (trusted.find(*id)) {
            discovery.appeared(*id, now);
            inviteTrustedPeers();
        }
        refreshNearby();
    }

    void peerLost(const PeerHandle &handle)
    {
        QString lost;
        if (discovery.lose(handle, &lost))
            return;
        if (!lost.isEmpty()) {
            rediscover(lost);
            emit q->discoveredChanged();
        }
        refreshNearby();
    }

    // Leaves a connected device as it is, by the same rule as in peerFound: advertisements have no
    // say about a proven device.
    void rediscover(const QString &id)
    {
        if (!authenticated.contains(id))
            discovery.rediscover(id);
    }

    // Decides which of two devices dials, so that both ends come to opposite answers and do not
    // dial each other at once. Between a "mac" and another kind, the other kind dials; between two
    // of the same sort, the smaller id does: "a1" facing "b2" gets true, and "b2" facing "a1" gets
    // false.
    bool shouldInvite(const QString &id) const
    {
        QString other = discovery.kindOf(id);
        // The stored record is asked when the kind is null, not when it is empty: an empty kind
        // goes straight to the "mac" default below.
        if (other.isNull()) {
            const Peer *peer = trusted.find(id);
            other = peer ? peer->kind : QString();
        }
        if (other.isEmpty())
            other = QStringLiteral("mac");
        const bool mac = kind == QLatin1String("mac");
        const bool otherMac = other == QLatin1String("mac");
        if (!mac && otherMac)
            return true;
        if (mac && !otherMac)
            return false;
        return ownId() < id;
    }

    // Whether this side is already on its way to the device. The map is searched by value because
    // one device may be advertised under several handles.
    bool dialingTo(const QString &id) const
    {
        for (auto it = dialing.constBegin(); it != dialing.constEnd(); ++it) {
            if (*it == id)
                return true;
        }
        // Catches channels that are open but unproven, including pairings, which are not entered
        // in `dialing`. An empty handle means the other side opened the channel, so it is no dial
        // of ours.
        for (auto it = connections.cbegin(); it != connections.cend(); ++it) {
            if (!it->second->handle.isEmpty() && !it->second->isAuthenticated() && peerOf(*it->second) == id)
                return true;
        }
        return false;
    }

    // The device a channel speaks for: the proven one, or while a handshake runs, the one it
    // claims (which the dial bookkeeping goes by).
    QString peerOf(const Connection &connection) const
    {
        if (!connection.peerId().isEmpty())
            return connection.peerId();
        const QString greeted = greeting.claimedId(*connection.channel);
        return greeted.isEmpty() ? pairings.claimedId(*connection.channel) : greeted;
    }

    // Dials each trusted device that is in sight, not connected and this side's to call, then sets
    // a retry if one is still missing. It is called freely, after any change that may make a dial
    // possible; the tests below make repeated calls harmless to dials under way.
    void inviteTrustedPeers()
    {
        if (!running)
            return;
        const QDateTime now = clock.now();
        // A copy, so the loop is not disturbed if a dial's outcome changes the trusted list.
        const QList<Peer> peers = trusted.list();
        for (const Peer &peer : peers) {
            // One dial per device at a time, wherever its advertisements say it is.
            if (authenticated.contains(peer.id) || !shouldInvite(peer.id) || dialingTo(peer.id))
                continue;
            // spendInvite stands last in the condition, so it is asked only for a device that
            // passes the other tests.
            const std::optional<PeerHandle> handle = discovery.handleOf(peer.id);
            if (!handle || dialing.contains(*handle) || !trusted.secretReady(peer.id) || !discovery.spendInvite(peer.id, now))
                continue;
            // Entered before the dial, because channelOpened and connectFailed look the handle up
            // and may be called at once.
            dialing.insert(*handle, peer.id);
            transport.connectTo(*handle);
        }
        // Tried again while a trusted device is in sight and not yet connected; with none, an
        // idle program is not woken every interval for nothing (a device coming into sight
        // brings the next invitation).
        const bool someoneToInvite = std::any_of(peers.cbegin(), peers.cend(), [this](const Peer &peer) {
            return !authenticated.contains(peer.id) && discovery.isDiscovered(peer.id);
        });
        if (someoneToInvite && !retryPending) {
            retryPending = true;
            after(retryInterval, [this] {
                // Cleared before the call, or the pass could not set the next retry.
                retryPending = false;
                inviteTrustedPeers();
            });
        }
    }

    // Takes a channel into the link: registers it, makes it a child of the link and connects its
    // signals. `handle` is the address this side dialed, and is empty for a channel that the other
    // side opened. The lambdas hold the bare channel pointer, which is why dropConnection has to
    // disconnect them and clear the gate.
    std::shared_ptr<Connection> adopt(LinkChannel *channel, const PeerHandle &handle)
    {
        auto connection = std::make_shared<Connection>();
        connection->channel = channel;
        connection->handle = handle;
        connections[channel] = connection;
        channel->setParent(q);
        QObject::connect(channel, &LinkChannel::messageReceived, q,
                         [this, channel](const QByteArray &bytes) { messageReceived(channel, bytes); });
        QObject::connect(channel, &LinkChannel::closed, q, [this, channel] { dropConnection(channel); });
        QObject::connect(channel, &LinkChannel::resourceFinished, q,
                         [this, channel](quint64 token, const QString &error) { resourceFinished(channel, token, error); });
        QObject::connect(channel, &LinkChannel::resourceReceived, q,
                         [this, channel](const QString &name, const QString &path) { resourceReceived(channel, name, path); });
        QObject::connect(channel, &LinkChannel::resourceFailed, q,
                         [this, channel](const QString &name, const QString &error) { resourceFailed(channel, name, error); });
        channel->setResourceGate([this, channel](const QString &name, qint64 size) { return gate(channel, name, size); });
        // A channel that has not proven who is on the other side within the time-out goes.
        const QPointer<LinkChannel> guard(channel);
        after(handshakeTimeout, [this, guard] {
            if (!guard)
                return;
            const auto it = connections.find(guard.data());
            if (it != connections.end() && !it->second->isAuthenticated())
                dropConnection(guard.data());
        });
        return connection;
    }

    // Null once a channel has been dropped, which callbacks use to see whether their channel is
    // still part of the link.
    std::shared_ptr<Connection> connectionOf(LinkChannel *channel) const
    {
        const auto it = connections.find(channel);
        return it == connections.end() ? nullptr : it->second;
    }

    void send(Connection &connection, const LinkMessage &message) { connection.channel->sendMessage(message.toBytes()); }

    // Ends a channel and everything that hangs on it: its dial, handshake, pairing, arriving files
    // and unfinished sends. A second call for the same channel finds no entry and returns.
    void dropConnection(LinkChannel *channel)
    {
        const auto it = connections.find(channel);
        if (it == connections.end())
            return;
        // Keeps the connection alive after the erase. The entry goes first, so that calls coming
        // back here from the steps below, such as through finishPairing, stop at the lookup.
        const std::shared_ptr<Connection> connection = it->second;
        connections.erase(it);
        // Has to run before the two end() calls: for an unproven channel, peerOf asks the greeting
        // and the pairing for the claimed id.
        if (!connection->handle.isEmpty() && dialing.value(connection->handle) == peerOf(*connection))
            dialing.remove(connection->handle);
        pairings.end(*channel);
        greeting.end(*channel);
        if (const auto *pairing = pairings.ofChannel(channel)) {
            // A copy, since finishPairing takes the handle by reference and removes the pairing
            // that holds it.
            const PeerHandle handle = pairing->device.peer;
            finishPairing(handle, pairing->token, false);
        }
        // The channel removes a file it was still receiving; the batch stops waiting for it.
        for (const LinkInbox::Arrival &arrival : std::as_const(connection->receiving))
            inbox.lost(arrival);
        // Moved out before the calls, so that a callback cannot change the container under the
        // loop and none is left to be called twice.
        const auto sends = std::exchange(connection->sends, {});
        for (const auto &fail : sends)
            fail(QCoreApplication::translate("DirectLink", "The connection to the device was lost."));
        // The second test spares a device whose newer channel has taken over: dropping the old
        // channel then neither reports a disconnect nor dials again.
        if (connection->isAuthenticated() && authenticated.value(connection->peerId()) == connection) {
            inbox.batchesTakenAgain(connection->peerId());
            authenticated.remove(connection->peerId());
            discovery.inviteSoon(connection->peerId(), clock.now());
            rediscover(connection->peerId());
            emit q->connectedChanged();
            refreshNearby();
            inviteTrustedPeers(); // not yet, but the retry is set
        }
        // Disconnected before close(), so that its `closed` signal does not come back here. The
        // deletion is deferred because this may be running inside one of the channel's own
        // signals.
        channel->disconnect(q);
        channel->setResourceGate({});
        channel->close();
        channel->deleteLater();
    }

    // Gives a dialed channel its purpose. A pairing still waiting for a channel comes first, then
    // a hello to a trusted device; a channel that fits neither is closed, as when its pairing
    // timed out during the dial.
    void channelOpened(const PeerHandle &handle, LinkChannel *channel)
    {
        if (!running) {
            channel->close();
            channel->deleteLater();
            return;
        }
        LinkPairing::Pairing *pairing = pairings.find(handle);
        if (pairing && !pairing->channel) {
            auto connection = adopt(channel, handle);
            pairing->channel = channel;
            startPairing(*connection, *pairing);
            return;
        }
        const auto dialed = dialing.constFind(handle);
        // Trust, secret and connection are checked again here, because the device may have been
        // forgotten or have connected from its side since the dial.
        if (dialed != dialing.constEnd() && trusted.find(*dialed) && trusted.secretReady(*dialed)
            && !authenticated.contains(*dialed)) {
            auto connection = adopt(channel, handle);
            startHello(*connection, *dialed);
            const QPointer<LinkChannel> guard(channel);
            after(helloTimeout, [this, guard] {
                if (!guard)
                    return;
                const auto c = connectionOf(guard.data());
                if (c && !c->isAuthenticated())
                    dropConnection(guard.data());
            });
            return;
        }
        dialing.remove(handle);
        channel->close();
        channel->deleteLater();
    }

    // One handle can serve a pairing and a hello dial, so both are looked at. A pairing that
    // already has its channel is left alone, since that channel reports its own end.
    void connectFailed(const PeerHandle &handle)
    {
        const LinkPairing::Pairing *pairing = pairings.find(handle);
        if (pairing && !pairing->channel)
            finishPairing(handle, pairing->token, false);
        const QString id = dialing.take(handle);
        if (!id.isEmpty()) {
            discovery.inviteSoon(id, clock.now());
            inviteTrustedPeers(); // not yet, but the retry is set
        }
    }

    void incomingChannel(LinkChannel *channel)
    {
        if (!running) {
            channel->close();
            channel->deleteLater();
            return;
        }
        // The empty handle marks the channel as opened by the other side; route accepts a first
        // "pair" or "hello" on no other.
        adopt(channel, PeerHandle());
    }

    // Logs the reason and drops the channel. The connection is out of the map afterwards, so
    // handlers return straight after calling this.
    void fail(Connection &connection, const char *why)
    {
        qCInfo(lcDeviceLink).noquote() << "direct: closing a channel to" << escapedForLog(connection.channel->peerDescription())
                                       << "-" << why;
        dropConnection(connection.channel);
    }

    // Before the proof, a wrong or unreadable message ends the channel; after it, the message is
    // ignored. The local shared pointer keeps the connection valid while a handler drops it.
    void messageReceived(LinkChannel *channel, const QByteArray &bytes)
    {
        const auto connection = connectionOf(channel);
        if (!connection)
            return;
        const auto message = LinkMessage::fromBytes(bytes);
        if (connection->isAuthenticated()) {
            if (message)
                route(*connection, *message);
            return;
        }
        // Before a device has proven who it is, only the next step of its exchange is heard.
        if (!message) {
            fail(*connection, "unreadable handshake");
            return;
        }
        if (route(*connection, *message))
            return;
        // The other side can finish pairing first and send its "info" while this side still stores
        // the secret. Such messages wait here for becomeAuthenticated; eight fit, and the ninth
        // finds size 8 and ends the channel.
        if (connection->stage() == Stage::pairStoring && connection->early.size() < maxEarlyMessages) {
            connection->early.append(*message);
            return;
        }
        fail(*connection, "unexpected handshake step");
    }

    // Every message the link hears: its kind, the stage its channel must be in (for the first
    // step of a handshake, on a channel the other side opened) and its handler. A message that
    // finds no row is ignored once the channel's device is proven, and ends the channel before.
    struct Route
    {
        const char *kind;
        Stage stage;
        bool openedByOtherSide;
        void (Private::*handle)(Connection &, const LinkMessage &);
    };

    // Hands `message` to its handler when its channel is where the message belongs.
    bool route(Connection &connection, const LinkMessage &message)
    {
        static const Route routes[] = {
            {"pair", Stage::opened, true, &Private::answerPair},
            {"hello", Stage::opened, true, &Private::answerHello},
            {"pair-reply", Stage::pairSent, false, &Private::pairReply},
            {"pair-confirm", Stage::pairAwaitConfirm, false, &Private::pairConfirm},
            {"pair-done", Stage::pairAwaitDone, false, &Private::pairDone},
            {"hello-reply", Stage::helloSent, false, &Private::helloReply},
            {"hello-confirm", Stage::helloAwaitConfirm, false, &Private::helloConfirm},
            {"info", Stage::authenticated, false, &Private::deviceInfo},
            {"batch", Stage::authenticated, false, &Private::batch},
        };
        // Handshake handlers move the stage on or end the channel, so each step is accepted once:
        // a second "hello" finds the stage at helloAwaitConfirm and matches no row. A "hello" on a
        // channel this side dialed fails the handle test.
        for (const Route &row : routes) {
            if (connection.stage() == row.stage && message.t == QLatin1String(row.kind)
                && (!row.openedByOtherSide || connection.handle.isEmpty())) {
                (this->*row.handle)(connection, message);
                // Says that a handler ran, not that it succeeded; the connection may have been
                // dropped by now.
                return true;
            }
        }
        return false;
    }

    void becomeAuthenticated(Connection &connection, const QString &id)
    {
        // The one place a channel's device counts as proven, reached only once a handshake has
        // checked its proof: the handshake's own state is done with.
        connection.authenticate(id);
        pairings.end(*connection.channel);
        greeting.end(*connection.channel);
        connection.channel->setAuthenticated();
        if (!connection.handle.isEmpty())
            dialing.remove(connection.handle);
        // The new channel is entered before the old one is dropped, so dropConnection sees that
        // the old one is no longer the device's channel and keeps the device connected.
        const auto previous = authenticated.value(id);
        authenticated.insert(id, connectionOf(connection.channel));
        // The newest proven channel wins; an older one to the same device is likely dead.
        if (previous && previous.get() != &connection) {
            previous->supersede();
            dropConnection(previous->channel);
        }
        discovery.provenAt(id, connection.handle);
        emit q->connectedChanged();
        emit q->discoveredChanged();
        refreshNearby();
        LinkMessage info;
        info.t = QStringLiteral("info");
        info.name = name;
        info.kind = kind;
        send(connection, info);
        // The signals above and each replayed message can lead to the channel being dropped, so it
        // is looked up afresh before every early message.
        const QPointer<LinkChannel> guard(connection.channel);
        const QList<LinkMessage> early = std::exchange(connection.early, {});
        for (const LinkMessage &message : early) {
            const auto current = guard ? connectionOf(guard.data()) : nullptr;
            if (!current || !current->isAuthenticated())
                break;
            route(*current, message);
        }
    }

    // Ends a pairing and gives its one answer. take() needs the handle and the token of this very
    // attempt, so a late timer from an earlier pairing with the same device finds nothing and
    // changes nothing.
    void finishPairing(const PeerHandle &handle, quint64 token, bool paired)
    {
        const auto pairing = pairings.take(handle, token);
        if (!pairing)
            return;
        // The pairing is already taken out here, so dropConnection finds none for the channel and
        // does not call back. A channel that is proven stays open.
        if (!paired && pairing->channel) {
            const auto connection = connectionOf(pairing->channel);
            if (connection && !connection->isAuthenticated())
                dropConnection(pairing->channel);
        }
        if (pairing->done)
            pairing->done(paired);
    }

    LinkPeerRecord ownRecord() const { return LinkPeerRecord{ownId(), name, kind}; }

    // First of four messages: this side sends "pair", gets "pair-reply", sends "pair-confirm" and
    // gets "pair-done". The answering side stores the secret before it sends "pair-done", and this
    // side stores it after. Here as in the other steps, the stage moves on before the message goes
    // out, so that a quick answer finds the right one.
    void startPairing(Connection &connection, const LinkPairing::Pairing &pairing)
    {
        const LinkMessage message = pairings.request(*connection.channel, pairing, ownRecord());
        connection.advance(Stage::pairSent);
        send(connection, message);
    }

    // The answering side's first step; a failure text from the pairing ends the channel before any
    // reply goes out.
    void answerPair(Connection &connection, const LinkMessage &message)
    {
        const LinkPairing::Step step = pairings.answer(*connection.channel, message, ownRecord());
        if (step.failure)
            return fail(connection, step.failure);
        connection.advance(Stage::pairAwaitConfirm);
        send(connection, step.reply);
    }

    void pairReply(Connection &connection, const LinkMessage &message)
    {
        const LinkPairing::Step step = pairings.confirm(*connection.channel, pairings.ofChannel(connection.channel), message);
        if (step.failure)
            return fail(connection, step.failure);
        connection.advance(Stage::pairAwaitDone);
        send(connection, step.reply);
    }

    // Checks the asking side's proof of the code, then stores the secret before trusting the
    // device. The channel counts as unproven until the store answers, so messages arriving
    // meanwhile go the way of the early ones.
    void pairConfirm(Connection &connection, const LinkMessage &message)
    {
        if (!pairings.confirmed(*connection.channel, message))
            return fail(connection, "the pairing code did not match");
        connection.advance(Stage::pairStoring);
        // The code's confirmation is the other side's proof: its next messages may be data.
        connection.channel->setAuthenticated();
        // Secret and claims are copied now, because the handshake's state may be gone when the
        // store answers.
        const StoredSecret stored{pairings.secretOf(*connection.channel), connection.channel->peerCertificateDigest()};
        const LinkPeerRecord claimed = pairings.claimedRecord(*connection.channel);
        // Name and kind come from the other side, so both are cut to size; a missing kind counts
        // as "mac".
        const Peer peer{claimed.id, cutName(claimed.name), claimed.kind.isEmpty() ? QStringLiteral("mac") : claimed.kind.left(32),
                        stored.secret};
        const QPointer<LinkChannel> guard(connection.channel);
        const quint64 expected = generation;
        trusted.storeSecret(peer.id, stored, [this, guard, expected, peer, stored](bool ok) {
            if (generation != expected || !guard)
                return;
            const auto connection = connectionOf(guard.data());
            if (!connection)
                return;
            // Sent whether or not storing worked, so that the other side learns of a failure. On
            // success it must go before becomeAuthenticated, which sends "info": the other side
            // still waits for "pair-done" and would end the channel over anything else.
            LinkMessage done;
            done.t = QStringLiteral("pair-done");
            done.ok = ok;
            send(*connection, done);
            if (!ok) {
                qCWarning(lcDeviceLink) << "direct: the pair secret could not be stored; the device is not trusted";
                return fail(*connection, "the pair secret could not be stored");
            }
            trust(peer);
            trusted.setSecret(peer.id, stored);
            qCInfo(lcDeviceLink).noquote() << "direct: paired with" << escapedForLog(peer.name);
            becomeAuthenticated(*connection, peer.id);
        });
    }

    // The asking side's last step. A "pair-done" without `ok` counts as a refusal, just like a
    // false one. The peer is built from the device that pair() was given, not from what the
    // message says.
    void pairDone(Connection &connection, const LinkMessage &message)
    {
        const LinkPairing::Pairing *pairing = pairings.ofChannel(connection.channel);
        if (!pairing || !message.ok || !*message.ok)
            return fail(connection, "the other device did not keep the pairing");
        connection.advance(Stage::pairStoring);
        // The code's confirmation is the other side's proof: its next messages may be data.
        connection.channel->setAuthenticated();
        const StoredSecret stored{pairings.secretOf(*connection.channel), connection.channel->peerCertificateDigest()};
        const Peer peer{pairing->device.id, pairing->device.name, pairing->device.kind, stored.secret};
        // Handle and token are copied because the pairing may have ended when the store answers.
        const PeerHandle handle = pairing->device.peer;
        const quint64 token = pairing->token;
        const QPointer<LinkChannel> guard(connection.channel);
        const quint64 expected = generation;
        trusted.storeSecret(peer.id, stored, [this, guard, expected, peer, stored, handle, token](bool ok) {
            if (generation != expected)
                return;
            const auto connection = guard ? connectionOf(guard.data()) : nullptr;
            // If the pairing timed out or was replaced during the storing, the device is not
            // trusted after all.
            if (!connection || !pairings.isAsked(handle, token))
                return;
            if (!ok) {
                qCWarning(lcDeviceLink) << "direct: the pair secret could not be stored; the device is not trusted";
                // Also drops the channel, which is still unproven here.
                return finishPairing(handle, token, false);
            }
            trust(peer);
            trusted.setSecret(peer.id, stored);
            qCInfo(lcDeviceLink).noquote() << "direct: paired with" << escapedForLog(peer.name);
            becomeAuthenticated(*connection, peer.id);
            // Reported after becomeAuthenticated, so that the caller's `done` can find the device
            // connected.
            finishPairing(handle, token, true);
        });
    }

    // Starts the exchange between devices that already share a secret: "hello" out, "hello-reply"
    // back, "hello-confirm" out. Each side is checked through the other's proof before its channel
    // counts as proven.
    void startHello(Connection &connection, const QString &id)
    {
        const LinkMessage hello = greeting.hello(*connection.channel, id, ownId());
        connection.advance(Stage::helloSent);
        send(connection, hello);
    }

    void answerHello(Connection &connection, const LinkMessage &message)
    {
        const LinkGreeting::Step step = greeting.answer(*connection.channel, message, ownId());
        if (step.failure)
            return fail(connection, step.failure);
        connection.advance(Stage::helloAwaitConfirm);
        send(connection, step.reply);
    }

    void helloReply(Connection &connection, const LinkMessage &message)
    {
        const LinkGreeting::Step step = greeting.confirm(*connection.channel, message, ownId());
        if (step.failure)
            return fail(connection, step.failure);
        // Has to go out before becomeAuthenticated sends "info", since the other side accepts
        // nothing but "hello-confirm" at this point.
        send(connection, step.reply);
        // Read before becomeAuthenticated, which ends the greeting that knows the claimed id. The
        // certificate is pinned only now that the proof has been checked, so an unproven channel
        // cannot leave its own behind.
        const QString id = greeting.claimedId(*connection.channel);
        trusted.pinIfNew(id, connection.channel->peerCertificateDigest());
        becomeAuthenticated(connection, id);
    }

    // The answering side's end of the hello: once the proof holds, it pins and authenticates just
    // as helloReply does.
    void helloConfirm(Connection &connection, const LinkMessage &message)
    {
        if (!greeting.confirmed(*connection.channel, message))
            return fail(connection, "wrong hello proof");
        const QString id = greeting.claimedId(*connection.channel);
        trusted.pinIfNew(id, connection.channel->peerCertificateDigest());
        becomeAuthenticated(connection, id);
    }

    // A proven device's new name or kind.
    void deviceInfo(Connection &connection, const LinkMessage &message)
    {
        Q_ASSERT(connection.isAuthenticated());
        // Null when the device is no longer trusted; its message must not bring it back into the
        // list.
        const Peer *peer = trusted.find(connection.peerId());
        if (!peer)
            return;
        // Changed as a copy and stored whole, so a field the message leaves out keeps its value.
        // trustedChanged is emitted even if nothing differs.
        Peer copy = *peer;
        if (message.name)
            copy.name = cutName(*message.name);
        if (message.kind)
            copy.kind = message.kind->left(32);
        trust(copy);
    }

    void batch(Connection &connection, const LinkMessage &message)
    {
        Q_ASSERT(connection.isAuthenticated());
        if (message.batch)
            inbox.batchAnnounced(connection.peerId(), message);
    }

    ResourceSink gate(LinkChannel *channel, const QString &resourceName, qint64 size)
    {
        const auto connection = connectionOf(channel);
        // Nothing is written for a device that has not proven who it is.
        if (!connection || !connection->isAuthenticated())
            return {};
        LinkInbox::Arrival where;
        ResourceSink sink = inbox.gate(connection->peerId(), resourceName, size, &where);
        // Noted only when a file is really being written, so that dropConnection can tell the
        // inbox which arrivals were cut off.
        if (sink.file)
            connection->receiving.insert(where);
        return sink;
    }

    // Finds the arrival a resource belongs to and takes it off the connection's list, since it has
    // now ended: a later drop must not report it as lost too. Gives nothing for a dropped channel
    // or a name that stands for no arrival.
    std::optional<LinkInbox::Arrival> arrivingFor(LinkChannel *channel, const QString &resourceName)
    {
        const auto connection = connectionOf(channel);
        if (!connection)
            return std::nullopt;
        const auto where = LinkInbox::arrivalOf(connection->peerId(), resourceName);
        if (where)
            connection->receiving.remove(*where);
        return where;
    }

    void resourceReceived(LinkChannel *channel, const QString &resourceName, const QString &path)
    {
        if (const auto where = arrivingFor(channel, resourceName))
            inbox.received(*where, path);
    }

    void resourceFailed(LinkChannel *channel, const QString &resourceName, const QString &error)
    {
        if (const auto where = arrivingFor(channel, resourceName))
            inbox.failed(*where, error);
    }

    bool isTrusted(const QString &id) const override { return trusted.find(id); }

    // In sight but not yet connected: the same condition that keeps the retry in
    // inviteTrustedPeers going.
    bool isComing(const QString &id) const override
    {
        return !authenticated.contains(id) && discovery.isDiscovered(id);
    }

    void invite() override { inviteTrustedPeers(); }

    std::shared_ptr<Connection> connectionTo(const QString &id) const override
    {
        return running ? authenticated.value(id) : nullptr;
    }

    // The sender may still hold a connection that has been dropped, so the map decides and not the
    // object.
    bool isOpen(const Connection &connection) const override { return connectionOf(connection.channel) != nullptr; }

    void sendMessage(Connection &connection, const LinkMessage &message) override { send(connection, message); }

    void resourceFinished(LinkChannel *channel, quint64 token, const QString &error)
    {
        const auto connection = connectionOf(channel);
        if (!connection)
            return;
        // Taken out before the call, so the callback runs once and a later drop does not fail the
        // same send again.
        const auto callback = connection->sends.take(token);
        if (callback)
            callback(error);
    }
};

// ---------------------------------------------------------------------------------------------

DirectLink::DirectLink(LinkTransport &transport, LinkSecrets &secrets, LinkClock *clock, QObject *parent)
    : QObject(parent)
    , d(std::make_unique<Private>(this, transport, secrets, clock ? *clock : LinkClock::system()))
{
    // Connected once for the link's whole life and not at each start, which is why peerFound,
    // channelOpened and incomingChannel test `running` themselves.
    connect(&transport, &LinkTransport::peerFound, this,
            [this](const PeerHandle &peer, const QString &name, const QMap<QString, QString> &info) {
                d->peerFound(peer, name, info);
            });
    connect(&transport, &LinkTransport::peerLost, this, [this](const PeerHandle &peer) { d->peerLost(peer); });
    connect(&transport, &LinkTransport::channelOpened, this,
            [this](const PeerHandle &peer, LinkChannel *channel) { d->channelOpened(peer, channel); });
    connect(&transport, &LinkTransport::connectFailed, this,
            [this](const PeerHandle &peer, const QString &) { d->connectFailed(peer); });
    connect(&transport, &LinkTransport::incomingChannel, this, [this](LinkChannel *channel) { d->incomingChannel(channel); });
}

DirectLink::~DirectLink()
{
    stop();
    // stop() returns early on a link that is not running, so the count is raised here too: timers
    // and secret callbacks still waiting then see a change.
    ++d->generation;
    while (!d->connections.empty())
        d->dropConnection(d->connections.begin()->first);
    // A zip still running would report into a link that is gone.
    const auto zips = findChildren<QProcess *>();
    for (QProcess *zip : zips) {
        zip->disconnect(this);
        delete zip;
    }
}

// Begins a new run, ending one under way first. The state store is kept when the path is the same;
// another path brings its own state, and with it perhaps another id.
void DirectLink::start(const QString &stateFile, const QString &inboxFolder, const QString &name, const QString &kind)
{
    if (!d->store || d->store->path() != stateFile)
        d->store = std::make_unique<JSONStore<DirectLinkState>>(stateFile, DirectLinkState::fresh(), 0);
    stop();
    // Raised even when stop() had nothing to do, so callbacks set up before this start do not
    // reach into the new run.
    ++d->generation;
    d->inbox.setFolder(inboxFolder);
    d->name = cutName(name);
    d->kind = kind.isEmpty() ? QStringLiteral("mac") : kind;

    const DirectLinkState state = d->store->value();
    d->trusted.load(*d->store);
    d->inbox.sweep();

    d->transport.start(LinkAdvertisement{d->name.isEmpty() ? QStringLiteral("Pondry") : d->name, state.me, d->kind});
    d->running = true;
    emit trustedChanged();
    emit runningChanged();
    // A retry from the last run is skipped by after() without clearing this flag; left true, it
    // would keep this run from setting any retry.
    d->retryPending = false;
    // Reaches just the devices whose secret is ready; readSecrets invites again when the others
    // have been read.
    d->inviteTrustedPeers();
    d->readSecrets();
}

// The order matters: with `running` false, the inviteTrustedPeers calls inside dropConnection
// return at once, and no device is dialed while the link is being taken down.
void DirectLink::stop()
{
    if (!d->running)
        return;
    ++d->generation;
    d->running = false;
    d->transport.stop();
    // Starts from the beginning each time, because dropping one channel erases its entry and its
    // callbacks may remove others, which would leave a loop iterator pointing at nothing.
    while (!d->connections.empty())
        d->dropConnection(d->connections.begin()->first);
    const bool hadNearby = d->discovery.clear();
    d->dialing.clear();
    d->authenticated.clear();
    // What is left are pairings that had no channel to be dropped with. Their callbacks run at the
    // very end, when all state is cleared, so one of them may start the link again.
    const auto pendings = d->pairings.takeAll();
    if (hadNearby)
        emit nearbyChanged();
    emit connectedChanged();
    emit discoveredChanged();
    emit runningChanged();
    for (const auto &pairing : pendings) {
        if (pairing.done)
            pairing.done(false);
    }
}

bool DirectLink::isRunning() const
{
    return d->running;
}

QString DirectLink::ownId() const
{
    return d->ownId();
}

QList<DirectLink::Peer> DirectLink::trusted() const
{
    return d->trusted.list();
}

QList<DirectLink::Nearby> DirectLink::nearby() const
{
    return d->discovery.nearby();
}

QSet<QString> DirectLink::connected() const
{
    QSet<QString> ids;
    for (auto it = d->authenticated.constBegin(); it != d->authenticated.constEnd(); ++it)
        ids.insert(it.key());
    return ids;
}

bool DirectLink::isDiscovered(const QString &id) const
{
    return d->discovery.isDiscovered(id);
}

// Lists every trusted device, with its last field true when it has a proven channel or is in
// sight, so a send can also be aimed at a device that has yet to connect.
QList<SendTarget> DirectLink::sendTargets() const
{
    QList<SendTarget> targets;
    for (const Peer &peer : d->trusted.list())
        targets.append(SendTarget{peer.id, peer.name, peer.kind,
                                  d->authenticated.contains(peer.id) || d->discovery.isDiscovered(peer.id)});
    return targets;
}

std::optional<DirectLink::PairCode> DirectLink::pairCode() const
{
    return d->pairings.code();
}

void DirectLink::setPairCode(std::optional<PairCode> code)
{
    d->pairings.setCode(std::move(code));
    emit pairCodeChanged();
}

// Asks a nearby device to pair with `code`. `done` gets one answer: false at once if the link is
// stopped, otherwise whatever finishPairing is first told by the exchange, a failed dial, a lost
// channel, the time-out or stop().
void DirectLink::pair(const Nearby &device, const QString &code, std::function<void(bool paired)> done)
{
    if (!d->running) {
        if (done)
            done(false);
        return;
    }
    // A second pairing with the same device ends the first, which still gets its one answer.
    if (const auto *earlier = d->pairings.find(device.peer))
        d->finishPairing(device.peer, earlier->token, false);
    // Registered before the dial, so that channelOpened finds a pairing waiting under the handle.
    // The token tells this attempt from others with the same device, and makes the timer below do
    // nothing once the pairing has ended.
    const quint64 token = d->pairings.ask(device, code, std::move(done));
    d->transport.connectTo(device.peer);
    const PeerHandle handle = device.peer;
    d->after(pairingTimeout, [this, handle, token] { d->finishPairing(handle, token, false); });
}

// Trust goes before the channel is dropped: dropConnection invites the trusted devices again, and
// this one must no longer be among them.
void DirectLink::forget(const QString &id)
{
    const bool wasTrusted = d->trusted.forget(id);
    if (const auto connection = d->authenticated.value(id))
        d->dropConnection(connection->channel);
    if (wasTrusted)
        emit trustedChanged();
}

void DirectLink::send(const QStringList &paths, const QString &title, const QString &to, int patience,
                      std::function<void(double fraction)> progress,
                      std::function<void(std::optional<QString> error)> done)
{
    d->sender.send(BatchSender::Job{paths, title, to, patience, std::move(progress), std::move(done)});
}

void DirectLink::setReceiveHandler(ReceiveHandler handler)
{
    d->inbox.setHandler(std::move(handler));
}

void DirectLink::setReceiveLimits(const ReceiveLimits &limits)
{
    d->inbox.setLimits(limits);
}

void DirectLink::setAcceptFiles(std::function<bool()> accept)
{
    d->inbox.setAcceptFiles(std::move(accept));
}

// Shortens a name to at most 60 visible characters and 63 bytes of UTF-8, cutting between grapheme
// clusters so that no accent or joined emoji is torn apart. Sixty letters of two bytes each make
// 120 bytes, so clusters are dropped until 31 remain, which is 62 bytes. An empty name, or a
// single cluster over 63 bytes, gives an empty string.
QString DirectLink::cutName(const QString &name)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, name);
    QList<qsizetype> ends;
    // toNextBoundary returns -1 past the end, which stops the loop for names shorter than the
    // limit.
    for (qsizetype end = finder.toNextBoundary(); end > 0 && ends.size() < maxNameCharacters; end = finder.toNextBoundary())
        ends.append(end);
    QString cut = name.left(ends.isEmpty() ? 0 : ends.last());
    while (cut.toUtf8().size() > maxNameBytes && !ends.isEmpty()) {
        ends.removeLast();
        cut = name.left(ends.isEmpty() ? 0 : ends.last());
    }
    return cut;
}

} // namespace pondry
