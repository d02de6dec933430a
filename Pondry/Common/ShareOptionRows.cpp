#include "Common/ShareOptionRows.h"

namespace pondry::ShareOptionRows {

QString linkTypeRow(LinkType type)
{
    switch (type) {
    case LinkType::page: return QStringLiteral("Page");
    case LinkType::download: return QStringLiteral("Direct Download");
    case LinkType::direct: return QStringLiteral("Direct Link");
    }
    return {};
}

QString expirationRow(ExpirationOption option)
{
    switch (option) {
    case ExpirationOption::oneHour: return QStringLiteral("1 Hour");
    case ExpirationOption::sixHours: return QStringLiteral("6 Hours");
    case ExpirationOption::oneDay: return QStringLiteral("1 Day");
    case ExpirationOption::threeDays: return QStringLiteral("3 Days");
    case ExpirationOption::oneWeek: return QStringLiteral("1 Week");
    case ExpirationOption::twoWeeks: return QStringLiteral("2 Weeks");
    case ExpirationOption::oneMonth: return QStringLiteral("1 Month");
    case ExpirationOption::threeMonths: return QStringLiteral("3 Months");
    case ExpirationOption::never: return QStringLiteral("Never");
    }
    return {};
}

QList<QPair<QString, LinkType>> linkTypeRows()
{
    QList<QPair<QString, LinkType>> out;
    for (LinkType type : {LinkType::page, LinkType::download, LinkType::direct})
        out.append({linkTypeRow(type), type});
    return out;
}

QList<QPair<QString, ExpirationOption>> expirationRows()
{
    QList<QPair<QString, ExpirationOption>> out;
    for (ExpirationOption option :
         {ExpirationOption::oneHour, ExpirationOption::sixHours, ExpirationOption::oneDay, ExpirationOption::threeDays,
          ExpirationOption::oneWeek, ExpirationOption::twoWeeks, ExpirationOption::oneMonth,
          ExpirationOption::threeMonths, ExpirationOption::never})
        out.append({expirationRow(option), option});
    return out;
}

} // namespace pondry::ShareOptionRows
