/*
 * Turns the distance between two dates into a phrase such as "3 days ago". format() puts both
 * dates in local time and orders them, between() splits the distance into calendar units, and the
 * largest unit that is not zero picks its wording from `words`.
 */
#include "ShelfViews/RelativeDateFormatter.h"

#include <QCoreApplication>

#include <array>

namespace pondry::RelativeDateFormatter {

namespace {

// Serves as index into both `words` and the result of between(). The order from largest to
// smallest matters, as format() stops at the first unit that is not zero.
enum Unit { year, month, week, day, hour, minute, second };

struct Words
{
    const char *one;
    const char *many;
    const char *last; // the named form for one unit back, or null
    const char *next; // the named form for one unit ahead, or null
};

constexpr std::array<Words, 7> words{{
    {"%1 year", "%1 years", "last year", "next year"},
    {"%1 month", "%1 months", "last month", "next month"},
    {"%1 week", "%1 weeks", "last week", "next week"},
    {"%1 day", "%1 days", "yesterday", "tomorrow"},
    {"%1 hour", "%1 hours", nullptr, nullptr},
    {"%1 minute", "%1 minutes", nullptr, nullptr},
    {"%1 second", "%1 seconds", nullptr, nullptr},
}};

QString tr(const char *text)
{
    return QCoreApplication::translate("RelativeDateFormatter", text);
}

// Whole calendar units from `from` forward to `to` (to >= from), largest first.
std::array<qint64, 7> between(const QDateTime &from, const QDateTime &to)
{
    std::array<qint64, 7> units{};
    QDateTime cursor = from;
    // The difference of the month numbers ignores the day, so it can be too high. January 31 to
    // March 1 gives 2, but two months on is March 31, so it drops to 1; the cursor lands on the
    // last day of February, one day short.
    qint64 months = (to.date().year() - from.date().year()) * 12 + (to.date().month() - from.date().month());
    while (months > 0 && cursor.addMonths(months) > to)
        --months;
    cursor = cursor.addMonths(months);
    units[year] = months / 12;
    units[month] = months % 12;
    // daysTo() counts changes of date, not full days. Monday 18:00 to Thursday 09:00 gives 3,
    // which the loop lowers to 2, leaving 15 hours.
    qint64 days = cursor.daysTo(to);
    while (days > 0 && cursor.addDays(days) > to)
        --days;
    cursor = cursor.addDays(days);
    units[week] = days / 7;
    units[day] = days % 7;
    qint64 seconds = cursor.secsTo(to);
    units[hour] = seconds / 3600;
    units[minute] = seconds % 3600 / 60;
    units[second] = seconds % 60;
    return units;
}

} // namespace

QString format(const QDateTime &date, const QDateTime &now)
{
    // Days and months are counted on the user's calendar, not in UTC.
    const QDateTime local = date.toLocalTime();
    const QDateTime localNow = now.toLocalTime();
    // Equal dates count as past; between() then yields zeros and the result is "now".
    const bool past = local <= localNow;
    const std::array<qint64, 7> units = past ? between(local, localNow) : between(localNow, local);
    for (int unit = year; unit <= second; ++unit) {
        const qint64 count = units[unit];
        if (count == 0)
            continue;
        const Words &w = words[unit];
        // Named forms stand alone, without "ago" or "in". Hours and smaller units have none, so
        // one hour back reads "1 hour ago".
        if (count == 1 && (past ? w.last : w.next))
            return tr(past ? w.last : w.next);
        const QString amount = tr(count == 1 ? w.one : w.many).arg(count);
        return past ? tr("%1 ago").arg(amount) : tr("in %1").arg(amount);
    }
    return tr("now");
}

} // namespace pondry::RelativeDateFormatter
