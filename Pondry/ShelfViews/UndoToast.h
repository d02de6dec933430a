#pragma once

#include <QWidget>

namespace pondry {

class ShelfViewModel;

// The toast offering to put back the items just taken off the shelf.
class UndoToast : public QWidget
{
    Q_OBJECT

public:
    explicit UndoToast(ShelfViewModel &vm, QWidget *parent = nullptr);

private:
    ShelfViewModel &m_vm;
};

} // namespace pondry
