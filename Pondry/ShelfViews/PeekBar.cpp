#include "ShelfViews/PeekBar.h"

namespace pondry {

PeekBar::PeekBar(ShelfViewModel &vm, QWidget *parent)
    : QWidget(parent)
    , m_vm(vm)
{
}

void PeekBar::setItem(const ShelfItem &item)
{
    Q_UNUSED(item);
}

} // namespace pondry
