#include "ShelfViews/QuickActionTrigger.h"

namespace pondry {

QuickActionTrigger::QuickActionTrigger(ShelfViewModel &vm, QWidget *parent)
    : QWidget(parent)
    , m_vm(vm)
{
}

void QuickActionTrigger::setHot(bool hot)
{
    Q_UNUSED(hot);
}

} // namespace pondry
