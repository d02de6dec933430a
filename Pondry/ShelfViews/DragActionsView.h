#pragma once

#include "actions/ActionDescriptor.h"
#include "model/QuickActionGrid.h"

#include <QList>
#include <QPointF>
#include <QString>
#include <QWidget>

#include <array>

class QVariantAnimation;

namespace pondry {

class EasedFlag;
class ShelfViewModel;

// The grid of quick actions a drag can be dropped onto, with the keep bar above it. It reads
// the configured quick actions and the view model's hover and draws the grid that the drop
// target hit-tests: both build it from this view's size and the same resolved action list.
class DragActionsView : public QWidget
{
    Q_OBJECT

public:
    explicit DragActionsView(ShelfViewModel &vm, QWidget *parent = nullptr);

    // The top strip the backdrop leaves uncovered.
    static constexpr qreal backdropTop = 28;

    // The configured quick actions that get cells, in order: unknown and repeated identifiers
    // are skipped, so drawn and hit-tested cells stay in step.
    QList<ActionDescriptor> actions() const;
    QuickActionGrid grid() const;
    // What a point in this view's coordinates is over: a cell, the keep bar or nothing.
    QuickActionGrid::Hit hitTest(const QPointF &point) const;
    // The action of a cell, or none for a point that is over no cell.
    std::optional<ActionID> actionAt(const QPointF &point) const;
    // The text under a cell's symbol; the send-to-device cell names the one device it goes to.
    QString cellTitle(int cell) const;
    // How highlighted a cell or the keep bar is, 0 to 1; it eases while the hover moves.
    qreal highlightLevel(const QuickActionGrid::Hit &hit) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void hoverChanged();
    EasedFlag *flagOf(const QuickActionGrid::Hit &hit) const;

    ShelfViewModel &m_vm;
    // One highlight a cell and one for the keep bar, so that a target the pointer leaves fades
    // from where it stood, however far it had come.
    std::array<EasedFlag *, QuickActionGrid::maxCells + 1> m_highlights{};
    // 0 to 1 as the view comes in.
    qreal m_appear = 1;
    QVariantAnimation *m_entrance = nullptr;
};

} // namespace pondry
