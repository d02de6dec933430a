#pragma once

#include <QWidget>

namespace pondry {

class ShelfViewModel;

// The detail view of a shelf: its items as a grid or a list, groups, and the folder browser.
class DetailView : public QWidget
{
    Q_OBJECT

public:
    explicit DetailView(ShelfViewModel &vm, QWidget *parent = nullptr);

private:
    ShelfViewModel &m_vm;
};

} // namespace pondry
