#pragma once

#include "platform/ScreenProvider.h"

namespace pondry {

// The screens Qt knows (QScreen) and the pointer it reports (QCursor).
class QtScreenProvider final : public ScreenProvider
{
public:
    QList<ScreenInfo> screens() const override;
    QPointF pointer() const override;
    double flipBase() const override;
};

} // namespace pondry
