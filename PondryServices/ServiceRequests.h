#pragma once

#include "api/ShareError.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace pondry::ServiceRequests {

// One path segment, percent-encoded so that nothing in it (":", "/", "?", "#", "%") can change
// which resource the URL names. A dot segment cannot be written that way: QUrl decodes "%2E"
// and the path is normalised on the way, so callers refuse those (isDotSegment).
QString segment(const QString &text);
// "." or "..": a segment that would name the folder itself or its parent.
bool isDotSegment(const QString &text);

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
