#include "actions/ProcessRunner.h"

#include <QFileInfo>
#include <QProcess>

namespace pondry::ProcessRunner {

Outcome run(const Request &request)
{
    Outcome outcome;
    // QProcess would search PATH for a bare name; callers resolve their tools themselves.
    if (!QFileInfo(request.program).isAbsolute()) {
        outcome.startError = QStringLiteral("“%1” is not a path to a program.").arg(request.program);
        return outcome;
    }

    QProcess process;
    process.setProgram(request.program);
    process.setArguments(request.arguments);
    if (request.environment)
        process.setProcessEnvironment(*request.environment);
    if (!request.workingDirectory.isEmpty())
        process.setWorkingDirectory(request.workingDirectory);
    if (!request.keepStandardOutput)
        process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardInputFile(QProcess::nullDevice());

    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted(-1)) {
        outcome.startError = process.errorString();
        return outcome;
    }
    outcome.started = true;
    process.waitForFinished(-1);
    outcome.standardOutput = process.readAllStandardOutput();
    outcome.standardError = process.readAllStandardError();
    outcome.status = process.exitCode();
    if (process.exitStatus() == QProcess::CrashExit && outcome.status == 0)
        outcome.status = 1; // a crash must never read as success
    return outcome;
}

} // namespace pondry::ProcessRunner
