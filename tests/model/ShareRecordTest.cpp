/*
 * Checks when a share record expires, how it is stored as JSON, and what its equality and hash
 * take into account. The tests start from one fixed record and change copies of it, so a differing
 * result comes from that change alone.
 */
#include "model/ShareRecord.h"

#include <gtest/gtest.h>

using namespace pondry;

namespace {
ShareRecord sample()
{
    // The one absent value is remoteToken, which lets the JSON test check that an absent member
    // leaves no key behind.
    return ShareRecord{QUuid::fromString(QStringLiteral("6f1c2a3b-1111-4222-8333-444455556666")),
                       "dropbox",
                       "Holiday",
                       QUrl("https://example.com/s/abc?dl=0"),
                       QDateTime(QDate(2024, 5, 1), QTime(9, 30), Qt::UTC),
                       QDateTime(QDate(2024, 5, 8), QTime(9, 30), Qt::UTC),
                       {"a.jpg", "b c.png"},
                       "/Apps/Pondry/a.jpg",
                       std::nullopt};
}
} // namespace

TEST(ShareRecord, IsExpiredFromTheExpiryOn)
{
    const ShareRecord r = sample();
    // The expiry instant itself already counts as expired: 09:30:00 does, 09:29:59 does not.
    EXPECT_TRUE(r.isExpired(*r.expiresAt));
    EXPECT_FALSE(r.isExpired(r.expiresAt->addSecs(-1)));
    EXPECT_TRUE(r.isExpired(r.expiresAt->addSecs(1)));
    ShareRecord neverExpires = r;
    neverExpires.expiresAt.reset();
    EXPECT_FALSE(neverExpires.isExpired(QDateTime(QDate(9999, 1, 1), QTime(0, 0), Qt::UTC)));
}

TEST(ShareRecord, JsonRoundTripsAndOptionalMembersMayBeMissing)
{
    const ShareRecord r = sample();
    const QByteArray bytes = json::toBytes(r);
    const QString text = QString::fromUtf8(bytes);
    // The identifier was given in lower case and must be written in upper case.
    EXPECT_TRUE(text.contains(QStringLiteral("\"6F1C2A3B-1111-4222-8333-444455556666\"")));
    EXPECT_TRUE(text.contains(QStringLiteral("\"2024-05-08T09:30:00Z\"")));
    EXPECT_FALSE(text.contains(QStringLiteral("remoteToken")));
    ShareRecord back;
    ASSERT_TRUE(json::fromBytes(bytes, back));
    EXPECT_EQ(back, r);

    const QByteArray minimal = R"({"id":"6F1C2A3B-1111-4222-8333-444455556666","serviceID":"s",
        "title":"t","url":"https://x.example/1","date":"2024-05-01T09:30:00Z","fileNames":[],
        "unknown":1})";
    // back still holds the expiry and remoteID from the round trip, so decoding has to clear
    // optional members whose keys are missing.
    ASSERT_TRUE(json::fromBytes(minimal, back));
    EXPECT_FALSE(back.expiresAt || back.remoteID || back.remoteToken);

    const QByteArray noFiles = R"({"id":"6F1C2A3B-1111-4222-8333-444455556666","serviceID":"s",
        "title":"t","url":"https://x.example/1","date":"2024-05-01T09:30:00Z"})";
    // An empty fileNames list is accepted above, but leaving the key out fails the decoding.
    EXPECT_FALSE(json::fromBytes(noFiles, back));
}

TEST(ShareRecord, EveryFieldTakesPartInEqualityAndHash)
{
    const ShareRecord a = sample();
    ShareRecord b = a;
    EXPECT_EQ(qHash(a, 3), qHash(b, 3));
    b.remoteToken = QString();
    EXPECT_NE(a, b); // present-but-empty differs from absent
    b = a;
    // The same two names in another order make a different record.
    b.fileNames = QStringList{"b c.png", "a.jpg"};
    EXPECT_NE(a, b);
    EXPECT_NE(qHash(a, 3), qHash(b, 3));
}
