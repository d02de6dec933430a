/*
 * Checks how each expiration option turns a start time into an end time in a given time zone.
 * Plain UTC dates cover the size of each step and the ends of months; Berlin dates around the
 * clock changes separate calendar days from elapsed hours. The option that never expires gives no
 * date at all, so callers must handle an empty result.
 */
#include "model/ExpirationOption.h"

#include <gtest/gtest.h>

using namespace pondry;

namespace {
// Month and day count from 1; the seconds are zero.
QDateTime utc(int y, int m, int d, int h = 0, int min = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min), Qt::UTC);
}
} // namespace

TEST(ExpirationOption, RawValuesAndTitlesFollowCaseOrder)
{
    const auto cases = json::allCases<ExpirationOption>();
    ASSERT_EQ(cases.size(), 9u);
    EXPECT_EQ(json::toString(cases.front()), QStringLiteral("oneHour"));
    EXPECT_EQ(json::toString(cases.back()), QStringLiteral("never"));
    EXPECT_EQ(title(ExpirationOption::threeMonths), QStringLiteral("3 Months"));
    EXPECT_EQ(title(ExpirationOption::never), QStringLiteral("Never"));
    EXPECT_EQ(json::fromString<ExpirationOption>(u"oneWeek"), ExpirationOption::oneWeek);
    EXPECT_FALSE(json::fromString<ExpirationOption>(u"OneWeek"));
}

// UTC has no clock changes, so each expected value is the start with one step added. The eight
// rows and the empty result for never cover all nine options.
TEST(ExpirationOption, AddsItsStepInTheCalendar)
{
    const QTimeZone zone(QByteArrayLiteral("UTC"));
    const QDateTime start = utc(2024, 3, 10, 14, 30);
    const std::pair<ExpirationOption, QDateTime> cases[] = {
        {ExpirationOption::oneHour, utc(2024, 3, 10, 15, 30)},
        {ExpirationOption::sixHours, utc(2024, 3, 10, 20, 30)},
        {ExpirationOption::oneDay, utc(2024, 3, 11, 14, 30)},
        {ExpirationOption::threeDays, utc(2024, 3, 13, 14, 30)},
        {ExpirationOption::oneWeek, utc(2024, 3, 17, 14, 30)},
        {ExpirationOption::twoWeeks, utc(2024, 3, 24, 14, 30)},
        {ExpirationOption::oneMonth, utc(2024, 4, 10, 14, 30)},
        {ExpirationOption::threeMonths, utc(2024, 6, 10, 14, 30)},
    };
    for (const auto &[option, expected] : cases) {
        const auto result = expirationDate(option, start, zone);
        ASSERT_TRUE(result) << json::toString(option).toStdString();
        EXPECT_EQ(*result, expected) << json::toString(option).toStdString();
    }
    EXPECT_FALSE(expirationDate(ExpirationOption::never, start, zone));
}

TEST(ExpirationOption, MonthStepEndsOnTheLastDayOfAShorterMonth)
{
    const QTimeZone zone(QByteArrayLiteral("UTC"));
    // The day is cut back to the last one the target month has: 31 January plus a month is 28
    // February in 2023 and 29 February in 2024. The time of day stays.
    EXPECT_EQ(expirationDate(ExpirationOption::oneMonth, utc(2023, 1, 31, 9, 15), zone),
              utc(2023, 2, 28, 9, 15));
    EXPECT_EQ(expirationDate(ExpirationOption::oneMonth, utc(2024, 1, 31, 9, 15), zone),
              utc(2024, 2, 29, 9, 15));
    EXPECT_EQ(expirationDate(ExpirationOption::threeMonths, utc(2024, 11, 30, 9, 15), zone),
              utc(2025, 2, 28, 9, 15));
}

TEST(ExpirationOption, WeekAcrossDaylightSavingKeepsTheWallClockTime)
{
    const QTimeZone berlin(QByteArrayLiteral("Europe/Berlin"));
    // Fails here, and not in the arithmetic below, when the system has no data for this zone.
    ASSERT_TRUE(berlin.isValid());
    // Clocks go forward on 31 March 2024 and back on 27 October 2024.
    const QDateTime spring(QDate(2024, 3, 28), QTime(12, 0), berlin);
    const QDateTime autumn(QDate(2024, 10, 24), QTime(12, 0), berlin);

    const auto afterSpring = expirationDate(ExpirationOption::oneWeek, spring, berlin);
    ASSERT_TRUE(afterSpring);
    // A full week is 168 hours. The lost hour in spring makes it 167, and the repeated one in
    // autumn makes it 169, while the clock reads 12:00 at both ends.
    EXPECT_EQ(spring.secsTo(*afterSpring), 167 * 3600);
    EXPECT_EQ(afterSpring->toTimeZone(berlin).time(), QTime(12, 0));

    // The start is handed over in UTC on purpose: the days are counted in the zone argument, not
    // in the zone the start carries. Counted in UTC the step would be 168 hours.
    const auto afterAutumn = expirationDate(ExpirationOption::oneWeek, autumn.toUTC(), berlin);
    ASSERT_TRUE(afterAutumn);
    EXPECT_EQ(autumn.secsTo(*afterAutumn), 169 * 3600);

    // Hours are elapsed time, not wall-clock time.
    const QDateTime beforeJump(QDate(2024, 3, 31), QTime(1, 30), berlin);
    EXPECT_EQ(beforeJump.secsTo(*expirationDate(ExpirationOption::oneHour, beforeJump, berlin)), 3600);
}

TEST(ExpirationOption, DayStepIntoASkippedHourStillGivesADate)
{
    const QTimeZone berlin(QByteArrayLiteral("Europe/Berlin"));
    // 02:30 does not exist on 31 March 2024 in Berlin.
    const QDateTime start(QDate(2024, 3, 30), QTime(2, 30), berlin);
    const auto result = expirationDate(ExpirationOption::oneDay, start, berlin);
    ASSERT_TRUE(result);
    // The start is 01:30 UTC, and 24 hours later it is 01:30 UTC again, which Berlin's clocks now
    // show as 03:30.
    EXPECT_EQ(*result, start.addSecs(24 * 3600));
    EXPECT_EQ(result->toTimeZone(berlin).time(), QTime(3, 30));
}
