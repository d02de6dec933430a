#pragma once

#include "actions/ActionDescriptor.h"
#include "model/ShelfItem.h"

#include <QList>
#include <QStringList>
#include <QWidget>

class QAbstractButton;

namespace pondry {

class ShelfViewModel;

// The bar of recently used actions shown while Alt is held over a shelf: up to five of them,
// most recent first, each one click away; those the shelf's targets cannot take are left out.
class RecentActionsBar : public QWidget
{
    Q_OBJECT

public:
    static constexpr int maxActions = 5;

    explicit RecentActionsBar(ShelfViewModel &vm, QWidget *parent = nullptr);

    // The actions to offer for the stored recent list and the action targets, in stored order.
    static QList<ActionDescriptor> offered(const QStringList &recentActions, const QList<ShelfItem> &targets);
    // The buttons shown now, in order.
    QList<QAbstractButton *> buttons() const { return m_buttons; }
    // Whether the line for an empty list shows.
    bool showsEmptyHint() const { return m_buttons.isEmpty(); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void refresh();
    void layOut();

    ShelfViewModel &m_vm;
    QList<ActionID> m_shown;
    QList<QAbstractButton *> m_buttons;
};

} // namespace pondry
