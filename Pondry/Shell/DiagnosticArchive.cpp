/*
 * Packs a short report and the end of the log into a zip file for diagnostics. makeArchive()
 * writes both texts into a staging folder, then runs the external zip program on that folder and
 * returns the archive's path. The steps depend on each other, so the first failure ends the work
 * with an ArchiveError that carries a readable reason. The caller is blocked while zip runs.
 */
#include "Shell/DiagnosticArchive.h"

#include "Common/DiagnosticLog.h"
#include "storage/AppFolders.h"
#include "storage/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QSysInfo>

namespace pondry {

namespace {

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// The log's text, or nothing when it is missing or not UTF-8.
std::optional<QString> readLog(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() returns a proxy that does its work on conversion to QString, so the spelled-out
    // type matters: hasError() then reports on a finished conversion. Stateless makes a sequence
    // cut off at the end count as an error.
    QString text = decoder.decode(file.readAll());
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// Counts UTF-16 units, and the result can be one shorter than count: for 10 units and a count of 4
// the cut is at 6, or at 7 when unit 6 is the second half of a pair.
QString tail(const QString &text, qsizetype count)
{
    if (text.size() <= count)
        return text;
    qsizetype from = text.size() - count;
    // Never start in the middle of a surrogate pair.
    if (text.at(from).isLowSurrogate())
        ++from;
    return text.mid(from);
}

// Wrapping the text in ArchiveError selects the error side; a plain QString is what the successful
// return hands over.
Expected<QString, ArchiveError> failure(const QString &text)
{
    return ArchiveError{text};
}

} // namespace

QString DiagnosticReport::systemDescription()
{
    return QStringLiteral("Linux %1 (%2)").arg(QSysInfo::kernelVersion(), QSysInfo::prettyProductName());
}

QString DiagnosticReport::text() const
{
    return QStringLiteral("Pondry ") + version + u'\n'
           + system + u'\n'
           + QStringLiteral("Open shelves ") + QString::number(openShelves) + u'\n'
           + QStringLiteral("Settings: shake=") + boolText(shakeEnabled)
           + QStringLiteral(" notch=") + boolText(notchDrop)
           + QStringLiteral(" links=") + linkService + u'\n';
}

namespace DiagnosticLog {

Expected<QString, ArchiveError> makeArchive(const AppFolders &folders, const DiagnosticReport &report)
{
    const QString staging = folders.uniqueFolder(AppFolders::Kind::logs);
    const QDir stagingDir(staging);

    if (auto error = PrivateFiles::writeAtomically(stagingDir.filePath(QStringLiteral("diagnostics.txt")),
                                                   report.text().toUtf8()))
        return failure(error->toString());

    // A log that can't be read is no failure, and the archive then holds the report alone; failing
    // to write the copy is one.
    if (const std::optional<QString> log = readLog(logFilePath())) {
        if (auto error = PrivateFiles::writeAtomically(stagingDir.filePath(QStringLiteral("pondry.log")),
                                                       tail(*log, archiveLogTail).toUtf8()))
            return failure(error->toString());
    }

    const QFileInfo stagingInfo(staging);
    const QString logsFolder = stagingInfo.absolutePath();
    const QString archive = QDir(logsFolder).filePath(QStringLiteral("Pondry Diagnostics.zip"));
    // zip would add to an existing archive instead of replacing it.
    QFile::remove(archive);

    const QString zip = QStandardPaths::findExecutable(QStringLiteral("zip"));
    if (zip.isEmpty())
        return failure(QStringLiteral("zip is not installed"));
    QProcess process;
    process.setProgram(zip);
    process.setWorkingDirectory(logsFolder);
    // Relative to "Log Files", so the archive holds the staging folder by its own name.
    process.setArguments({QStringLiteral("-q"), QStringLiteral("-r"), QStringLiteral("-X"),
                          archive, stagingInfo.fileName()});
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start();
    if (!process.waitForStarted())
        return failure(QStringLiteral("zip could not be started: ") + process.errorString());
    if (!process.waitForFinished(120'000)) {
        // After the two minutes the process is killed and waited for, so that it has ended before
        // the QProcess is destroyed.
        process.kill();
        process.waitForFinished();
        return failure(QStringLiteral("zip did not finish"));
    }
    // The exit code means something only after a normal exit, so a crash is ruled out first.
    if (process.exitStatus() != QProcess::NormalExit)
        return failure(QStringLiteral("zip crashed"));
    if (process.exitCode() != 0) {
        const QString said = QString::fromLocal8Bit(process.readAll()).trimmed();
        // The output of zip is inserted last, so a "%1" within it is not taken for a placeholder.
        return failure(QStringLiteral("zip failed with status %1%2")
                           .arg(process.exitCode())
                           .arg(said.isEmpty() ? QString() : QStringLiteral(": ") + said));
    }
    if (!QFileInfo(archive).isFile())
        return failure(QStringLiteral("zip left no archive"));
    QFile::setPermissions(archive, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return archive;
}

} // namespace DiagnosticLog

} // namespace pondry
