/*
 * Keeps the autostart entry that opens the program at login in step with the setting. setEnabled()
 * writes or removes the entry, taking its Exec= value from execFor(), which falls back on
 * execValue() for quoting. In the other direction, needsRepair() reads the entry back, using
 * isHidden() for the user's choice in the desktop and programOf() to see whether the program still
 * exists. execValue() and programOf() must stay exact inverses, or a good entry would be taken for
 * a broken one.
 */
#include "Shell/LoginItem.h"

#include "storage/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace pondry::LoginItem {

QString entryPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/autostart/org.pondry.Pondry.desktop");
}

QString legacyEntryPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/autostart/pondry.desktop");
}

QString execValue(const QString &executable)
{
    // A line break cannot be carried by a desktop entry value at all.
    if (executable.isEmpty() || executable.contains(QLatin1Char('\n')) || executable.contains(QLatin1Char('\r')))
        return {};
    // Inside the quotes the format reserves ", `, $ and \; the value itself then escapes every
    // backslash once more, and a literal % is written %%.
    QString quoted;
    for (const QChar c : executable) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    // Has to follow the loop, because the backslashes added there need doubling too: /opt/a$b
    // becomes /opt/a\$b and then /opt/a\\$b, and a backslash in the path itself ends up as four.
    quoted.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    quoted.replace(QLatin1Char('%'), QLatin1String("%%"));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString execFor(const QString &executable)
{
    // Canonical paths are compared, so a link on PATH that leads to this executable counts as the
    // same program.
    const QString onPath = QStandardPaths::findExecutable(QStringLiteral("pondry"));
    if (!onPath.isEmpty() && !executable.isEmpty()
        && QFileInfo(onPath).canonicalFilePath() == QFileInfo(executable).canonicalFilePath())
        return QStringLiteral("pondry");
    return execValue(executable);
}

QString programOf(const QByteArray &entry)
{
    QString exec;
    // The first line starting with Exec= decides, whatever group it is in.
    for (const QByteArray &line : entry.split('\n')) {
        if (line.startsWith("Exec=")) {
            exec = QString::fromUtf8(line.mid(5)).trimmed();
            break;
        }
    }
    if (exec.isEmpty())
        return {};
    QString program;
    if (exec.startsWith(QLatin1Char('"'))) {
        // Undoes execValue: the value's own escapes first, then those inside the quotes.
        const QString value = exec.replace(QLatin1String("\\\\"), QLatin1String("\\")).replace(QLatin1String("%%"), QLatin1String("%"));
        // Starts after the opening quote and takes the character after a backslash literally. For
        // /opt/a$b the entry holds "/opt/a\\$b", the replacement above leaves "/opt/a\$b", and
        // this loop gives /opt/a$b again.
        bool escaped = false;
        bool closed = false;
        for (qsizetype i = 1; i < value.size(); ++i) {
            const QChar c = value[i];
            if (escaped) {
                program += c;
                escaped = false;
            } else if (c == QLatin1Char('\\')) {
                escaped = true;
            } else if (c == QLatin1Char('"')) {
                closed = true;
                break;
            } else {
                program += c;
            }
        }
        // Without a closing quote the value is cut short and names no program, which needsRepair()
        // takes as a reason to write it again.
        if (!closed)
            return {};
    } else {
        // An unquoted value ends at the first space, so arguments are dropped.
        program = exec.section(QLatin1Char(' '), 0, 0);
    }
    if (!QDir::isAbsolutePath(program))
        return QStandardPaths::findExecutable(program);
    const QFileInfo info(program);
    return info.isFile() && info.isExecutable() ? program : QString();
}

bool isHidden(const QByteArray &entry)
{
    bool mainGroup = false;
    for (const QByteArray &raw : entry.split('\n')) {
        const QByteArray line = raw.trimmed();
        // Any other group header switches the search off again, so a Hidden key in a later group
        // has no effect.
        if (line.startsWith('['))
            mainGroup = line == "[Desktop Entry]";
        else if (mainGroup && line.startsWith("Hidden") && line.mid(6).trimmed().startsWith('='))
            return line.mid(line.indexOf('=') + 1).trimmed() == "true";
    }
    return false;
}

bool needsRepair(bool enabled)
{
    // While the earlier entry exists it alone decides: one that is hidden is left alone, one that
    // is active or cannot be read asks for repair.
    if (QFile legacy(legacyEntryPath()); legacy.exists())
        return !legacy.open(QIODevice::ReadOnly) || !isHidden(legacy.readAll());
    QFile file(entryPath());
    // A file that exists but cannot be opened is not reported; only a missing one is, and only
    // with the setting on.
    if (!file.open(QIODevice::ReadOnly))
        return enabled && !QFileInfo::exists(entryPath());
    const QByteArray entry = file.readAll();
    if (isHidden(entry))
        return false;
    return programOf(entry).isEmpty();
}

QString setEnabled(bool enabled, const QString &executable)
{
    const QString path = entryPath();
    // An earlier version's entry would go on starting Pondry whatever the setting says.
    QFile legacy(legacyEntryPath());
    if (legacy.exists() && !legacy.remove())
        return legacy.errorString();
    // From here on the earlier entry is gone, whichever way the setting goes.
    if (!enabled) {
        QFile file(path);
        if (!file.exists() || file.remove())
            return {};
        return file.errorString();
    }

    const QString exec = execFor(executable);
    if (exec.isEmpty())
        return QStringLiteral("the program's path cannot be written into an autostart entry");
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return QStringLiteral("cannot create the folder %1").arg(QFileInfo(path).absolutePath());

    const QByteArray entry = QByteArrayLiteral("[Desktop Entry]\n"
                                               "Type=Application\n"
                                               "Name=Pondry\n"
                                               "Comment=Temporary shelves for files, text and links\n"
                                               "Icon=pondry\n")
                             + "Exec=" + exec.toUtf8() + "\n"
                             + QByteArrayLiteral("Terminal=false\n"
                                                 "X-GNOME-Autostart-enabled=true\n");
    // Atomically and checked to the disk: a short entry left by a full disk would look written
    // and start nothing at login.
    if (auto error = PrivateFiles::writeAtomically(path, entry))
        return error->toString();
    return {};
}

} // namespace pondry::LoginItem
