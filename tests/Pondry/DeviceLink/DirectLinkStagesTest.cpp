#include "LinkFixture.h"

using namespace pondry;
using namespace pondry::test;

namespace {

// How far a channel between the link under test and a raw peer has come when the raw peer
// speaks out of turn.
enum class Stage {
    opened,            // the raw peer opened a channel and said nothing yet
    pairAwaitConfirm,  // the raw peer asked to pair and was answered
    pairStoring,       // the raw peer confirmed the code; the link's keyring is slow
    helloAwaitConfirm, // the raw peer said hello and was answered
    pairSent,          // the link asked the raw peer to pair
    pairAwaitDone,     // the raw peer answered the link's pairing and was confirmed
    helloSent,         // the link said hello to the raw peer
    authenticated,     // the raw peer paired: it speaks for itself
};

const char *nameOf(Stage stage)
{
    const char *names[] = {"opened",   "pairAwaitConfirm", "pairStoring", "helloAwaitConfirm",
                           "pairSent", "pairAwaitDone",    "helloSent",   "authenticated"};
    return names[int(stage)];
}

const QString code = QStringLiteral("123456");

// Each message kind the link knows, and one it does not, with values of the right shape.
QList<LinkMessage> everyKind(const ManualLinkClock &clock)
{
    const QString junk = LinkMessage::text(QByteArray(32, '\7'));
    QList<LinkMessage> kinds;
    const auto add = [&](const char *t, auto fill) {
        LinkMessage message;
        message.t = QString::fromLatin1(t);
        fill(message);
        kinds.append(message);
    };
    add("info", [](LinkMessage &m) { m.name = QStringLiteral("Renamed"); });
    add("batch", [](LinkMessage &m) {
        m.batch = QStringLiteral("0000000A");
        m.count = 0;
        m.title = QStringLiteral("Out of turn");
    });
    add("pair", [&](LinkMessage &m) {
        m.id = idRaw;
        m.peer = LinkPeerRecord{idRaw, QStringLiteral("Renamed"), QStringLiteral("mac")};
        m.sid = LinkMessage::text(QByteArray(16, '\1'));
        m.share = junk;
    });
    add("pair-reply", [&](LinkMessage &m) {
        m.id = idRaw;
        m.peer = LinkPeerRecord{idRaw, QStringLiteral("Renamed"), QStringLiteral("mac")};
        m.share = junk;
        m.confirm = junk;
    });
    add("pair-confirm", [&](LinkMessage &m) { m.confirm = junk; });
    add("pair-done", [](LinkMessage &m) { m.ok = true; });
    add("hello", [&](LinkMessage &m) {
        m.id = idRaw;
        m.ts = double(clock.now().toMSecsSinceEpoch()) / 1000.0;
        m.nonce = junk;
    });
    add("hello-reply", [&](LinkMessage &m) {
        m.id = idRaw;
        m.nonce = junk;
        m.proof = junk;
    });
    add("hello-confirm", [&](LinkMessage &m) { m.proof = junk; });
    add("no-such-kind", [](LinkMessage &) {});
    return kinds;
}

// One link and a raw peer, brought to a stage.
struct Scene
{
    MemoryLinkBus bus;
    ManualLinkClock clock;
    Device a{bus, clock, "cert-a", idA};
    RawPeer raw{bus, "cert-raw"};
    int delivered = 0;
    QByteArray replyShare; // the link's share in its "pair-reply"

    // The raw peer advertises itself from the start; the clock stands still unless a stage
    // needs the link to call on it.
    Scene()
    {
        a.link.setReceiveHandler([this](const auto &, const auto &, const auto &) { ++delivered; });
        raw.advertise(idRaw);
    }

    QString rawName() const
    {
        for (const auto &peer : a.link.trusted()) {
            if (peer.id == idRaw)
                return peer.name;
        }
        return {};
    }

