/*
 * Turns a link lifetime into its label and into the moment it runs out. Hour choices add elapsed
 * seconds directly; day and month choices move to the given zone, step the calendar date and
 * rebuild the same wall-clock time there. Each computed date passes one validity check, so an
 * invalid one leaves as an empty optional.
 */
#include "model/ExpirationOption.h"

#include <QCoreApplication>

namespace pondry {

QString title(ExpirationOption option)
{
    const char *text = "";
    switch (option) {
    case ExpirationOption::oneHour: text = QT_TRANSLATE_NOOP("ExpirationOption", "1 Hour"); break;
    case ExpirationOption::sixHours: text = QT_TRANSLATE_NOOP("ExpirationOption", "6 Hours"); break;
    case ExpirationOption::oneDay: text = QT_TRANSLATE_NOOP("ExpirationOption", "1 Day"); break;
    case ExpirationOption::threeDays: text = QT_TRANSLATE_NOOP("ExpirationOption", "3 Days"); break;
    case ExpirationOption::oneWeek: text = QT_TRANSLATE_NOOP("ExpirationOption", "1 Week"); break;
    case ExpirationOption::twoWeeks: text = QT_TRANSLATE_NOOP("ExpirationOption", "2 Weeks"); break;
    case ExpirationOption::oneMonth: text = QT_TRANSLATE_NOOP("ExpirationOption", "1 Month"); break;
    case ExpirationOption::threeMonths: text = QT_TRANSLATE_NOOP("ExpirationOption", "3 Months"); break;
    case ExpirationOption::never: text = QT_TRANSLATE_NOOP("ExpirationOption", "Never"); break;
    }
    // The literals above are only marked for extraction; the lookup happens here on each call. The
    // context string must match the one in the marks, or the translation is not found.
    return QCoreApplication::translate("ExpirationOption", text);
}

namespace {

std::optional<QDateTime> valid(const QDateTime &dt)
{
    if (!dt.isValid())
        return std::nullopt;
    return dt;
}

// A wall-clock time that a clock change skips counts as that far past the change (02:30 on the
// night the clocks jump from 02:00 to 03:00 is 03:30), instead of giving no date at all.
QDateTime wallClock(QDate date, QTime time, const QTimeZone &zone)
{
    const QDateTime exact(date, time, zone);
    if (exact.isValid() || !date.isValid() || !time.isValid())
        return exact;
    // Reads the skipped time as UTC, then takes off the offset in force a day earlier. With +1 h
    // before the jump, 02:30 becomes 01:30 UTC, which the zone, now at +2 h, shows as 03:30.
    const QDateTime asUtc(date, time, Qt::UTC);
    const int offsetBefore = zone.offsetFromUtc(asUtc.addDays(-1));
    return asUtc.addSecs(-offsetBefore).toTimeZone(zone);
}

std::optional<QDateTime> addCalendarDays(const QDateTime &from, qint64 days, const QTimeZone &zone)
{
    const QDateTime local = from.toTimeZone(zone);
    return valid(wallClock(local.date().addDays(days), local.time(), zone));
}

std::optional<QDateTime> addCalendarMonths(const QDateTime &from, int months, const QTimeZone &zone,
                                           QCalendar calendar)
{
    const QDateTime local = from.toTimeZone(zone);
    // The date is clamped before the time is put back: 31 January plus three months gives 30 April
    // at the same time of day.
    return valid(wallClock(local.date().addMonths(months, calendar), local.time(), zone));
}

} // namespace

std::optional<QDateTime> expirationDate(ExpirationOption option, const QDateTime &from,
                                        const QTimeZone &zone, QCalendar calendar)
{
    if (!from.isValid())
        return std::nullopt;
    switch (option) {
    // Elapsed time, so the clock reading may shift: six hours from 23:00 across a 02:00 to 03:00
    // jump reads 06:00.
    case ExpirationOption::oneHour: return valid(from.addSecs(3600));
    case ExpirationOption::sixHours: return valid(from.addSecs(6 * 3600));
    case ExpirationOption::oneDay: return addCalendarDays(from, 1, zone);
    case ExpirationOption::threeDays: return addCalendarDays(from, 3, zone);
    case ExpirationOption::oneWeek: return addCalendarDays(from, 7, zone);
    case ExpirationOption::twoWeeks: return addCalendarDays(from, 14, zone);
    case ExpirationOption::oneMonth: return addCalendarMonths(from, 1, zone, calendar);
    case ExpirationOption::threeMonths: return addCalendarMonths(from, 3, zone, calendar);
    // The same empty result as a failed calculation, so a caller that must tell them apart has to
    // check the option.
    case ExpirationOption::never: return std::nullopt;
    }
    return std::nullopt;
}

} // namespace pondry
