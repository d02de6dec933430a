#include "Common/ShellServices.h"

namespace pondry {

ShellServices &ShellServices::shared()
{
    static ShellServices services;
    return services;
}

QString ShellServices::noShelvesMessage()
{
    return QStringLiteral("This build of Pondry has no shelf windows.");
}

} // namespace pondry
