#pragma once

#include "actions/ActionDescriptor.h"
#include "model/QuickActionGrid.h"

#include <QList>
#include <QPointF>
#include <QString>
#include <QWidget>

class QVariantAnimation;

namespace pondry {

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

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void hoverChanged();
    // How highlighted the hit is, 0 to 1, while the highlight eases from one target to another.
    qreal highlightOf(const QuickActionGrid::Hit &hit) const;

    ShelfViewModel &m_vm;
    QuickActionGrid::Hit m_shown = QuickActionGrid::Hit::none();
    QuickActionGrid::Hit m_previous = QuickActionGrid::Hit::none();
    qreal m_progress = 1;
    QVariantAnimation *m_highlight = nullptr;
    // 0 to 1 as the view comes in.
    qreal m_appear = 1;
    QVariantAnimation *m_entrance = nullptr;
};

} // namespace pondry
