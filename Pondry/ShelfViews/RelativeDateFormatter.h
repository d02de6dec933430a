#pragma once

#include <QDateTime>
#include <QString>

namespace pondry {

// A date told relative to now with named days and spelled-out units: "now", "5 minutes ago",
// "yesterday", "last week", "in 3 days". The largest whole calendar unit between the two
// dates decides, so 23:00 yesterday seen at 01:00 is "2 hours ago", not "yesterday".
namespace RelativeDateFormatter {

QString format(const QDateTime &date, const QDateTime &now);

} // namespace RelativeDateFormatter

} // namespace pondry
