// Helper programs the end-to-end tests drive the X server with, xdotool above all.
#pragma once

#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>

namespace pondry::test {

// Runs a program to its end (waiting at most `timeoutMs`) and gives what it wrote to its
// standard output.
inline QString runProgram(const QString &program, const QStringList &arguments, int timeoutMs = 10000)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(timeoutMs);
    return QString::fromUtf8(process.readAllStandardOutput());
}

inline QString xdotool(const QStringList &arguments, int timeoutMs = 10000)
{
    return runProgram(QStringLiteral("xdotool"), arguments, timeoutMs);
}

// A window's frame as xdotool reports it, empty when there is no such window.
inline QRect geometryOf(const QString &window)
{
    QRect r;
    for (const QString &line : xdotool({"getwindowgeometry", "--shell", window}).split(QLatin1Char('\n'))) {
        const QString value = line.section(QLatin1Char('='), 1);
        if (line.startsWith(QLatin1String("X=")))
            r.moveLeft(value.toInt());
        else if (line.startsWith(QLatin1String("Y=")))
            r.moveTop(value.toInt());
        else if (line.startsWith(QLatin1String("WIDTH=")))
            r.setWidth(value.toInt());
        else if (line.startsWith(QLatin1String("HEIGHT=")))
            r.setHeight(value.toInt());
    }
    return r;
}

} // namespace pondry::test
