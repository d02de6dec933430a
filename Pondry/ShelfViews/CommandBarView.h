#pragma once

#include <QWidget>

namespace pondry {

class ShelfViewModel;

// The command bar: searches the quick actions and runs one on the shelf's items.
class CommandBarView : public QWidget
{
    Q_OBJECT

public:
    explicit CommandBarView(ShelfViewModel &vm, QWidget *parent = nullptr);

private:
    ShelfViewModel &m_vm;
};

} // namespace pondry
