#pragma once

#include "model/Json.h"

#include <QCalendar>
#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <optional>

namespace pondry {

// How long a share link lives; the raw string is the stored form.
enum class ExpirationOption { oneHour, sixHours, oneDay, threeDays, oneWeek, twoWeeks, oneMonth, threeMonths, never };

// The text pickers show for an expiration.
QString title(ExpirationOption option);

// When a link made at `from` expires, or nothing for `never` (or when the calendar cannot
// represent the result). Hours are elapsed time; days, weeks and months are calendar steps in
// `zone`, so they keep the wall-clock time across a daylight-saving change, and a month step
// ends on the last day of a shorter month.
std::optional<QDateTime> expirationDate(ExpirationOption option, const QDateTime &from,
                                        const QTimeZone &zone = QTimeZone::systemTimeZone(),
                                        QCalendar calendar = QCalendar());

} // namespace pondry

template <>
struct pondry::json::EnumTraits<pondry::ExpirationOption>
{
    using E = pondry::ExpirationOption;
    static constexpr std::array entries{std::pair{E::oneHour, "oneHour"},     std::pair{E::sixHours, "sixHours"},
                                        std::pair{E::oneDay, "oneDay"},       std::pair{E::threeDays, "threeDays"},
                                        std::pair{E::oneWeek, "oneWeek"},     std::pair{E::twoWeeks, "twoWeeks"},
                                        std::pair{E::oneMonth, "oneMonth"},   std::pair{E::threeMonths, "threeMonths"},
                                        std::pair{E::never, "never"}};
};
