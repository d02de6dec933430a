#pragma once

#include "platform/Desktop.h"

#include <QHash>

#include <chrono>
#include <mutex>

namespace pondry {

// The freedesktop way: xdg-open for opening, the file manager's org.freedesktop.FileManager1
// ShowItems on the session bus for revealing, xdg-email for mail, GIO's application registry
// (desktop entries, mimeapps.list) for "Open With". Tools are started with the user's environment
// and an argument list (never a shell) and watched until they end or have run `startedAfter`.
class SystemDesktop final : public Desktop
{
public:
    // A launched tool or application still running after this long counts as started.
    static inline std::chrono::milliseconds startedAfter{5000};

    void open(const QList<QUrl> &urls, Done done = {}) override;
    void reveal(const QStringList &paths, Done done = {}) override;
    void mail(const QStringList &paths, Done done = {}) override;
    void compose(const Message &message, Done done) override;
    void applicationsFor(const QList<QUrl> &urls, ApplicationsDone done) override;
    void openWith(const QString &applicationID, const QList<QUrl> &urls, Done done = {}) override;

    // The offer for one MIME type, asked of GIO once and then kept. Any thread.
    TypeApplications applicationsForType(const QString &mimeType);

private:
    std::mutex m_cacheLock;
    QHash<QString, TypeApplications> m_cache;
};

} // namespace pondry
