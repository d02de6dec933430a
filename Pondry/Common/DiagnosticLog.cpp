/*
 * Turns messages into escaped single-line records and appends them to a size-limited file on one
 * worker thread. log() checks the flag, formats the line and resolves the path on the calling
 * thread, then queues both for append(), which does the file work. Since queued appends run one at
 * a time, a rotation cannot fall between another queued line's size check and its write.
 * waitForPendingWrites() drains that same queue.
 */
#include "Common/DiagnosticLog.h"

#include "storage/AppFolders.h"
#include "storage/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRunnable>
#include <QThreadPool>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pondry::DiagnosticLog {

namespace {

// One thread, so lines reach the file in the order they were submitted.
QThreadPool &queue()
{
    static QThreadPool pool;
    // A function-local static is initialised once even when several threads arrive together, so
    // the one-thread limit is set before a caller can start a task.
    static const bool configured = [] {
        pool.setMaxThreadCount(1);
        pool.setObjectName(QStringLiteral("pondry.log"));
        return true;
    }();
    Q_UNUSED(configured);
    return pool;
}

QString hex(char32_t code, int width)
{
    return QString::number(static_cast<uint>(code), 16).toUpper().rightJustified(width, u'0');
}

QString rotatedPath(const QString &path)
{
    const QFileInfo info(path);
    // Only the last suffix is cut off: "pondry.log" gives "pondry.1.log" in the same folder.
    return info.dir().filePath(info.completeBaseName() + QStringLiteral(".1.log"));
}

} // namespace

LockedFlag &isEnabled()
{
    static LockedFlag flag;
    return flag;
}

QString logFilePath()
{
    return QDir(AppFolders::dataRoot())
        .filePath(json::toString(AppFolders::Kind::logs) + QStringLiteral("/pondry.log"));
}

QString escaped(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (char32_t code : text.toUcs4()) {
        switch (code) {
        case U'\\': out += QStringLiteral("\\\\"); continue;
        case U'\n': out += QStringLiteral("\\n"); continue;
        case U'\r': out += QStringLiteral("\\r"); continue;
        case U'\t': out += QStringLiteral("\\t"); continue;
        default: break;
        }
        const bool c0 = code < 0x20 || code == 0x7F;
        const bool c1 = code >= 0x80 && code < 0xA0; // includes NEXT LINE (U+0085)
        const bool separator = code == 0x2028 || code == 0x2029;
        if (c0 || c1)
            out += QStringLiteral("\\x") + hex(code, 2);
        else if (separator)
            out += QStringLiteral("\\u") + hex(code, 4);
        else
            out += QString::fromUcs4(&code, 1);
    }
    return out;
}

QString formatLine(const QDateTime &when, const QString &category, const QString &message)
{
    const QString stamp = when.toUTC().toString(Qt::ISODate);
    return stamp + QStringLiteral(" [") + escaped(category) + QStringLiteral("] ")
           + escaped(message) + u'\n';
}

void append(const QString &path, const QByteArray &line)
{
    PrivateFiles::makeFolder(QFileInfo(path).absolutePath());

    const QByteArray nativePath = QFile::encodeName(path);
    struct stat status {};
    // The size is checked before the write, so a file may pass the threshold by its last line. The
    // rename replaces an earlier ".1.log", which leaves one old file at most. If it fails, the
    // line still goes to the current file.
    if (::stat(nativePath.constData(), &status) == 0 && status.st_size > rotationThreshold)
        ::rename(nativePath.constData(), QFile::encodeName(rotatedPath(path)).constData());

    // O_CREAT covers the missing file. Any other failure drops the line: replacing the file
    // here would throw away a log we merely could not open.
    const int fd = ::open(nativePath.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    // The mode given to open() counts only when the file is created. An existing file with group
    // or other bits, such as 0644 (0644 & 077 = 044), is narrowed here.
    if (::fstat(fd, &status) == 0 && (status.st_mode & 077) != 0)
        ::fchmod(fd, 0600);
    const char *data = line.constData();
    qsizetype left = line.size();
    // write() may take only part of the line, so the loop goes on from where it stopped. An
    // interrupted call is repeated; after another error the rest of the line is dropped.
    while (left > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        data += written;
        left -= written;
    }
    ::close(fd);
}

void log(const QString &message, const QString &category)
{
    if (!isEnabled().value())
        return;
    // The time is taken here, so the stamp tells when the message was logged, not when it was
    // written. The task holds its own copies of path and line because it outlives this call.
    const QByteArray line = formatLine(QDateTime::currentDateTimeUtc(), category, message).toUtf8();
    const QString path = logFilePath();
    queue().start([path, line] { append(path, line); });
}

void waitForPendingWrites()
{
    queue().waitForDone();
}

} // namespace pondry::DiagnosticLog
