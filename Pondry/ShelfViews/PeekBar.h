#pragma once

#include "model/ShelfItem.h"

#include <QWidget>

class QPushButton;

namespace pondry {

class ShelfViewModel;

// The bar at the bottom of the detail view describing the item the pointer rests on: its
// thumbnail, name and "size · folder · added when", or, once its file is gone, an orange line
// saying so and a "Locate…" button.
class PeekBar : public QWidget
{
    Q_OBJECT

public:
    explicit PeekBar(ShelfViewModel &vm, QWidget *parent = nullptr);
    void setItem(const ShelfItem &item);
    const ShelfItem &item() const { return m_item; }

    // As of the last check, made whenever the bar is drawn.
    bool isMissing() const { return m_missing; }
    // The line under the name as it reads now.
    QString detailText() const;
    QPushButton *locateButton() const { return m_locate; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void checkMissing();
    void placeButton();
    QRectF contentRect() const;

    ShelfViewModel &m_vm;
    ShelfItem m_item;
    bool m_missing = false;
    QPushButton *m_locate = nullptr;
};

} // namespace pondry
