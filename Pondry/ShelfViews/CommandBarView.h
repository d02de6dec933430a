#pragma once

#include "actions/ActionDescriptor.h"

#include <QList>
#include <QRect>
#include <QString>
#include <QWidget>

class QLabel;
class QLineEdit;
class QScrollArea;

namespace pondry {

class ShelfViewModel;

// The command bar: searches the quick actions and runs one on the shelf's items. The results
// are computed afresh at every use from the query, the recent actions, the shelf's action
// targets and the services this copy can offer, so they always follow the shelf.
class CommandBarView : public QWidget
{
    Q_OBJECT

public:
    explicit CommandBarView(ShelfViewModel &vm, QWidget *parent = nullptr);

    // Rows shown at most; the highlight never goes below the last of them.
    static constexpr int maxRows = 12;
    static constexpr int shadowMargin = 6;

    QList<ActionDescriptor> results() const;
    // Runs the highlighted result and closes the bar; with nothing highlighted, does nothing.
    void runSelected();

    QString query() const;
    int index() const { return m_index; }
    QLineEdit *searchField() const { return m_field; }
    // "Used Lately", "Suggested", or empty while a query is typed.
    QString sectionLabel() const;
    // The row's rectangle in the bar's own coordinates, for clicks.
    QRect rowRect(int row) const;
    QRectF cardRect() const;

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class ResultList;

    void setIndex(int index);
    void refresh();
    void rowClicked(int row);

    ShelfViewModel &m_vm;
    QWidget *m_fieldBox = nullptr;
    QLineEdit *m_field = nullptr;
    QLabel *m_section = nullptr;
    QScrollArea *m_scroll = nullptr;
    ResultList *m_list = nullptr;
    int m_index = 0;
};

} // namespace pondry
