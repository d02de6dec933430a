#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace pondry::test {

// A desktop session for end-to-end tests of the programs that reach Pondry through the
// pondry:// scheme handler: private data, config and XDG data folders, pondry.desktop from
// packaging/ registered as the handler the way a user's mimeapps.list does it, and the built
// pondry found on PATH as the installed one would be. The desktop environment is left unnamed,
// so xdg-open takes its generic XDG path.
class DesktopSession
{
public:
    struct Outcome
    {
        int exitCode = -1;
        QByteArray out;
        QByteArray err;
    };

    DesktopSession();
    ~DesktopSession();
    DesktopSession(const DesktopSession &) = delete;
    DesktopSession &operator=(const DesktopSession &) = delete;

    const QProcessEnvironment &environment() const { return m_env; }
    QString root() const { return m_root.path(); }
    QString path(const QString &relative) const { return m_root.filePath(relative); }
    QString dataPath() const { return path(QStringLiteral("data")); }
    // $XDG_DATA_HOME/pondry-widget, the widget's own folder
    QString widgetFolder() const { return path(QStringLiteral("xdg-data/pondry-widget")); }

    // Writes bytes to a file below the root, creating its folders; returns its path.
    QString write(const QString &relative, const QByteArray &bytes) const;
    QByteArray read(const QString &relative) const;

    // Starts the session's Pondry and waits until it answers requests. False (with the reason
    // in `why`) when another Pondry owns the name or it does not come up.
    bool startPondry(QString *why);
    // `pondry --quit`, then waits for the program to end: the stores are written by then.
    bool quitPondry();
    bool pondryRunning() const;

    // Runs a program to its end in `workingDirectory`, with `input` on its standard input.
    Outcome run(const QString &program, const QStringList &arguments, const QString &workingDirectory = {},
                const QByteArray &input = {}) const;

    // "shelves.json" as it is on disk now.
    QJsonObject library() const;
    // The local paths of the items of every open and recent shelf, one list per shelf.
    QList<QStringList> shelfPaths() const;

private:
    QTemporaryDir m_root;
    QProcessEnvironment m_env;
    std::unique_ptr<QProcess> m_pondry;
};

} // namespace pondry::test
