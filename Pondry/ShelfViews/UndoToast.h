#pragma once

#include <QWidget>

class QPushButton;

namespace pondry {

class ShelfViewModel;

// The toast offering to put back the items just taken off the shelf.
class UndoToast : public QWidget
{
    Q_OBJECT

public:
    explicit UndoToast(ShelfViewModel &vm, QWidget *parent = nullptr);

    // "Removed “name”" for one item, "Removed 3 items" for more, before any eliding.
    QString message() const;
    QPushButton *undoButton() const { return m_undo; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeButton();

    ShelfViewModel &m_vm;
    QPushButton *m_undo = nullptr;
};

} // namespace pondry
