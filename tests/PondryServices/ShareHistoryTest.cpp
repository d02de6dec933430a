#include "PondryServices/ShareHistory.h"

#include <gtest/gtest.h>

using namespace pondry;

namespace {

ShareRecord record(int n, std::optional<QDateTime> expiresAt = std::nullopt)
{
    ShareRecord r;
    r.id = QUuid::createUuid();
    r.serviceID = QStringLiteral("dropbox");
    r.title = QString::number(n);
    r.url = QUrl(QStringLiteral("https://example.com/%1").arg(n));
    r.date = QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC).addSecs(n);
    r.expiresAt = expiresAt;
    r.fileNames = {QStringLiteral("f%1").arg(n)};
    return r;
}

const QDateTime now = QDateTime(QDate(2024, 6, 1), QTime(12, 0), Qt::UTC);

TEST(ShareHistoryTest, AddKeepsTheNewestFiveHundredAndForgetsWhatFallsOff)
{
    ShareHistory history;
    QStringList forgotten;
    const auto forget = [&](const QString &key) { forgotten.append(key); };
    for (int i = 0; i < 500; ++i)
        history.add(record(i), forget);
    const ShareRecord oldest = history.records.last();
    history.add(record(500), forget);
    EXPECT_EQ(history.records.size(), 500);
    EXPECT_EQ(history.records.first().title, QStringLiteral("500"));
    EXPECT_EQ(forgotten, QStringList{ShareHistory::passwordKey(oldest.id)});
    EXPECT_EQ(forgotten.first(), oldest.id.toString(QUuid::WithoutBraces).toUpper());

    // A record added again moves to the front with its new content and keeps its password.
    ShareRecord again = history.records[10];
    again.title = QStringLiteral("renamed");
    history.add(again, forget);
    EXPECT_EQ(history.records.size(), 500);
    EXPECT_EQ(history.records.first(), again);
    EXPECT_EQ(forgotten.size(), 1);
}

TEST(ShareHistoryTest, RemovalsForgetPasswordsAndFiltersKeepOrder)
{
    ShareHistory history;
    const ShareRecord never = record(1);
    const ShareRecord atNow = record(2, now);
    const ShareRecord later = record(3, now.addDays(1));
    for (const auto &r : {never, atNow, later})
        history.add(r);

    EXPECT_EQ(history.filtered(ShareHistory::Filter::expired, now), QList<ShareRecord>{atNow});
    EXPECT_EQ(history.filtered(ShareHistory::Filter::active, now), (QList<ShareRecord>{later, never}));
    EXPECT_EQ(history.filtered(ShareHistory::Filter::all, now).size(), 3);
    EXPECT_EQ(history.recent(8).size(), 3);
    EXPECT_TRUE(history.recent(0).isEmpty());

    QStringList forgotten;
    const auto forget = [&](const QString &key) { forgotten.append(key); };
    history.remove(QUuid::createUuid(), forget);
    EXPECT_EQ(history.records.size(), 3);
    history.removeExpired(now, forget);
    EXPECT_EQ(history.records, (QList<ShareRecord>{later, never}));
    history.remove(never.id, forget);
    EXPECT_EQ(forgotten, (QStringList{ShareHistory::passwordKey(atNow.id), ShareHistory::passwordKey(never.id)}));
}

TEST(ShareHistoryTest, StoredForm)
{
    ShareHistory empty;
    EXPECT_TRUE(json::toBytes(empty).contains("\"records\": ["));
    ShareHistory decoded;
    EXPECT_TRUE(json::fromBytes("{\"records\": []}", decoded));
    EXPECT_FALSE(json::fromBytes("{\"other\": []}", decoded));
    ShareHistory one;
    one.add(record(1, now));
    ASSERT_TRUE(json::fromBytes(json::toBytes(one), decoded));
    EXPECT_EQ(decoded, one);
}

} // namespace
