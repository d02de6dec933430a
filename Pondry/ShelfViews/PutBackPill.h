#pragma once

#include <QWidget>

namespace pondry {

class ShelfViewModel;

// The pill offering to re-form the group just spread out.
class PutBackPill : public QWidget
{
    Q_OBJECT

public:
    explicit PutBackPill(ShelfViewModel &vm, QWidget *parent = nullptr);
    void setName(const QString &name);

private:
    ShelfViewModel &m_vm;
};

} // namespace pondry
