#include "PondryHandOff.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>

extern char **environ;

namespace pondry::PondryHandOff {

QString findProgram(const QString &helperFolder)
{
    const QFileInfo beside(QDir(helperFolder), QStringLiteral("pondry"));
    if (!helperFolder.isEmpty() && beside.isFile() && beside.isExecutable())
        return beside.absoluteFilePath();
    return QStandardPaths::findExecutable(QStringLiteral("pondry"));
}

QString run(const QString &program, const QString &url, int waitMs)
{
    // The URL carries the user's paths: it goes to Pondry alone, never to a desktop's opener,
    // which would offer it to a web browser when no handler is registered.
    // Spawned by hand rather than through QProcess, which ends a child it still owns: a pondry
    // that is still going when the wait is over is Pondry starting, and must outlive the helper.
    const QByteArray path = QFile::encodeName(program);
    const QByteArray argument = url.toUtf8();
    char *const argv[] = {const_cast<char *>(path.constData()), const_cast<char *>(argument.constData()), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, path.constData(), nullptr, nullptr, argv, environ);
    if (spawned != 0)
        return QStringLiteral("cannot run %1: %2").arg(program, QString::fromLocal8Bit(std::strerror(spawned)));

    const QDeadlineTimer deadline(waitMs);
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            break;
        if (done < 0 && errno != EINTR)
            return QStringLiteral("lost track of %1").arg(program);
        if (deadline.hasExpired())
            return {}; // still starting: Pondry has it
        QThread::msleep(20);
    }
    if (!WIFEXITED(status))
        return QStringLiteral("%1 ended abnormally").arg(program);
    if (WEXITSTATUS(status) != 0)
        return QStringLiteral("Pondry did not take the items (pondry exited with status %1)").arg(WEXITSTATUS(status));
    return {};
}

} // namespace pondry::PondryHandOff
