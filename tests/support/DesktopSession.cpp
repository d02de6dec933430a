#include "support/DesktopSession.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QUrl>

namespace pondry::test {

DesktopSession::DesktopSession()
{
    for (const char *dir : {"xdg-data/applications", "bin", "runtime"})
        QDir().mkpath(path(QString::fromLatin1(dir)));
    QFile::link(QStringLiteral(PONDRY_EXECUTABLE), path("bin/pondry"));
    QFile::copy(QStringLiteral(PONDRY_DESKTOP_ENTRY), path("xdg-data/applications/org.pondry.Pondry.desktop"));
    write(QStringLiteral("config/mimeapps.list"),
          "[Default Applications]\nx-scheme-handler/pondry=org.pondry.Pondry.desktop\n");

    QProcessEnvironment &env = m_pondry.environment();
    env.insert("PATH", path("bin") + ':' + env.value("PATH"));
    for (const char *name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID",
                             "BROWSER"})
        env.remove(QString::fromLatin1(name));
}

bool DesktopSession::startPondry(QString *why)
{
    const ::testing::AssertionResult started = m_pondry.start();
    if (!started)
        *why = QString::fromUtf8(started.message());
    return started;
}

bool DesktopSession::quitPondry()
{
    return m_pondry.quit();
}

DesktopSession::Outcome DesktopSession::run(const QString &program, const QStringList &arguments,
                                            const QString &workingDirectory, const QByteArray &input) const
{
    QProcess process;
    process.setProcessEnvironment(environment());
    if (!workingDirectory.isEmpty())
        process.setWorkingDirectory(workingDirectory);
    process.start(program, arguments);
    if (!process.waitForStarted())
        return {};
    process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(30000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardOutput(),
            process.readAllStandardError()};
}

QList<QStringList> DesktopSession::shelfPaths() const
{
    QList<QStringList> shelves;
    const QJsonObject lib = library();
    for (const char *list : {"open", "recent"}) {
        for (const QJsonValue &shelf : lib.value(QLatin1String(list)).toArray()) {
            QStringList paths;
            for (const QJsonValue &item : shelf.toObject().value(QLatin1String("items")).toArray())
                paths.append(QUrl(item.toObject().value(QLatin1String("url")).toString()).toLocalFile());
            shelves.append(paths);
        }
    }
    return shelves;
}

} // namespace pondry::test
