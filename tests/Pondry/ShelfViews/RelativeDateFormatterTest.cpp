/*
 * Pins the wording of relative dates against a fixed moment, so the results do not depend on the
 * real clock. The table runs from under a second to several years and looks both back and ahead; a
 * separate check covers months of unequal length.
 */
#include "ShelfViews/RelativeDateFormatter.h"

#include <gtest/gtest.h>

namespace pondry {
namespace {

// Only whole units count and the rest is dropped: 5 minutes 20 seconds gives "5 minutes ago", and
// 15 days give "2 weeks ago". A single day, week, month or year back has a name, while a single
// second or minute keeps its number.
TEST(RelativeDateFormatterTest, TheLargestWholeCalendarUnitNamedWhereThereIsAName)
{
    // UTC has no daylight saving changes, so each day in the table is 24 hours long.
    const QDateTime now(QDate(2026, 12, 16), QTime(12, 0), Qt::UTC);
    const struct
    {
        QDateTime date;
        const char *text;
    } cases[] = {
        {now, "now"},
        {now.addMSecs(-400), "now"},
        {now.addSecs(-1), "1 second ago"},
        {now.addSecs(-30), "30 seconds ago"},
        {now.addSecs(-60), "1 minute ago"},
        {now.addSecs(-5 * 60 - 20), "5 minutes ago"},
        {now.addSecs(-2 * 3600), "2 hours ago"},
        // Across midnight but less than a day: hours, not "yesterday".
        {QDateTime(QDate(2026, 12, 15), QTime(23, 0), Qt::UTC), "13 hours ago"},
        {now.addDays(-1), "yesterday"},
        {now.addDays(-1).addSecs(-3600), "yesterday"},
        {now.addDays(-3), "3 days ago"},
        {now.addDays(-7), "last week"},
        {now.addDays(-15), "2 weeks ago"},
        {now.addMonths(-1), "last month"},
        {now.addMonths(-3), "3 months ago"},
        {now.addYears(-1), "last year"},
        {now.addYears(-3).addMonths(-2), "3 years ago"},
        {now.addDays(1), "tomorrow"},
        {now.addSecs(5 * 60), "in 5 minutes"},
        {now.addDays(14), "in 2 weeks"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(RelativeDateFormatter::format(c.date, now), QString::fromUtf8(c.text)) << c.date.toString(Qt::ISODate).toStdString();

    // The end of a long month to the end of a short one is one month, not four weeks.
    EXPECT_EQ(RelativeDateFormatter::format(QDateTime(QDate(2026, 1, 31), QTime(9, 0), Qt::UTC),
                                            QDateTime(QDate(2026, 2, 28), QTime(9, 0), Qt::UTC)),
              "last month");
}

} // namespace
} // namespace pondry
