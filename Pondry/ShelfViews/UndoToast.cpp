#include "ShelfViews/UndoToast.h"

namespace pondry {

UndoToast::UndoToast(ShelfViewModel &vm, QWidget *parent)
    : QWidget(parent)
    , m_vm(vm)
{
}

} // namespace pondry
