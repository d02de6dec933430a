/*
 * Pairs devices over an in-memory bus with a clock that the tests move by hand. One side shows a
 * code with setPairCode(), the other calls pair() with the record of a nearby device and gets its
 * answer in a callback; success leaves the same secret on both sides, kept in their keyrings, and
 * a connection follows. The tests cover what ends a code's life, what a failure leaves behind, and
 * how a hand-driven RawPeer is refused.
 */
#include "LinkFixture.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

using namespace pondry;
using namespace pondry::test;

namespace {

// Every test here starts with two devices that see each other but are not yet paired.
class PairingTest : public LinkTest
{
protected:
    void SetUp() override
    {
        a.start(QStringLiteral("Alpha"));
        b.start(QStringLiteral("Bravo"));
        // A fatal failure in SetUp keeps the test body from running, so the bodies may dereference
        // a.nearby(idB) without checking it first.
        ASSERT_TRUE(waitFor([&] { return a.nearby(idB) && b.nearby(idA); }));
    }

    Device a{bus, clock, "cert-a", idA};
    Device b{bus, clock, "cert-b", idB};
};

TEST_F(PairingTest, TheShownCodePairsBothSidesWithoutTheSecretEverTravelling)
{
    QList<QByteArray> carried;
    // Both transports are watched from before the pairing starts, so the first messages are
    // recorded as well.
    QObject::connect(&a.transport, &MemoryLinkTransport::messageCarried, [&](const QByteArray &m) { carried.append(m); });
    QObject::connect(&b.transport, &MemoryLinkTransport::messageCarried, [&](const QByteArray &m) { carried.append(m); });

    // The blank and the tab around the code do not count as part of it.
    EXPECT_EQ(pair(a, b, QStringLiteral(" 123456\t")), true);
    ASSERT_TRUE(waitFor([&] { return a.link.connected().contains(idB) && b.link.connected().contains(idA); }));
    ASSERT_TRUE(a.trusts(idB));
    ASSERT_TRUE(b.trusts(idA));
    const QString secret = a.link.trusted().first().secret;
    EXPECT_EQ(secret.size(), 44);
    EXPECT_EQ(b.link.trusted().first().secret, secret);

    // The secret and the code never cross the channel; the keyring holds the secret with the
    // other side's certificate, and "direct.json" holds neither.
    for (const QByteArray &message : carried) {
        EXPECT_FALSE(message.contains(secret.toLatin1()));
        EXPECT_FALSE(message.contains("123456"));
    }
    // The keyring entry is filed under the other device's id. It holds JSON with the secret and
    // the digest of that device's certificate in base64, which later ties the id to the
    // certificate.
    const auto stored = QJsonDocument::fromJson(a.secrets.items.value(idB).toUtf8()).object();
    EXPECT_EQ(stored.value("secret").toString(), secret);
    EXPECT_EQ(QByteArray::fromBase64(stored.value("certificate").toString().toLatin1()), digestOf("cert-b"));
    QFile file(a.stateFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray state = file.readAll();
    EXPECT_FALSE(state.contains("secret"));
    // Finding the id proves that the file was written for this pairing; without it, the absence of
    // a secret would prove little.
    EXPECT_TRUE(state.contains(idB.toLatin1()));

    // The greeting: each side learns the other's name; a trusted device leaves `nearby`.
    EXPECT_TRUE(waitFor([&] { return b.link.trusted().first().name == "Alpha"; }));
    EXPECT_FALSE(a.nearby(idB));
}

TEST_F(PairingTest, ACodeIsRefusedWhenWrongExpiredOrGuessedFiveTimes)
{
    // The answer is shared with the callback, so a late call still has somewhere to write. If no
    // answer comes, the result is empty and equals neither true nor false, so the caller's check
    // fails.
    auto attempt = [&](const QString &typed) {
        auto answer = std::make_shared<std::optional<bool>>();
        a.link.pair(*a.nearby(idB), typed, [answer](bool ok) { *answer = ok; });
        waitFor([&] { return answer->has_value(); });
        return *answer;
    };
    b.link.setPairCode(DirectLink::PairCode{"123456", in(600s)});
    EXPECT_EQ(attempt("654321"), false);
    EXPECT_FALSE(a.trusts(idB));
    EXPECT_FALSE(b.trusts(idA));

    // Five failed guesses spend the code: the right one is refused afterwards.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(attempt("000000"), false);
    // "654321" was the first wrong guess and the loop made four more, which makes five: the right
    // code now comes too late.
    EXPECT_EQ(attempt("123456"), false);
    EXPECT_FALSE(b.trusts(idA));

    // A new code starts afresh, and is refused a second after it expired.
    b.link.setPairCode(DirectLink::PairCode{"123456", in(600s)});
    // The code was valid for 600 s, and 601 s pass.
    clock.advance(601s);
    EXPECT_EQ(attempt("123456"), false);
    EXPECT_FALSE(b.trusts(idA));
    // Setting the same digits again renews both the lifetime and the count of guesses, so the
    // refusals above were no lasting ban on the device.
    b.link.setPairCode(DirectLink::PairCode{"123456", in(600s)});
    EXPECT_EQ(attempt("123456"), true);
}

TEST_F(PairingTest, ACodeIsSpentByItsFirstSuccess)
{
    Device c{bus, clock, "cert-c", idC};
    c.start(QStringLiteral("Charlie"));
    ASSERT_EQ(pair(a, b), true);
    ASSERT_TRUE(waitFor([&] { return c.nearby(idB).has_value(); }));
    auto answer = std::make_shared<std::optional<bool>>();
    // The digits are right and the clock has not been moved, so what is left to refuse them is
    // that a's pairing used the code up.
    c.link.pair(*c.nearby(idB), QStringLiteral("123456"), [answer](bool ok) { *answer = ok; });
    ASSERT_TRUE(waitFor([&] { return answer->has_value(); }));
    EXPECT_EQ(**answer, false);
    EXPECT_FALSE(b.trusts(idC));
}

TEST_F(PairingTest, RepairingReplacesATrustedEntryOnlyAfterSuccess)
{
    ASSERT_EQ(pair(a, b), true);
    const QString first = a.link.trusted().first().secret;
    // b is trusted now, so a pairs again through the record b advertises.
    const DirectLink::Nearby bravo{idB, "Bravo", "mac", b.transport.handle()};
    auto attempt = [&](const QString &typed) {
        auto answer = std::make_shared<std::optional<bool>>();
        a.link.pair(bravo, typed, [answer](bool ok) { *answer = ok; });
        waitFor([&] { return answer->has_value(); });
        return *answer;
    };
    b.link.setPairCode(DirectLink::PairCode{"333333", in(600s)});
    EXPECT_EQ(attempt("999999"), false);
    ASSERT_EQ(a.link.trusted().size(), 1);
    // The failed attempt must not cost either side the secret they already share.
    EXPECT_EQ(a.link.trusted().first().secret, first);
    EXPECT_EQ(b.link.trusted().first().secret, first);

    // One wrong guess does not spend the code, so it still works here.
    EXPECT_EQ(attempt("333333"), true);
    // The new secret replaces the old entry; a second entry for the same id must not appear.
    ASSERT_EQ(a.link.trusted().size(), 1);
    EXPECT_NE(a.link.trusted().first().secret, first);
    EXPECT_EQ(b.link.trusted().first().secret, a.link.trusted().first().secret);
    EXPECT_TRUE(waitFor([&] { return a.link.connected().contains(idB) && b.link.connected().contains(idA); }));
}

TEST_F(PairingTest, ASecretThatCannotBeStoredFailsThePairing)
{
    a.secrets.refuseWrites = true;
    EXPECT_EQ(pair(a, b), false);
    EXPECT_FALSE(a.trusts(idB));

    a.secrets.refuseWrites = false;
    b.secrets.refuseWrites = true;
    // Clears any trust b may hold from the first attempt, so that the final check speaks for the
    // second one alone.
    b.link.forget(idA);
    // This time a's own keyring accepts writes, so b's failure has to reach a before a reports
    // success or keeps the trust.
    EXPECT_EQ(pair(a, b, QStringLiteral("444444"), QStringLiteral("444444")), false);
    EXPECT_FALSE(a.trusts(idB));
    EXPECT_FALSE(b.trusts(idA));
}

TEST_F(PairingTest, EachPairingHasOneAnswerAndItsOwnTimer)
{
    // This peer never answers, so a pairing with it ends by its timer, by a newer pairing or by
    // stop().
    RawPeer silent(bus, "cert-silent");
    silent.advertise(idRaw, QStringLiteral("Silent"));
    ASSERT_TRUE(waitFor([&] { return a.nearby(idRaw).has_value(); }));
    const auto device = *a.nearby(idRaw);

    QList<bool> first, second;
    a.link.pair(device, "123456", [&](bool ok) { first.append(ok); });
    clock.advance(10s);
    // A second pairing with the same device ends the first with false.
    a.link.pair(device, "123456", [&](bool ok) { second.append(ok); });
    // Checked without waiting: the first callback has to run inside the second call to pair().
    EXPECT_EQ(first, QList<bool>{false});
    clock.advance(15s); // the first pairing's 25 s are over; the second's are not
    settle();
    EXPECT_TRUE(second.isEmpty());
    // Now the second pairing has run for 10 + 15 = 25 s in all and times out.
    clock.advance(10s);
    EXPECT_EQ(second, QList<bool>{false});
    EXPECT_EQ(first.size(), 1);

    // Stopping answers a pending pairing at once.
    QList<bool> third;
    a.link.pair(device, "123456", [&](bool ok) { third.append(ok); });
    a.link.stop();
    EXPECT_EQ(third, QList<bool>{false});
    // Longer than the 25 s limit: a timer left running after stop() would answer a second time.
    clock.advance(30s);
    EXPECT_EQ(third.size(), 1);
}

TEST_F(PairingTest, ASecondDeviceCannotPairWithoutTheCodeBeingShown)
{
    RawPeer raw(bus, "cert-raw");
    raw.advertise(idRaw);
    // No code has been set on b, so even a correctly performed exchange has nothing to match and b
    // closes the channel.
    EXPECT_FALSE(raw.pair(b, QStringLiteral("123456")));
    EXPECT_TRUE(raw.closed);
    b.link.setPairCode(DirectLink::PairCode{"123456", in(600s)});
    EXPECT_TRUE(raw.pair(b, QStringLiteral("123456")));
    EXPECT_TRUE(waitFor([&] { return b.link.connected().contains(idRaw); }));
}

TEST_F(PairingTest, APairingRequestWhosePeerIdDiffersIsRefused)
{
    b.link.setPairCode(DirectLink::PairCode{"123456", in(600s)});
    RawPeer raw(bus, "cert-raw");
    raw.advertise(idRaw);
    ASSERT_TRUE(raw.open(b));
    // The channel identifier joins both certificate digests, the initiator's first, so a correct
    // code proves nothing over a channel with other certificates.
    const CPace cpace(CPace::Role::initiator, "123456", CPace::prefixFreeCat({digestOf("cert-raw"), digestOf("cert-b")}),
                      QByteArray(16, '\1'), idRaw.toUtf8());
    LinkMessage pairing;
    pairing.t = "pair";
    pairing.id = idRaw;
    // The code, the session and the share are all valid. The one contradiction is that the message
    // comes from idRaw while its peer record claims idA.
    pairing.peer = LinkPeerRecord{idA, "Raw", "mac"};
    pairing.sid = LinkMessage::text(QByteArray(16, '\1'));
    pairing.share = LinkMessage::text(cpace.message());
    raw.send(pairing);
    EXPECT_FALSE(raw.next("pair-reply"));
    EXPECT_TRUE(raw.closed);
}

} // namespace
