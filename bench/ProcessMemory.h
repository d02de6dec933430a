// Resident memory of this process as the kernel reports it, for the benchmarks' memory targets.
#pragma once

#include <QFile>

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

} // namespace pondry::bench
