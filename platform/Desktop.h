#pragma once

#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace pondry {

// What the desktop does with the user's files on Pondry's behalf: opening them, showing them in
// the file manager and handing them to the mail program. Every call returns at once; the work
// happens off the GUI thread. `done`, when given, runs once on the GUI thread with an empty
// string on success, else a reason fit for a log line.
class Desktop
{
public:
    using Done = std::function<void(const QString &error)>;

    // An installed application, known by its desktop entry.
    struct Application
    {
        QString id; // the desktop file id, "org.example.Viewer.desktop"
        QString name;
        QString icon; // a theme icon name or an image path; may be empty
        bool operator==(const Application &) const = default;
    };
    // What the desktop offers for one MIME type: its default application and all that open it.
    struct TypeApplications
    {
        std::optional<Application> preferred;
        QList<Application> all;
    };
    using ApplicationsDone = std::function<void(const QList<Application> &applications)>;

    // "Open With" offers at most this many applications.
    static constexpr int maxOpenWithApplications = 20;

    virtual ~Desktop() = default;

    // Each URL with its default application, one launch per URL, in order.
    virtual void open(const QList<QUrl> &urls, Done done = {}) = 0;
    // The files selected in the file manager, else their folders opened.
    virtual void reveal(const QStringList &paths, Done done = {}) = 0;
    // A new message in the mail program with the files attached.
    virtual void mail(const QStringList &paths, Done done = {}) = 0;
    // A message in the mail program: the sender's own mail client composes it, the user sends it.
    struct Message
    {
        QString to;
        QString subject;
        QString body;
        QStringList attachments;
    };
    // `done` gets an error when no mail program took the message.
    virtual void compose(const Message &message, Done done) = 0;
    // The applications that open all the files, as "Open With" lists them; `done` runs once on
    // the GUI thread.
    virtual void applicationsFor(const QList<QUrl> &urls, ApplicationsDone done) = 0;
    // The files opened together in the application with the desktop file id `applicationID`.
    virtual void openWith(const QString &applicationID, const QList<QUrl> &urls, Done done = {}) = 0;

    // "Open With"'s list from each file's offer, in the files' order: the first file's
    // applications that every other file's type also offers, the first file's default in front,
    // each application once, at most maxOpenWithApplications.
    static QList<Application> openWithChoices(const QList<TypeApplications> &offers);

    // Whether the mail program can take these files as attachments: regular files only, whose
    // paths hold no "," or "'" (some mail programs split or misquote such names).
    static bool canMail(const QStringList &paths);

    // The desktop of the process: the system one unless a replacement was set.
    static Desktop &shared();
    // Replaces the shared desktop (tests); pass nullptr to return to the system one.
    static void setShared(std::unique_ptr<Desktop> desktop);

    // Programs Pondry starts get the environment Pondry was started with: a variable Pondry set
    // for itself alone is recorded here before it is set, and left out of `userEnvironment`.
    static void noteOwnVariable(const QString &name);
    static QProcessEnvironment userEnvironment();
    static QStringList ownVariables();
};

} // namespace pondry
