#include "ShelfViews/RecentActionsBar.h"

namespace pondry {

RecentActionsBar::RecentActionsBar(ShelfViewModel &vm, QWidget *parent)
    : QWidget(parent)
    , m_vm(vm)
{
}

} // namespace pondry
