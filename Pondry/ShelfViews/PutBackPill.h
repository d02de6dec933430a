#pragma once

#include <QWidget>

namespace pondry {

class ShelfViewModel;

// The pill offering to re-form the group just spread out. The whole pill is one button.
class PutBackPill : public QWidget
{
    Q_OBJECT

public:
    explicit PutBackPill(ShelfViewModel &vm, QWidget *parent = nullptr);
    void setName(const QString &name);

    // "Put back in “name”".
    QString title() const;
    // The capsule, inside the pill's margin: what a click must land on.
    QRectF capsuleRect() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    ShelfViewModel &m_vm;
    QString m_name;
    bool m_pressed = false;
};

} // namespace pondry
