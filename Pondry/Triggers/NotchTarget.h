#pragma once

#include "Common/NotchTargetInterface.h"

#include <QRectF>

#include <optional>

namespace pondry {

// The drop zone over a display's camera notch. No screen on Linux reports a notch, so the zone
// never shows; the geometry stays for a screen that one day does.
class NotchTarget final : public NotchTargetInterface
{
public:
    // What a screen says of its top edge, in the design's coordinates (origin bottom left).
    struct ScreenInsets
    {
        QRectF frame;
        double topInset = 0;
        std::optional<QRectF> topLeftArea;  // the visible strip left of the notch
        std::optional<QRectF> topRightArea; // and right of it
    };

    // The notch's rectangle, when the screen has one.
    static std::optional<QRectF> notchRect(const ScreenInsets &screen);
    // The drop zone: 40 points wider on each side and reaching 8 points below the notch.
    static QRectF zoneFor(const QRectF &notch);

    void update(bool dragging) override;
};

} // namespace pondry