    // a trusts the raw peer (paired over a channel the raw peer opened, then closed again).
    bool trustRaw()
    {
        a.link.setPairCode(DirectLink::PairCode{code, clock.now().addSecs(600)});
        if (!raw.pair(a, code))
            return false;
        raw.channel->close();
        raw.channel = nullptr;
        return waitFor([&] { return !a.link.connected().contains(idRaw); });
    }

    // The raw peer's confirmation of the code, while a's keyring holds on to the new secret.
    bool confirmPair(const CPace &cpace)
    {
        const auto isk = cpace.finish(replyShare);
        if (!isk)
            return false;
        a.secrets.hold = true;
        LinkMessage confirm;
        confirm.t = QStringLiteral("pair-confirm");
        confirm.confirm = LinkMessage::text(
            QMessageAuthenticationCode::hash("Pondry pairing: initiator confirms", *isk, QCryptographicHash::Sha256));
        raw.send(confirm);
        settle();
        return !raw.closed;
    }

    bool sendPair(const CPace &cpace, const QByteArray &sid)
    {
        LinkMessage pair;
        pair.t = QStringLiteral("pair");
        pair.id = idRaw;
        pair.peer = LinkPeerRecord{idRaw, QStringLiteral("Raw"), QStringLiteral("mac")};
        pair.sid = LinkMessage::text(sid);
        pair.share = LinkMessage::text(cpace.message());
        raw.send(pair);
        const auto reply = raw.next(QStringLiteral("pair-reply"));
        replyShare = reply ? LinkMessage::bytesOf(reply->share).value_or(QByteArray()) : QByteArray();
        return reply.has_value();
    }

