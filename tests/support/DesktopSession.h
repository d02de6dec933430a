#pragma once

#include "support/RunningPondry.h"

#include <QByteArray>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace pondry::test {

// A desktop session for end-to-end tests of the programs that reach Pondry through the
// pondry:// scheme handler: private data, config and XDG data folders, org.pondry.Pondry.desktop from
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
    DesktopSession(const DesktopSession &) = delete;
    DesktopSession &operator=(const DesktopSession &) = delete;

    const QProcessEnvironment &environment() const { return m_pondry.environment(); }
    QString root() const { return m_pondry.root(); }
    QString path(const QString &relative) const { return m_pondry.path(relative); }
    QString dataPath() const { return m_pondry.dataPath(); }
    // $XDG_DATA_HOME/pondry-widget, the widget's own folder
    QString widgetFolder() const { return path(QStringLiteral("xdg-data/pondry-widget")); }

    // Writes bytes to a file below the root, creating its folders; returns its path.
    QString write(const QString &relative, const QByteArray &bytes) const { return m_pondry.write(relative, bytes); }
    QByteArray read(const QString &relative) const { return m_pondry.read(relative); }

    // Starts the session's Pondry and waits until it answers requests. False (with the reason
    // in `why`) when another Pondry owns the name or it does not come up.
    bool startPondry(QString *why);
    // `pondry --quit`, then waits for the program to end: the stores are written by then.
    bool quitPondry();

    // Runs a program to its end in `workingDirectory`, with `input` on its standard input.
    Outcome run(const QString &program, const QStringList &arguments, const QString &workingDirectory = {},
                const QByteArray &input = {}) const;

    // "shelves.json" as it is on disk now.
    QJsonObject library() const { return m_pondry.library(); }
    // The local paths of the items of every open and recent shelf, one list per shelf.
    QList<QStringList> shelfPaths() const;

private:
    // A first launch: the session writes no settings.
    RunningPondry m_pondry{QByteArray()};
};

} // namespace pondry::test
