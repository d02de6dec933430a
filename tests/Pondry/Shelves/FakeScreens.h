#pragma once

#include "platform/ScreenProvider.h"

#include <QList>
#include <QPointF>

namespace pondry::test {

// Screens and a pointer that the test sets. The main screen is 1440 × 900 with a 25-point bar
// at its top, so its visible frame is (0, 0, 1440, 875).
class FakeScreens final : public ScreenProvider
{
public:
    QList<ScreenInfo> list{{QStringLiteral("main"), QRectF(0, 0, 1440, 900), QRectF(0, 0, 1440, 875)}};
    QPointF pointerAt{700, 400};

    QList<ScreenInfo> screens() const override { return list; }
    QPointF pointer() const override { return pointerAt; }
    double flipBase() const override { return list.isEmpty() ? 0 : list.first().frame.height(); }
};

} // namespace pondry::test
