#pragma once

#include "api/ShareError.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace pondry::ServiceRequests {

// One path segment, percent-encoded so that nothing in it (":", "/", "?", "#", "%", a dot
// segment) can change which resource the URL names.
QString segment(const QString &text);

// Compact JSON text of an object.
QByteArray jsonBody(const QJsonObject &object);

// ISO 8601 in UTC with whole seconds and a "Z".
QString isoSeconds(const QDateTime &date);
QDateTime wholeSeconds(const QDateTime &date);

// True when the provider itself turned the request down (as opposed to the request failing on
// the way: no connection, a time-out, a cancel, an expired token, a server fault).
bool refusedByDropbox(const ShareError &error);
bool refusedByGraph(const ShareError &error);

} // namespace pondry::ServiceRequests
