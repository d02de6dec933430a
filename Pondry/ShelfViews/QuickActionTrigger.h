#pragma once

#include <QWidget>

namespace pondry {

class ShelfViewModel;

// The button shown at the bottom of a shelf while a drag is over it that opens the quick-action grid.
class QuickActionTrigger : public QWidget
{
    Q_OBJECT

public:
    explicit QuickActionTrigger(ShelfViewModel &vm, QWidget *parent = nullptr);
    void setHot(bool hot);

private:
    ShelfViewModel &m_vm;
};

} // namespace pondry
