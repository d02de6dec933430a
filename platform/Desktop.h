#pragma once

#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>

namespace pondry {

// What the desktop does with the user's files on Pondry's behalf: opening them, showing them in
// the file manager and handing them to the mail program. Every call returns at once; the work
// happens off the GUI thread. `done`, when given, runs once on the GUI thread with an empty
// string on success, else a reason fit for a log line.
class Desktop
{
public:
    using Done = std::function<void(const QString &error)>;

    virtual ~Desktop() = default;

    // Each URL with its default application, one launch per URL, in order.
    virtual void open(const QList<QUrl> &urls, Done done = {}) = 0;
    // The files selected in the file manager, else their folders opened.
    virtual void reveal(const QStringList &paths, Done done = {}) = 0;
    // A new message in the mail program with the files attached.
    virtual void mail(const QStringList &paths, Done done = {}) = 0;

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
};

} // namespace pondry
