#include "Shell/LoginItem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace pondry::LoginItem {

QString entryPath()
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
    quoted.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    quoted.replace(QLatin1Char('%'), QLatin1String("%%"));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString setEnabled(bool enabled, const QString &executable)
{
    const QString path = entryPath();
    if (!enabled) {
        QFile file(path);
        if (!file.exists() || file.remove())
            return {};
        return file.errorString();
    }

    const QString exec = execValue(executable);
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
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    file.write(entry);
    if (!file.commit())
        return file.errorString();
    return {};
}

} // namespace pondry::LoginItem
