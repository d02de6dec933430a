#pragma once

#include "platform/Desktop.h"

namespace pondry {

// The freedesktop way: xdg-open for opening, the file manager's org.freedesktop.FileManager1
// ShowItems on the session bus for revealing, xdg-email for mail. Tools are started detached on
// a pool thread, with the user's environment and an argument list (never a shell).
class SystemDesktop final : public Desktop
{
public:
    void open(const QList<QUrl> &urls, Done done = {}) override;
    void reveal(const QStringList &paths, Done done = {}) override;
    void mail(const QStringList &paths, Done done = {}) override;
};

} // namespace pondry
