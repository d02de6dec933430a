#include "Triggers/NotchTarget.h"

namespace pondry {

std::optional<QRectF> NotchTarget::notchRect(const ScreenInsets &screen)
{
    if (screen.topInset <= 0 || !screen.topLeftArea || !screen.topRightArea)
        return std::nullopt;
    const double left = screen.topLeftArea->x() + screen.topLeftArea->width();
    const double right = screen.topRightArea->x();
    const double top = screen.frame.y() + screen.frame.height();
    return QRectF(screen.frame.x() + left, top - screen.topInset, right - left, screen.topInset);
}

QRectF NotchTarget::zoneFor(const QRectF &notch)
{
    return QRectF(notch.x() - 40, notch.y() - 8, notch.width() + 80, notch.height() + 8);
}

void NotchTarget::update(bool)
{
    // No screen here reports a notch, so there is never a zone to show or hide.
}

} // namespace pondry
