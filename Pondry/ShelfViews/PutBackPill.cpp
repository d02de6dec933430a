#include "ShelfViews/PutBackPill.h"

namespace pondry {

PutBackPill::PutBackPill(ShelfViewModel &vm, QWidget *parent)
    : QWidget(parent)
    , m_vm(vm)
{
}

void PutBackPill::setName(const QString &name)
{
    Q_UNUSED(name);
}

} // namespace pondry
