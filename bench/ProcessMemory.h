// Resident memory and processor time of processes as the kernel reports them, for the
// benchmarks' memory and CPU figures.
#pragma once

#include <QFile>
#include <QList>

namespace pondry::bench {

// A "kB" field of /proc/self/status ("VmRSS:", "VmHWM:"), or -1 when it cannot be read.
inline qint64 statusKiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Lets VmHWM start again from the current resident size.
inline void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// How far the resident size rose above where it stood at `start()`, at its highest.
struct PeakGrowth
{
    qint64 base = 0;
    void start()
    {
        resetPeak();
        base = statusKiB("VmRSS:");
    }
    double mib() const { return double(statusKiB("VmHWM:") - base) / 1024.0; }
};

// User and system CPU time of a whole process (its threads that have ended too), in clock ticks;
// -1 when it cannot be read. With `thread`, that thread's alone.
inline qint64 processCpuTicks(qint64 pid, qint64 thread = -1)
{
    QFile stat(thread < 0 ? QStringLiteral("/proc/%1/stat").arg(pid) : QStringLiteral("/proc/%1/task/%2/stat").arg(pid).arg(thread));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // Fields after the command name, which is in parentheses and may hold spaces.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 12 ? fields.at(11).toLongLong() + fields.at(12).toLongLong() : -1;
}

// Page faults a whole process has taken without reading from disk (each first touch of fresh
// memory is one); -1 when they cannot be read.
inline qint64 processMinorFaults(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 7 ? fields.at(7).toLongLong() : -1;
}

} // namespace pondry::bench
