#pragma once

#include "model/ShelfItem.h"
#include <QWidget>

namespace pondry {

class ShelfViewModel;

// The bar at the bottom of the detail view describing the item the pointer rests on.
class PeekBar : public QWidget
{
    Q_OBJECT

public:
    explicit PeekBar(ShelfViewModel &vm, QWidget *parent = nullptr);
    void setItem(const ShelfItem &item);

private:
    ShelfViewModel &m_vm;
};

} // namespace pondry
