#include "ShelfViews/NotificationBanner.h"

namespace pondry {

NotificationBanner::NotificationBanner(ShelfViewModel &vm, QWidget *parent)
    : QWidget(parent)
    , m_vm(vm)
{
}

void NotificationBanner::setText(const QString &text)
{
    Q_UNUSED(text);
}

} // namespace pondry
