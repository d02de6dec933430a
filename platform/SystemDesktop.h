#pragma once

#include "platform/Desktop.h"

namespace pondry {

// The session's file manager over D-Bus, and xdg-open through Qt's desktop services.
class SystemDesktop : public Desktop
{
public:
    static SystemDesktop &shared();

    void reveal(const QStringList &paths) override;
    void open(const QUrl &url) override;
};

} // namespace pondry