    ::testing::AssertionResult reach(Stage stage)
    {
        a.start(QStringLiteral("Alpha"));
        const auto fail = [](const char *why) { return ::testing::AssertionFailure() << why; };
        switch (stage) {
        case Stage::opened:
            if (!trustRaw() || !raw.open(a))
                return fail("no channel");
            break;
        case Stage::pairAwaitConfirm:
        case Stage::pairStoring: {
            if (!trustRaw())
                return fail("no trust");
            a.link.setPairCode(DirectLink::PairCode{code, clock.now().addSecs(600)});
            if (!raw.open(a))
                return fail("no channel");
            const QByteArray sid(16, '\x5a');
            CPace cpace(CPace::Role::initiator, code.toUtf8(),
                        CPace::prefixFreeCat({raw.channel->localCertificateDigest(), raw.channel->peerCertificateDigest()}),
                        sid, idRaw.toUtf8());
            if (!sendPair(cpace, sid))
                return fail("no pair-reply");
            if (stage == Stage::pairStoring && !confirmPair(cpace))
                return fail("no pairing to store");
            break;
        }
        case Stage::helloAwaitConfirm: {
            if (!trustRaw() || !raw.open(a))
                return fail("no channel");
            raw.send(everyKind(clock).at(6));
            if (!raw.next(QStringLiteral("hello-reply")))
                return fail("no hello-reply");
            break;
        }
        case Stage::pairSent:
        case Stage::pairAwaitDone: {
            if (!waitFor([&] { return a.nearby(idRaw).has_value(); }))
                return fail("never nearby");
            a.link.pair(*a.nearby(idRaw), code, [](bool) {});
            const auto pair = raw.next(QStringLiteral("pair"));
            if (!pair)
                return fail("no pair");
            if (stage == Stage::pairSent)
                break;
            CPace cpace(CPace::Role::responder, code.toUtf8(),
                        CPace::prefixFreeCat({raw.channel->peerCertificateDigest(), raw.channel->localCertificateDigest()}),
                        LinkMessage::bytesOf(pair->sid).value_or(QByteArray()), idRaw.toUtf8());
            const auto isk = cpace.finish(LinkMessage::bytesOf(pair->share).value_or(QByteArray()));
            if (!isk)
                return fail("no key");
            LinkMessage reply;
            reply.t = QStringLiteral("pair-reply");
            reply.id = idRaw;
            reply.peer = LinkPeerRecord{idRaw, QStringLiteral("Raw"), QStringLiteral("mac")};
            reply.share = LinkMessage::text(cpace.message());
            reply.confirm = LinkMessage::text(
                QMessageAuthenticationCode::hash("Pondry pairing: responder confirms", *isk, QCryptographicHash::Sha256));
            raw.send(reply);
            if (!raw.next(QStringLiteral("pair-confirm")))
                return fail("no pair-confirm");
            break;
        }
        case Stage::helloSent:
            if (!trustRaw())
                return fail("no trust");
            // The link calls on the device it trusts again once its retry comes.
            for (int i = 0; i < 40 && !raw.channel; ++i) {
                clock.advance(500ms);
                settle();
            }
            if (!raw.channel || !raw.next(QStringLiteral("hello")))
                return fail("no hello");
            break;
        case Stage::authenticated:
            a.link.setPairCode(DirectLink::PairCode{code, clock.now().addSecs(600)});
            if (!raw.pair(a, code) || !waitFor([&] { return a.link.connected().contains(idRaw); }))
                return fail("not paired");
            break;
        }
        return ::testing::AssertionSuccess();
    }
};

// Every message kind in every stage of a channel: what needs the other side to be proven (a
// device's new name, a batch) is heard only once it is, and a step out of turn ends the
// channel before it has proven anything.
TEST(DirectLinkStagesTest, NoMessageSpeaksForADeviceBeforeItHasProvenItself)
{
    const Stage stages[] = {Stage::opened,   Stage::pairAwaitConfirm, Stage::pairStoring, Stage::helloAwaitConfirm,
                            Stage::pairSent, Stage::pairAwaitDone,    Stage::helloSent,   Stage::authenticated};
    for (const Stage stage : stages) {
        const qsizetype kinds = everyKind(ManualLinkClock()).size();
        for (qsizetype k = 0; k < kinds; ++k) {
            Scene scene;
            const LinkMessage message = everyKind(scene.clock).at(k);
            SCOPED_TRACE(std::string(nameOf(stage)) + " / " + message.t.toStdString());
            ASSERT_TRUE(scene.reach(stage));
            const QString nameBefore = scene.rawName();
            scene.raw.send(message);
            settle();

            if (stage == Stage::authenticated) {
                // The control: a proven device renames itself and announces batches; the steps
                // of a handshake are ignored and the channel stays.
                if (message.t == "info")
                    EXPECT_TRUE(waitFor([&] { return scene.rawName() == "Renamed"; }));
                else
                    EXPECT_EQ(scene.rawName(), nameBefore);
                EXPECT_EQ(scene.delivered, message.t == "batch" ? 1 : 0);
                EXPECT_FALSE(scene.raw.closed);
                continue;
            }
            EXPECT_EQ(scene.delivered, 0);
            // The one out-of-turn case that is a proof: the raw peer's reply confirmed the code
            // already, and "pair-done" only says it kept the pairing.
            const bool proves = stage == Stage::pairAwaitDone && message.t == "pair-done";
            // A trusted device's hello on a fresh channel is the start of its greeting.
            const bool greets = stage == Stage::opened && message.t == "hello";
            // Held back until the pairing is stored.
            const bool early = stage == Stage::pairStoring;
            EXPECT_EQ(scene.rawName(), proves ? QStringLiteral("Raw") : nameBefore);
            EXPECT_EQ(scene.a.link.connected().contains(idRaw), proves);
            EXPECT_EQ(scene.raw.closed, !proves && !greets && !early);
            if (!early)
                continue;
            // Once the secret is stored the channel is proven, and what was held back is
            // heard as a proven device's message: a new name, a batch; steps of a handshake
            // are ignored as they would be then.
            scene.a.secrets.hold = false;
            scene.a.secrets.release();
            EXPECT_TRUE(waitFor([&] { return scene.a.link.connected().contains(idRaw); })) << "never proven";
            settle();
            EXPECT_EQ(scene.rawName().toStdString(), message.t == "info" ? "Renamed" : "Raw");
            EXPECT_EQ(scene.delivered, message.t == "batch" ? 1 : 0);
            EXPECT_FALSE(scene.raw.closed);
        }
    }
}

} // namespace
