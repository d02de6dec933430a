/*
 * Reports two facts about the running process: the kernel's count of its context switches and
 * whether a symbol leaves a visible pixel.
 */
#include "Shell/ProcessUsageHook.h"

#include "Common/SymbolIcon.h"

#include <QImage>
#include <QPixmap>

#include <sys/resource.h>

namespace pondry {

qlonglong ProcessUsageHook::ContextSwitches() const
{
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) != 0)
        return -1;
    return qlonglong(usage.ru_nvcsw) + qlonglong(usage.ru_nivcsw);
}

bool ProcessUsageHook::SymbolDrawn(const QString &symbol, int size) const
{
    // A null pixmap gives an image of height 0, so the loop is skipped and the answer is false.
    const QImage drawn = SymbolIcon::pixmap(symbol, size, Qt::black, 1.0).toImage();
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x) {
            if (qAlpha(drawn.pixel(x, y)) != 0)
                return true;
        }
    }
    return false;
}

} // namespace pondry
