#pragma once

#include "platform/Desktop.h"

#include <QString>

namespace pondry {

// The freedesktop way: GIO's application registry (desktop entries, mimeapps.list) for opening
// and for "Open With", the file manager's org.freedesktop.FileManager1 ShowItems on the session
// bus for revealing, xdg-email for mail. Applications are launched through GIO with the user's
// environment and an argument list (never a shell): a launch that fails is reported at once,
// and the application then runs on its own, its exit status being its own business. xdg-email
// alone knows each mail program's attachment syntax; it is watched until it ends, however long
// that takes.
class SystemDesktop final : public Desktop
{
public:
    // The bus name revealing asks first; the folders are opened when nothing answers there.
    static inline QString fileManagerService{QStringLiteral("org.freedesktop.FileManager1")};

    void open(const QList<QUrl> &urls, Done done = {}) override;
    void reveal(const QStringList &paths, Done done = {}) override;
    void mail(const QStringList &paths, Done done = {}) override;
    void compose(const Message &message, Done done) override;
    void applicationsFor(const QList<QUrl> &urls, ApplicationsDone done) override;
    void openWith(const QString &applicationID, const QList<QUrl> &urls, Done done = {}) override;

    // The offer for one MIME type as GIO has it now. Any thread; reads the disk the first time.
    static TypeApplications applicationsForType(const QString &mimeType);
};

} // namespace pondry
