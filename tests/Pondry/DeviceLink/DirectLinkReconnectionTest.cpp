/*
 * Checks how devices that are already paired find each other again, and who is kept out. A device
 * that sees a trusted id opens a channel and sends "hello"; "hello-reply" and "hello-confirm"
 * follow, and then both sides count as connected. Time passes only as the tests advance the shared
 * clock, and settle() or waitFor() lets the resulting work run. The tests count offered channels
 * to check the pace of the calls, and use raw peers to send forged, stale or replayed steps.
 */
#include "LinkFixture.h"

using namespace pondry;
using namespace pondry::test;

namespace {

const QString idE = QStringLiteral("E0000000-0000-4000-8000-000000000005");

class ReconnectionTest : public LinkTest
{
protected:
    // A device that trusts the raw peer, and the raw peer advertising itself with `rawKind`;
    // the pairing's own channel is closed again.
    void trustRaw(Device &device, RawPeer &raw, const QString &rawKind)
    {
        raw.advertise(idRaw, "Raw", rawKind);
        device.link.setPairCode(DirectLink::PairCode{"123456", in(600s)});
        ASSERT_TRUE(raw.pair(device, "123456"));
        ASSERT_TRUE(waitFor([&] { return device.link.connected().contains(idRaw); }));
        // The tests count channels that are offered for reconnecting, so the one used for pairing
        // has to be gone, and the device has to have noticed that, before they start.
        raw.channel->close();
        ASSERT_TRUE(waitFor([&] { return !device.link.connected().contains(idRaw); }));
    }

