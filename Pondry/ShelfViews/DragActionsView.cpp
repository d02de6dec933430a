#include "ShelfViews/DragActionsView.h"

namespace pondry {

DragActionsView::DragActionsView(ShelfViewModel &vm, QWidget *parent)
    : QWidget(parent)
    , m_vm(vm)
{
}

} // namespace pondry
