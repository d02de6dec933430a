#include "ShelfViews/CommandBarView.h"

namespace pondry {

CommandBarView::CommandBarView(ShelfViewModel &vm, QWidget *parent)
    : QWidget(parent)
    , m_vm(vm)
{
}

} // namespace pondry
