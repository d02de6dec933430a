#include "ShelfViews/CustomizeShelfView.h"

namespace pondry {

CustomizeShelfView::CustomizeShelfView(ShelfViewModel &vm, QWidget *parent)
    : QWidget(parent)
    , m_vm(vm)
{
}

} // namespace pondry
