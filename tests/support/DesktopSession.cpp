#include "support/DesktopSession.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <QUrl>

namespace pondry::test {

namespace {

const QString busName = QStringLiteral("org.pondry.Pondry");

bool nameOwned()
{
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(busName).value();
}

} // namespace

DesktopSession::DesktopSession()
{
    for (const char *dir : {"data", "config", "xdg-data/applications", "bin", "runtime"})
        QDir(m_root.path()).mkpath(QString::fromLatin1(dir));
    QFile::link(QStringLiteral(PONDRY_EXECUTABLE), path("bin/pondry"));
    QFile::copy(QStringLiteral(PONDRY_DESKTOP_ENTRY), path("xdg-data/applications/pondry.desktop"));
    write(QStringLiteral("config/mimeapps.list"),
          "[Default Applications]\nx-scheme-handler/pondry=pondry.desktop\n");

    m_env = QProcessEnvironment::systemEnvironment();
    m_env.insert("PATH", path("bin") + ':' + m_env.value("PATH"));
    m_env.insert("PONDRY_DATA_DIR", dataPath());
    m_env.insert("XDG_CONFIG_HOME", path("config"));
    m_env.insert("XDG_DATA_HOME", path("xdg-data"));
    m_env.insert("PONDRY_ALERT_LOG", path("alerts.jsonl"));
    for (const char *name : {"QT_QPA_PLATFORM", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                             "GNOME_DESKTOP_SESSION_ID", "BROWSER"})
        m_env.remove(QString::fromLatin1(name));
}

DesktopSession::~DesktopSession()
{
    if (m_pondry && m_pondry->state() != QProcess::NotRunning) {
        m_pondry->kill();
        m_pondry->waitForFinished(5000);
    }
}

QString DesktopSession::write(const QString &relative, const QByteArray &bytes) const
{
    const QString full = path(relative);
    QDir().mkpath(QFileInfo(full).absolutePath());
    QFile file(full);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
    return full;
}

QByteArray DesktopSession::read(const QString &relative) const
{
    QFile file(path(relative));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool DesktopSession::startPondry(QString *why)
{
    if (nameOwned()) {
        *why = QStringLiteral("another Pondry owns the name");
        return false;
    }
    m_pondry = std::make_unique<QProcess>();
    m_pondry->setProcessEnvironment(m_env);
    m_pondry->start(QStringLiteral(PONDRY_EXECUTABLE), {});
    if (!m_pondry->waitForStarted() || !QTest::qWaitFor([] { return nameOwned(); }, 15000)) {
        *why = QString::fromUtf8(m_pondry->readAllStandardError());
        return false;
    }
    // Requests wait for the launch to finish, so an answered one means launched.
    QDBusMessage ping = QDBusMessage::createMethodCall(busName, QStringLiteral("/org/pondry/Pondry"), busName,
                                                      QStringLiteral("OpenUrl"));
    ping.setArguments({QStringLiteral("pondry://nothing-here")});
    const QDBusMessage reply = QDBusConnection::sessionBus().call(ping, QDBus::Block, 15000);
    // Pondry's own answer is that nothing is there; the bus's errors (a time-out) are others.
    if (reply.errorName() != QLatin1String("org.pondry.Pondry.Error.Failed")) {
        *why = reply.errorMessage();
        return false;
    }
    return true;
}

bool DesktopSession::quitPondry()
{
    if (!m_pondry)
        return false;
    const Outcome quit = run(QStringLiteral(PONDRY_EXECUTABLE), {QStringLiteral("--quit")});
    return quit.exitCode == 0 && m_pondry->waitForFinished(15000) && m_pondry->exitStatus() == QProcess::NormalExit
           && m_pondry->exitCode() == 0;
}

bool DesktopSession::pondryRunning() const
{
    return m_pondry && m_pondry->state() == QProcess::Running;
}

DesktopSession::Outcome DesktopSession::run(const QString &program, const QStringList &arguments,
                                            const QString &workingDirectory, const QByteArray &input) const
{
    QProcess process;
    process.setProcessEnvironment(m_env);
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

QJsonObject DesktopSession::library() const
{
    return QJsonDocument::fromJson(read(QStringLiteral("data/shelves.json"))).object();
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
