#pragma once

#include <QWidget>

class QAbstractButton;

namespace pondry {

class EasedFlag;
class ShelfViewModel;

// What an empty shelf shows: a dashed drop box that lights up while something is dragged over
// the shelf and, while there is a recently closed shelf, a button that brings it back. Presses
// on the box move the panel.
class EmptyShelfView final : public QWidget
{
    Q_OBJECT

public:
    explicit EmptyShelfView(ShelfViewModel &vm, QWidget *parent = nullptr);

    QAbstractButton *reopenButton() const { return m_reopen; }
    // The drop box's rectangle in this view.
    QRect dropBoxRect() const;
    bool isTargeted() const;
    // How far the box has lit up, 0 to 1; it eases while it changes.
    qreal targetedLevel() const;

    // Closes this shelf (its items stay) and reopens the shelf closed last.
    void bringBackLastShelf();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();

    ShelfViewModel &m_vm;
    QAbstractButton *m_reopen = nullptr;
    EasedFlag *m_targeted;
};

} // namespace pondry
