#pragma once

#include <QWidget>

namespace pondry {

class ShelfViewModel;

// The sheet that renames, colours and pins a shelf.
class CustomizeShelfView : public QWidget
{
    Q_OBJECT

public:
    explicit CustomizeShelfView(ShelfViewModel &vm, QWidget *parent = nullptr);

private:
    ShelfViewModel &m_vm;
};

} // namespace pondry
