#pragma once

#include "Common/LockedFlag.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringView>

namespace pondry::DiagnosticLog {

// Lines reach the file only while this is on; the application model keeps it equal to the
// `fileLogging` setting. Off until the model says otherwise.
LockedFlag &isEnabled();

// Appends "<UTC date-time> [<category>] <message>\n" to the log file, on the log's own serial
// queue. Returns at once and never fails to the caller. Callable from any thread.
void log(const QString &message, const QString &category);

// "Log Files/pondry.log" in the data folder, resolved afresh on every call so that a changed
// PONDRY_DATA_DIR is followed.
QString logFilePath();

// A file above this size is set aside as "pondry.1.log" before the next line is written.
inline constexpr qint64 rotationThreshold = 5'000'000;

// One log line, line feed included. Category and message are escaped.
QString formatLine(const QDateTime &when, const QString &category, const QString &message);

// Line breaks, other control characters and backslashes written as escapes, so that outside
// text can neither start a line of its own nor hide what it says.
QString escaped(QStringView text);

// Writes one line to the file at path (rotating first when needed). Runs on the caller's
// thread; log() calls it on the log's queue.
void append(const QString &path, const QByteArray &line);

// Blocks until every line submitted so far has been handled. For quitting and for tests.
void waitForPendingWrites();

} // namespace pondry::DiagnosticLog
