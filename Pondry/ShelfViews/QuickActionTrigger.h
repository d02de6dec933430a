#pragma once

#include <QRectF>
#include <QWidget>

namespace pondry {

class EasedFlag;
class ShelfViewModel;

// The button shown at the bottom of a shelf while a drag is over it that opens the quick-action
// grid. It places itself in its parent on the drop zone the drop target tests, so what is drawn
// is what is hit; the widget reaches a little beyond the zone for the glow and the hot scale.
class QuickActionTrigger : public QWidget
{
    Q_OBJECT

public:
    explicit QuickActionTrigger(ShelfViewModel &vm, QWidget *parent = nullptr);

    static constexpr int glowMargin = 14;

    void setHot(bool hot);
    bool isHot() const;
    // How far the hot look has come, 0 to 1; it eases while it changes.
    qreal heat() const;
    // The capsule at rest, in the parent's coordinates.
    QRectF capsuleRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool event(QEvent *event) override;

private:
    void place();

    ShelfViewModel &m_vm;
    EasedFlag *m_hot;
};

} // namespace pondry
