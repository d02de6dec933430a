#include "Shell/ProcessUsageHook.h"

#include <sys/resource.h>

namespace pondry {

qlonglong ProcessUsageHook::ContextSwitches() const
{
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) != 0)
        return -1;
    return qlonglong(usage.ru_nvcsw) + qlonglong(usage.ru_nivcsw);
}

} // namespace pondry
