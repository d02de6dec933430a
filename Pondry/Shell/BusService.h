#pragma once

#include "Shell/CommandLine.h"
#include "Common/RequestResult.h"

#include <QDBusContext>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

namespace pondry {

// The running Pondry on the session bus (org.pondry.Pondry at /org/pondry/Pondry): what a
// second `pondry` hands over, the file-manager entry and the six Pondry actions. Every method
// is answered once the request has been carried out; failures come back as D-Bus errors with
// the message a person would read.
class BusService : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.pondry.Pondry")

public:
    // trusted: the caller is this very program, started by the user from a command line.
    using Handler = std::function<void(const LaunchRequest &request, bool trusted,
                                       std::function<void(const RequestResult &)> done)>;

    explicit BusService(Handler handler, QObject *parent = nullptr);

    // Exports the object; the caller claims the name afterwards, so nobody finds the name
    // without the object behind it.
    bool exportOn(QDBusConnection bus);

    static inline const QString errorName = QStringLiteral("org.pondry.Pondry.Error.Failed");

    // Calls beyond these (characters of one URL, of all arguments together) are refused with
    // org.freedesktop.DBus.Error.LimitsExceeded before anything else looks at them.
    static constexpr qsizetype longestUrl = 64 * 1024;
    static constexpr qsizetype largestRequest = 16 * 1024 * 1024;
    // Why the request is refused for its size, or empty.
    static QString refusal(const LaunchRequest &request);

public Q_SLOTS:
    Q_SCRIPTABLE void OpenUrl(const QString &url);
    Q_SCRIPTABLE void Reopen();
    Q_SCRIPTABLE void AddFiles(const QStringList &files);
    Q_SCRIPTABLE void Quit();
    Q_SCRIPTABLE void PutFilesOnShelf(const QStringList &files, bool newShelf);
    // Answers the link and the service's notice about it (empty when it has none), for
    // example that the link lives shorter than asked.
    Q_SCRIPTABLE QString CreateShareLink(const QStringList &files, const QString &linkTitle,
                                         const QString &linkType, const QString &expiration,
                                         bool copyLink, QString &notice);
    Q_SCRIPTABLE QStringList TakeFilesFromShelf(bool closeShelf);
    Q_SCRIPTABLE void NewShelf();
    Q_SCRIPTABLE void PasteIntoNewShelf();
    Q_SCRIPTABLE void BringBackLastShelf();

private:
    void dispatch(const LaunchRequest &request);
    bool callerIsThisProgram() const;

    Handler m_handler;
};

} // namespace pondry
