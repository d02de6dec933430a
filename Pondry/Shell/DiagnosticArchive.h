#pragma once

#include "model/Expected.h"

#include <QString>

namespace pondry {

class AppFolders;

// The short report at the top of the diagnostics archive.
struct DiagnosticReport
{
    QString version;
    qsizetype openShelves = 0;
    bool shakeEnabled = false;
    bool notchDrop = false;
    QString linkService;
    // What the system is: "Linux <kernel> (<distribution>)".
    QString system = systemDescription();

    // One line per fact, each ending in a line feed.
    QString text() const;

    static QString systemDescription();
};

// Why the diagnostics archive could not be made, in words for a log line.
struct ArchiveError
{
    QString message;
    bool operator==(const ArchiveError &) const = default;
};

namespace DiagnosticLog {

// How much of the log's end goes into the archive, in characters.
inline constexpr qsizetype archiveLogTail = 200'000;

// Builds "Log Files/Pondry Diagnostics.zip" from the report and the tail of the diagnostic
// log, staged in a fresh folder of "Log Files" that stays behind. Runs zip and waits for it,
// so keep it off the GUI thread. Fails when a staged file cannot be written, zip cannot be
// run, zip reports a failure or leaves no archive; the error says which.
Expected<QString, ArchiveError> makeArchive(const AppFolders &folders, const DiagnosticReport &report);

} // namespace DiagnosticLog

} // namespace pondry
