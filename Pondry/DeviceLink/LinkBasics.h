#pragma once

#include <QByteArray>
#include <QLoggingCategory>
#include <QString>

// The few small tools the parts of the device link's engine share: its log category, random
// bytes, constant-time comparison, HMAC, the device id check and escaping for log lines. They
// keep no state.
Q_DECLARE_LOGGING_CATEGORY(lcDeviceLink)

namespace pondry::directlink {

QByteArray randomBytes(qsizetype count);
bool sameBytes(const QByteArray &a, const QByteArray &b);
QByteArray hmac(const QByteArray &key, const QByteArray &data);
// An upper-case UUID without braces, as device ids are written.
bool isDeviceId(const QString &text);
// Names and titles from other devices go into log lines with their control characters and
// backslashes escaped, so a name cannot forge lines of its own.
QString escapedForLog(const QString &text);

} // namespace pondry::directlink
