#include "ShelfViews/ShareOptionsView.h"

#include "Common/ButtonStyle.h"
#include "Shelves/ShelfViewModel.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace pondry {

ShareOptionsView::ShareOptionsView(ShelfViewModel &vm, QWidget *parent)
    : QWidget(parent)
    , m_vm(vm)
{
    m_cancel = new QPushButton(tr("Cancel"), this);
    m_create = new QPushButton(tr("Create Link"), this);
    ButtonStyle::prominent(m_create);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_create);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 8, 12, 12);
    column->addStretch();
    column->addLayout(buttons);

    connect(m_cancel, &QPushButton::clicked, this, [this] { m_vm.setShare(ShelfViewModel::ShareState::idle()); });
    connect(m_create, &QPushButton::clicked, this, [this] { m_vm.startShare(m_serviceID, m_options); });
}

void ShareOptionsView::setRequest(const QString &serviceID, const ShareOptions &options)
{
    m_serviceID = serviceID;
    m_options = options;
    m_error.clear();
}

} // namespace pondry