    // How many channels the raw peer is offered while the clock moves on by `span`.
    int helloChannelsWithin(RawPeer &raw, std::chrono::milliseconds span)
    {
        const int before = raw.channelsSeen;
        // The clock moves in half-second steps with the pending work run after each. One large
        // jump could pass several due times at once and hide how many calls belong in the span.
        for (auto t = 0ms; t < span; t += 500ms) {
            clock.advance(500ms);
            settle();
        }
        return raw.channelsSeen - before;
    }
};

TEST_F(ReconnectionTest, PairedDevicesReconnectByThemselvesAfterARestart)
{
    Device a{bus, clock, "cert-a", idA};
    Device b{bus, clock, "cert-b", idB};
    a.start("Alpha");
    b.start("Bravo");
    ASSERT_EQ(pair(a, b), true);
    a.link.stop();
    b.link.stop();
    EXPECT_TRUE(a.link.connected().isEmpty());

    // No code is set and pair() is not called again, so the connection can come only from the
    // trust that was stored before the stop.
    b.start("Bravo");
    a.start("Alpha");
    EXPECT_TRUE(waitFor([&] { return a.link.connected().contains(idB) && b.link.connected().contains(idA); }));
    EXPECT_TRUE(a.link.sendTargets().first().nearby);
}

TEST_F(ReconnectionTest, NoHelloGoesOutOrIsAnsweredBeforeTheSecretsAreLoaded)
{
    Device a{bus, clock, "cert-a", idA};
    Device b{bus, clock, "cert-b", idB};
    a.start("Alpha");
    b.start("Bravo");
    ASSERT_EQ(pair(a, b), true);
    a.link.stop();
    b.link.stop();

    // Holds back a's reading of its secrets, so a runs and is visible while it cannot yet prove
    // who it is.
    a.secrets.hold = true;
    a.start("Alpha");
    b.start("Bravo");
    settle();
    // Longer than the 8 s between hellos, so a retry would have had its turn as well.
    clock.advance(10s);
    settle();
    EXPECT_TRUE(a.link.connected().isEmpty());
    a.secrets.release();
    // Releasing the secrets is enough: a needs no restart to connect.
    EXPECT_TRUE(waitFor([&] { return a.link.connected().contains(idB); }));
}

TEST_F(ReconnectionTest, ExactlyOneSideInvites)
{
    struct Case
    {
        QString ownId;
        QString ownKind;
        QString rawKind;
        bool invites;
    };
    // The kinds are weighed before the ids: as a phone, idE invites a Mac although its id is the
    // higher one, and as a Mac, idA waits for a phone although its id is the lower one. In the
    // last row neither side is a Mac, and the higher id waits again.
    const Case cases[] = {
        {idA, "mac", "mac", true},     // the lower id invites
        {idE, "mac", "mac", false},    // the higher id only answers
        {idE, "iphone", "mac", true},  // a phone invites a Mac
        {idA, "mac", "iphone", false}, // a Mac never invites a phone
        {idE, "ipad", "iphone", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((c.ownId.left(1) + " " + c.ownKind + " / " + c.rawKind).toStdString());
        // Each case gets a new device and a new peer, so no trust or timer carries over from the
        // case before.
        Device device{bus, clock, "cert-x", c.ownId};
        device.start("X", c.ownKind);
        RawPeer raw(bus, "cert-raw");
        trustRaw(device, raw, c.rawKind);
        // Seen again: an inviting side invites at once, and again no more than every 8 s.
        raw.advertise(idRaw, "Raw", c.rawKind);
        // One comparison serves both kinds of case: an inviting side must offer a channel within
        // the second, and an answering side must offer none.
        EXPECT_EQ(helloChannelsWithin(raw, 1s) > 0, c.invites);
        if (c.invites) {
            const auto hello = raw.next("hello");
            ASSERT_TRUE(hello);
            EXPECT_EQ(hello->id, c.ownId);
        }
        // With the second above this makes 8 s, within which no further channel may come. An
        // answering side stays at zero throughout.
        EXPECT_EQ(helloChannelsWithin(raw, 7s), 0);
    }
}

TEST_F(ReconnectionTest, AfterADropTheNextHelloComesTwoSecondsLaterThenEveryEightAtMost)
{
    Device a{bus, clock, "cert-a", idA};
    a.start("Alpha");
    RawPeer raw(bus, "cert-raw");
    raw.advertise(idRaw);
    a.link.setPairCode(DirectLink::PairCode{"123456", in(600s)});
    ASSERT_TRUE(raw.pair(a, "123456"));
    ASSERT_TRUE(waitFor([&] { return a.link.connected().contains(idRaw); }));

    raw.channel->close();
    ASSERT_TRUE(waitFor([&] { return !a.link.connected().contains(idRaw); }));
    QList<qint64> offered; // ms after the drop
    const QDateTime dropped = clock.now();
    int seen = raw.channelsSeen;
    // Sixty steps of half a second make 30 s, enough for the first call and for several that are 8
    // s apart.
    for (int step = 0; step < 60; ++step) {
        clock.advance(500ms);
        settle();
        if (raw.channelsSeen != seen) {
            seen = raw.channelsSeen;
            // The time is read after a step, so it can lie up to half a second behind the moment
            // the call became due.
            offered.append(dropped.msecsTo(clock.now()));
        }
    }
    // At least two calls are needed, or the loop below would have no gap to check.
    ASSERT_GE(offered.size(), 2);
    EXPECT_GE(offered[0], 2000);
    EXPECT_LE(offered[0], 5000);
    // The gap has to be more than 8 s: calls at 2500 and 11000 ms pass, calls at 2500 and 10500 ms
    // do not.
    for (qsizetype i = 1; i < offered.size(); ++i)
        EXPECT_GT(offered[i] - offered[i - 1], 8000);
}

TEST_F(ReconnectionTest, AnImpostorAdvertisingATrustedIdGetsNowhere)
{
    Device a{bus, clock, "cert-a", idA};
    Device b{bus, clock, "cert-b", idB};
    a.start("Alpha");
    b.start("Bravo");
    ASSERT_EQ(pair(a, b), true);
    ASSERT_TRUE(waitFor([&] { return a.link.connected().contains(idB); }));

    // Advertising b's id changes nothing about the connected b.
    RawPeer impostor(bus, "cert-impostor");
    // Same id, name and kind as b, but a different certificate.
    impostor.advertise(idB, "Bravo", "mac");
    settle();
    EXPECT_TRUE(a.link.connected().contains(idB));
    // While b is connected, a has no reason to call the id again, so the impostor is offered
    // nothing.
    EXPECT_EQ(impostor.channelsSeen, 0);

    // With b gone, a says hello to the impostor, which cannot answer it.
    b.link.stop();
    ASSERT_TRUE(waitFor([&] { return !a.link.connected().contains(idB); }));
    // Up to 20 s pass, which covers a wait of 8 s between calls; the loop ends as soon as a offers
    // a channel.
    for (int i = 0; i < 40 && !impostor.channel; ++i) {
        clock.advance(500ms);
        settle();
    }
    ASSERT_TRUE(impostor.channel);
    const auto hello = impostor.next("hello");
    ASSERT_TRUE(hello);
    LinkMessage reply;
    reply.t = "hello-reply";
    reply.id = idB;
    reply.nonce = LinkMessage::text(QByteArray(32, '\7'));
    // The reply has the right form and the right id, but its proof was not computed from the
    // shared secret. a has to close the channel on it.
    reply.proof = LinkMessage::text(QByteArray(32, '\0'));
    impostor.send(reply);
    EXPECT_TRUE(waitFor([&] { return impostor.closed; }));
    EXPECT_FALSE(a.link.connected().contains(idB));

    // Nor can it say hello to a as b: its certificate is not the one a pinned.
    RawPeer caller(bus, "cert-impostor");
    caller.advertise(idB);
    ASSERT_TRUE(caller.open(a));
    LinkMessage asB;
    asB.t = "hello";
    asB.id = idB;
    // The time is current, in seconds, so the hello cannot be refused for being stale.
    asB.ts = double(clock.now().toMSecsSinceEpoch()) / 1000.0;
    asB.nonce = LinkMessage::text(QByteArray(32, '\3'));
    caller.send(asB);
    EXPECT_FALSE(caller.next("hello-reply"));
    EXPECT_FALSE(a.link.connected().contains(idB));
}

// Anyone can advertise a trusted device's id, from anywhere and as often as they like: while
// the device is away, the link still dials that id once at a time, and at once only once in the
// spacing.
TEST_F(ReconnectionTest, ForgedAdvertisementsOfATrustedIdCannotMakeTheLinkDialWithoutEnd)
{
    Device a{bus, clock, "cert-a", idA};
    a.start("Alpha");
    RawPeer raw(bus, "cert-raw");
    trustRaw(a, raw, "mac");
    // The real device leaves, so whatever a dials from here on goes to a forger.
    raw.transport.stop();
    settle();

    // The forgers are kept alive because destroying one would end its channel, and the test needs
    // a call that stays unanswered.
    std::vector<std::unique_ptr<RawPeer>> forgers;
    for (int i = 0; i < 40; ++i) {
        auto forger = std::make_unique<RawPeer>(bus, "cert-forger");
        forger->advertise(idRaw);
        settle();
        // Each keeps the channel it was offered open and silent, then says goodbye.
        forgers.push_back(std::move(forger));
        // Forty forgers at 100 ms each take 4 s, less than the 8 s spacing, so nearly all of them
        // have to be ignored.
        clock.advance(100ms);
        settle();
    }
    int offered = 0;
    for (const auto &forger : forgers)
        offered += forger->channelsSeen;
    // Allows for one call made at once and one that follows it; a link that dialled per
    // advertisement would offer up to forty.
    EXPECT_LE(offered, 2);
    // Ends the forgers' open channels, so that no pending call stands in the way of the real
    // device.
    forgers.clear();
    settle();

    // The device itself, back, is still called on.
    const int before = raw.channelsSeen;
    raw.advertise(idRaw);
    // The helper's own count is not used: `before` was read ahead of the advertisement, so a
    // channel offered at once is included too.
    helloChannelsWithin(raw, 20s);
    EXPECT_GT(raw.channelsSeen, before);
}

TEST_F(ReconnectionTest, ARecordedHelloCannotBeReplayed)
{
    Device a{bus, clock, "cert-a", idA};
    Device b{bus, clock, "cert-b", idB};
    a.start("Alpha");
    b.start("Bravo");
    ASSERT_EQ(pair(a, b), true);
    a.link.stop();
    b.link.stop();

    QList<QByteArray> sentByA;
    // Connected after the pairing, so the recording holds the steps of the reconnection and not
    // those of the pairing.
    QObject::connect(&a.transport, &MemoryLinkTransport::messageCarried, [&](const QByteArray &m) { sentByA.append(m); });
    b.start("Bravo");
    a.start("Alpha");
    ASSERT_TRUE(waitFor([&] { return b.link.connected().contains(idA); }));
    QByteArray hello, confirm;
    for (const QByteArray &m : sentByA) {
        // The message is parsed just to learn its type; the bytes are kept as they were sent,
        // since a replay has to be exact.
        const auto message = LinkMessage::fromBytes(m);
        if (message && message->t == "hello")
            hello = m;
        if (message && message->t == "hello-confirm")
            confirm = m;
    }
    ASSERT_FALSE(hello.isEmpty());
    ASSERT_FALSE(confirm.isEmpty());
    // b has to drop the real a first, or the final check would find that connection still
    // standing.
    a.link.stop();
    ASSERT_TRUE(waitFor([&] { return !b.link.connected().contains(idA); }));

    // Even over a's own certificate, the recorded steps do not answer b's fresh challenge.
    RawPeer replayer(bus, "cert-a");
    replayer.advertise(idA);
    ASSERT_TRUE(replayer.open(b));
    replayer.channel->sendMessage(hello);
    // The clock has not been advanced, so the recorded hello is still fresh and b answers it. A
    // hello alone therefore proves nothing.
    ASSERT_TRUE(replayer.next("hello-reply"));
    // This proof belongs to the nonce b sent in the earlier run, and b has since sent a new one.
    replayer.channel->sendMessage(confirm);
    EXPECT_TRUE(waitFor([&] { return replayer.closed; }));
    EXPECT_FALSE(b.link.connected().contains(idA));
}

TEST_F(ReconnectionTest, AHelloIsFreshForLessThanThreeHundredSeconds)
{
    Device b{bus, clock, "cert-b", idB};
    b.start("Bravo");
    RawPeer raw(bus, "cert-raw");
    raw.advertise(idRaw);
    b.link.setPairCode(DirectLink::PairCode{"123456", in(600s)});
    ASSERT_TRUE(raw.pair(b, "123456"));
    raw.channel->close();
    ASSERT_TRUE(waitFor([&] { return !b.link.connected().contains(idRaw); }));

    const double now = double(clock.now().toMSecsSinceEpoch()) / 1000.0;
    struct Case
    {
        std::optional<double> ts;
        const char *id;
        bool answered;
    };
    // The cases hold plain pointers into this array, so it has to outlive them.
    const QByteArray rawId = idRaw.toLatin1();
    // The limit itself is already too much, in the past and in the future alike: 300 s is refused
    // and 299.9 s is answered. A hello without a time is refused too, and so is a current one from
    // an id that b never paired with.
    const Case cases[] = {{now - 300.0, rawId, false}, {now + 300.0, rawId, false}, {now - 299.9, rawId, true},
                          {std::nullopt, rawId, false}, {now, "F0000000-0000-4000-8000-000000000006", false}};
    for (const Case &c : cases) {
        ASSERT_TRUE(raw.open(b));
        LinkMessage hello;
        hello.t = "hello";
        hello.id = QString::fromLatin1(c.id);
        hello.ts = c.ts;
        hello.nonce = LinkMessage::text(QByteArray(32, '\5'));
        raw.send(hello);
        // On failure this prints the offset from now in seconds, such as -300; a case without a
        // time prints 0.
        EXPECT_EQ(raw.next("hello-reply").has_value(), c.answered) << (c.ts ? *c.ts - now : 0.0);
        // Each case uses a channel of its own, so a refusal in one cannot affect the next.
        raw.channel->close();
    }
}

TEST_F(ReconnectionTest, ForgettingADeviceEndsItsConnectionAndItsReturn)
{
    Device a{bus, clock, "cert-a", idA};
    Device b{bus, clock, "cert-b", idB};
    a.start("Alpha");
    b.start("Bravo");
    ASSERT_EQ(pair(a, b), true);
    // b has to be connected before it forgets a, or there would be no connection to end.
    ASSERT_TRUE(waitFor([&] { return b.link.connected().contains(idA); }));

    b.link.forget(idA);
    // The secret leaves the keyring during the call itself, with no waiting.
    EXPECT_FALSE(b.secrets.items.contains(idA));
    EXPECT_TRUE(waitFor([&] { return !a.link.connected().contains(idB) && !b.link.connected().contains(idA); }));
    // Forty half-second steps make 20 s, more than two hello spacings, so a has had time to call
    // again and still must not get back in.
    for (int i = 0; i < 40; ++i) {
        clock.advance(500ms);
        settle();
    }
    EXPECT_FALSE(a.link.connected().contains(idB));
    EXPECT_FALSE(b.link.connected().contains(idA));
}

} // namespace
