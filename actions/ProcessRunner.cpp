/*
 * Runs one external program to its end on the calling thread and gathers its output and status.
 * Runs marked endWhenQuitting enter their process group in a shared, mutex-guarded set while the
 * program is awaited. endAll, called from another thread, signals each group in that set, and the
 * blocked run calls return as their programs end.
 */
#include "actions/ProcessRunner.h"

#include <QFileInfo>
#include <QProcess>
#include <QSet>

#include <mutex>

#include <signal.h>
#include <unistd.h>

namespace pondry::ProcessRunner {

namespace {

struct Running
{
    std::mutex lock;
    QSet<qint64> groups;
};

Running &running()
{
    static Running r;
    return r;
}

} // namespace

void endAll()
{
    Running &r = running();
    const std::lock_guard guard(r.lock);
    // A negative pid addresses a whole process group.
    for (const qint64 group : std::as_const(r.groups))
        ::kill(-pid_t(group), SIGTERM);
}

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
    // A tool that asks for input gets end of file at once instead of waiting forever.
    process.setStandardInputFile(QProcess::nullDevice());

    if (request.endWhenQuitting) {
        // Its own process group, so that ending it also ends what it started.
        process.setChildProcessModifier([] { ::setpgid(0, 0); });
    }

    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted(-1)) {
        outcome.startError = process.errorString();
        return outcome;
    }
    outcome.started = true;
    const qint64 pid = process.processId();
    if (request.endWhenQuitting) {
        // The lock covers only the insertion; held across the wait below, it would block endAll.
        // The pid serves as the group number because setpgid(0, 0) makes the child the leader of
        // its own group.
        Running &r = running();
        const std::lock_guard guard(r.lock);
        r.groups.insert(pid);
    }
    process.waitForFinished(-1);
    if (request.endWhenQuitting) {
        Running &r = running();
        const std::lock_guard guard(r.lock);
        r.groups.remove(pid);
    }
    outcome.standardOutput = process.readAllStandardOutput();
    outcome.standardError = process.readAllStandardError();
    outcome.status = process.exitCode();
    if (process.exitStatus() == QProcess::CrashExit && outcome.status == 0)
        outcome.status = 1; // a crash must never read as success
    return outcome;
}

} // namespace pondry::ProcessRunner
