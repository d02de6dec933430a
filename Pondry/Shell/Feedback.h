#pragma once

#include "Shell/DiagnosticArchive.h"
#include "storage/AppFolders.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace pondry {

class AppModel;

// The feedback mail: a message to the support address with the diagnostics archive attached,
// composed in the user's mail program through xdg-email. Without one, a mailto: link opens
// whatever handles mail and the archive is shown in the file manager to attach by hand.
class Feedback : public QObject
{
    Q_OBJECT

public:
    static inline const QString address = QStringLiteral("feedback@pondry.app");
    static inline const QString subject = QStringLiteral("Pondry Feedback");

    // "Pondry <version> feedback" and an empty line.
    static QString body(const QString &version);
    static QUrl mailtoUrl(const QString &body);

    explicit Feedback(QObject *parent = nullptr);

    // The desktop's side, which tests stand in for: opening a URL, and showing a file selected
    // in the file manager (org.freedesktop.FileManager1, else its folder).
    std::function<void(const QUrl &)> openUrl;
    std::function<void(const QString &path)> reveal;

    // Builds the archive on a worker thread, then composes the mail. An archive that fails
    // leaves the mail without an attachment; the user is not bothered with why.
    void start(const QString &version, const AppFolders &folders, const DiagnosticReport &report);
    // Composes the mail now, with the archive when there is one.
    void compose(const QString &body, const std::optional<QString> &archive);

    // The Help menu's and About window's command, for the running program's model.
    static void send();
    static void send(AppModel &model);

signals:
    // The mail program took the message (true), or the fallback ran (false).
    void finished(bool composed);

private:
    void fallBack(const QString &body, const std::optional<QString> &archive);
};

} // namespace pondry
