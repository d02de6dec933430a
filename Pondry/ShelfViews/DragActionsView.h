#pragma once

#include <QWidget>

namespace pondry {

class ShelfViewModel;

// The grid of quick actions a drag can be dropped onto.
class DragActionsView : public QWidget
{
    Q_OBJECT

public:
    explicit DragActionsView(ShelfViewModel &vm, QWidget *parent = nullptr);

private:
    ShelfViewModel &m_vm;
};

} // namespace pondry
