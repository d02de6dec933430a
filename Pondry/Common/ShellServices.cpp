#include "Common/ShellServices.h"

namespace pondry {

ShellServices &ShellServices::shared()
{
    static ShellServices services;
    return services;
}

} // namespace pondry
