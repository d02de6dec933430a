#include "actions/ScriptsFolder.h"

#include "storage/PrivateFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace pondry::ScriptsFolder {

QString path()
{
    // A data folder moved by PONDRY_DATA_DIR takes the scripts along, so that such a run (a
    // test, a portable copy) writes nothing outside it.
    const QString moved = qEnvironmentVariable("PONDRY_DATA_DIR");
    if (!moved.isEmpty() && QDir::isAbsolutePath(moved))
        return QDir::cleanPath(moved + QStringLiteral("/Scripts"));
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (dataHome.isEmpty() || !QDir::isAbsolutePath(dataHome))
        dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    return QDir::cleanPath(dataHome + QStringLiteral("/Pondry/Scripts"));
}

QUrl url()
{
    return QUrl::fromLocalFile(path() + u'/');
}

QList<CustomScript> menuScripts(bool scriptsEnabled)
{
    if (!scriptsEnabled)
        return {};
    return CustomScript::list(path());
}

QByteArray exampleScript()
{
    // Run with /bin/sh like every ".sh" script here, so the first line names it too.
    return QByteArrayLiteral(
        "#!/bin/sh\n"
        "# Example Pondry script: every file on the shelf is passed as an argument.\n"
        "# Files you write to $PONDRY_OUTPUT_DIR are added to the shelf afterwards.\n"
        "for f in \"$@\"; do\n"
        "  cp \"$f\" \"$PONDRY_OUTPUT_DIR/Copy of $(basename \"$f\")\"\n"
        "done");
}

QString installExampleIfNeeded()
{
    const QString folder = path();
    struct stat st{};
    if (::lstat(QFile::encodeName(folder).constData(), &st) == 0)
        return {};
    // Scripts here run with the user's rights: nobody else may put one in, so the folders this
    // creates (also Pondry's own, when it is new) are private.
    QString existing = folder;
    QStringList missing;
    while (!QFileInfo::exists(existing)) {
        missing.prepend(existing);
        existing = QFileInfo(existing).path();
    }
    QStringList made;
    // The example comes only with a new folder: one left empty by a failed write would keep it
    // out for good, so what this made goes again and a later launch tries anew.
    const auto undo = [&] {
        for (auto dir = made.crbegin(); dir != made.crend(); ++dir)
            ::rmdir(QFile::encodeName(*dir).constData());
    };
    for (const QString &dir : std::as_const(missing)) {
        if (::mkdir(QFile::encodeName(dir).constData(), 0700) == 0) {
            made.append(dir);
        } else if (errno != EEXIST) {
            const QString reason = QString::fromLocal8Bit(std::strerror(errno));
            undo();
            return QStringLiteral("cannot create the folder %1: %2").arg(dir, reason);
        }
    }
    if (auto error = PrivateFiles::writeAtomically(QDir(folder).filePath(QStringLiteral("Duplicate Files.sh")),
                                                   exampleScript())) {
        undo();
        return error->toString();
    }
    return {};
}

} // namespace pondry::ScriptsFolder
