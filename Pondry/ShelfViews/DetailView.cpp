#include "ShelfViews/DetailView.h"

namespace pondry {

DetailView::DetailView(ShelfViewModel &vm, QWidget *parent)
    : QWidget(parent)
    , m_vm(vm)
{
}

} // namespace pondry
