/*
 * Starts a link on a state file written by hand and checks what it makes of the trusted devices in
 * it. The state has to be on disk before a.start(), which takes in the link's own id, the trusted
 * list and any secret still in the file. The tests then compare three places: the trusted list,
 * the fake keyring in a.secrets and the file itself. Other tests put raw peers on the in-memory
 * bus to check discovery, retries and what reaches the log.
 */
#include "LinkFixture.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

using namespace pondry;
using namespace pondry::test;

namespace {

class StartTest : public LinkTest
{
protected:
    // Replaces the whole file. A failed ASSERT leaves only this helper, not the test that called
    // it.
    void writeState(const QByteArray &json)
    {
        QFile file(a.stateFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(json);
    }
    // A missing file reads as empty, so a check that something is absent needs a second one that
    // something is present.
    QByteArray state() const
    {
        QFile file(a.stateFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // The older layout, with the secret beside the device's id and name in the file.
    QByteArray legacyState() const
    {
        return QStringLiteral(R"({"me":"%1","trusted":[{"id":"%2","name":"Bravo","kind":"mac","secret":"c2VjcmV0"}]})")
            .arg(idA, idB)
            .toUtf8();
    }

    // Created without an id, so the "me" field of the state file can supply it.
    Device a{bus, clock, "cert-a", QString()};
};

TEST_F(StartTest, ALegacySecretMovesToTheKeyringAndLeavesTheFile)
{
    writeState(legacyState());
    a.start("Alpha");
    ASSERT_EQ(a.link.trusted().size(), 1);
    EXPECT_EQ(a.link.trusted().first().secret, "c2VjcmV0");
    // The keyring entry is filed under the device's id and holds a JSON object, not the bare
    // secret.
    EXPECT_EQ(QJsonDocument::fromJson(a.secrets.items.value(idB).toUtf8()).object().value("secret").toString(),
              "c2VjcmV0");
    // This looks for the field's name, so even an emptied "secret" field would fail.
    EXPECT_FALSE(state().contains("secret"));
    EXPECT_TRUE(state().contains(idB.toLatin1()));
}

TEST_F(StartTest, ALegacySecretTheKeyringRefusesStaysInTheFile)
{
    writeState(legacyState());
    // Must be set before the start, since the move to the keyring happens there.
    a.secrets.refuseWrites = true;
    a.start("Alpha");
    EXPECT_EQ(a.link.trusted().first().secret, "c2VjcmV0");
    EXPECT_TRUE(state().contains("c2VjcmV0"));
    // A later change of the list still keeps it there, rather than losing the only copy.
    a.link.forget("F0000000-0000-4000-8000-000000000006");
    EXPECT_TRUE(state().contains("c2VjcmV0"));
}

TEST_F(StartTest, ADeviceWithoutASecretCountsAsNotPaired)
{
    struct Case
    {
        const char *name;
        bool failReads;
    };
    for (const Case c : {Case{"missing", false}, Case{"keyring failing", true}}) {
        SCOPED_TRACE(c.name);
        writeState(QStringLiteral(R"({"me":"%1","trusted":[{"id":"%2","name":"Raw","kind":"mac"}]})")
                       .arg(idA, idRaw)
                       .toUtf8());
        a.secrets.failReads = c.failReads;
        a.start("Alpha");
        EXPECT_EQ(a.link.trusted().first().secret, QString());
        // A new peer in each round, so channelsSeen counts that round alone.
        RawPeer raw(bus, "cert-raw");
        raw.advertise(idRaw);
        ASSERT_TRUE(waitFor([&] { return a.link.isDiscovered(idRaw); }));
        // Fifteen seconds of clock time in half-second steps, settling after each so that a due
        // retry could open its channel.
        for (int i = 0; i < 30; ++i) {
            clock.advance(500ms);
            settle();
        }
        EXPECT_EQ(raw.channelsSeen, 0);
        a.link.stop();
    }
}

TEST_F(StartTest, DiscoveryListsOthersByNameAndIgnoresItsOwnId)
{
    writeState(QStringLiteral(R"({"me":"%1","trusted":[]})").arg(idA).toUtf8());
    a.start("");
    RawPeer zulu(bus, "z"), yankee(bus, "y"), mirror(bus, "m"), anonymous(bus, "n");
    zulu.advertise(idC, "Zulu", QString());
    yankee.advertise(idRaw, "Yankee", "iphone");
    mirror.advertise(idA, "Another copy of me");
    anonymous.advertise(QString(), "No id");
    ASSERT_TRUE(waitFor([&] { return a.link.nearby().size() == 2; }));
    // Gives the two peers that must not be listed time to turn up wrongly before the size is
    // checked again.
    settle();
    const auto nearby = a.link.nearby();
    ASSERT_EQ(nearby.size(), 2);
    // Sorted by name: Zulu advertised first but comes second. Its empty kind is reported as "mac".
    EXPECT_EQ(nearby[0].name, "Yankee");
    EXPECT_EQ(nearby[0].kind, "iphone");
    EXPECT_EQ(nearby[1].name, "Zulu");
    EXPECT_EQ(nearby[1].kind, "mac");

    zulu.transport.stop();
    EXPECT_TRUE(waitFor([&] { return a.link.nearby().size() == 1; }));
    EXPECT_FALSE(a.link.isDiscovered(idC));

    // An empty device name is announced as "Pondry"; the file is not written before anything
    // is trusted.
    Device b{bus, clock, "cert-b", QString()};
    b.start("");
    ASSERT_TRUE(waitFor([&] { return a.nearby(b.link.ownId()).has_value(); }));
    EXPECT_EQ(a.nearby(b.link.ownId())->name, "Pondry");
    EXPECT_FALSE(QFileInfo::exists(b.stateFile()));
}

// An idle program must sleep: with no trusted device in sight there is nobody to invite again,
// and no retry waits on the clock (a device coming into sight brings the next invitation).
TEST_F(StartTest, NoRetryWaitsWhileNoTrustedDeviceIsInSight)
{
    writeState(legacyState());
    a.start("");
    settle();
    ASSERT_EQ(a.link.trusted().size(), 1);
    EXPECT_EQ(clock.pendingTasks(), 0u);
}

TEST_F(StartTest, PeerNamesReachTheLogEscaped)
{
    // Static because a message handler is a plain function pointer, so the lambda cannot capture.
    static QStringList logged;
    logged.clear();
    const auto previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &message) {
        logged.append(message);
    });
    a.start("Alpha");
    RawPeer raw(bus, "cert-raw");
    raw.advertise(idRaw, "Evil");
    a.link.setPairCode(DirectLink::PairCode{"123456", in(600s)});
    ASSERT_TRUE(raw.open(a));
    // The initiator's certificate digest goes first. The code, the sid and the id must equal those
    // the link uses, or the two keys differ and the confirmation fails.
    const CPace cpace(CPace::Role::initiator, "123456", CPace::prefixFreeCat({digestOf("cert-raw"), digestOf("cert-a")}),
                      QByteArray(16, '\1'), idRaw.toUtf8());
    LinkMessage pairing;
    pairing.t = "pair";
    pairing.id = idRaw;
    pairing.peer = LinkPeerRecord{idRaw, "Evil\ndirect: forged line", "mac"};
    pairing.sid = LinkMessage::text(QByteArray(16, '\1'));
    pairing.share = LinkMessage::text(cpace.message());
    raw.send(pairing);
    const auto reply = raw.next("pair-reply");
    ASSERT_TRUE(reply);
    const auto isk = cpace.finish(*LinkMessage::bytesOf(reply->share));
    ASSERT_TRUE(isk);
    LinkMessage confirm;
    confirm.t = "pair-confirm";
    confirm.confirm = LinkMessage::text(
        QMessageAuthenticationCode::hash("Pondry pairing: initiator confirms", *isk, QCryptographicHash::Sha256));
    raw.send(confirm);
    ASSERT_TRUE(raw.next("pair-done"));
    qInstallMessageHandler(previous);
    EXPECT_EQ(a.link.trusted().first().name, "Evil\ndirect: forged line");
    bool seen = false;
    for (const QString &line : logged) {
        EXPECT_FALSE(line.contains('\n')) << line.toStdString();
        // Without one escaped sighting the loop would also pass if the name were never logged.
        seen = seen || line.contains("Evil\\u000adirect: forged line");
    }
    EXPECT_TRUE(seen);
}

} // namespace
