#pragma once

#include <QWidget>

namespace pondry {

class ShelfViewModel;

// The bar of recently used actions shown while Alt is held over a shelf.
class RecentActionsBar : public QWidget
{
    Q_OBJECT

public:
    explicit RecentActionsBar(ShelfViewModel &vm, QWidget *parent = nullptr);

private:
    ShelfViewModel &m_vm;
};

} // namespace pondry
