#pragma once

#include "ShelfSnapshot.h"

#include <QAbstractButton>
#include <QString>
#include <QUrl>

namespace pondry {

// One shelf in the widget, a link on one line: pin or stack symbol, the name (cut short with
// an ellipsis, never wrapped), the item count and the drag symbol. Clicking it opens
// "pondry://shelf/drag?id=<id>"; a row whose id does not make a valid URL opens nothing.
class RecentShelfRow : public QAbstractButton
{
    Q_OBJECT
public:
    explicit RecentShelfRow(const ShelfSnapshot &shelf, QWidget *parent = nullptr);

    const ShelfSnapshot &shelf() const { return m_shelf; }
    QUrl link() const { return m_link; }
    QString symbol() const;
    // The name as drawn at the row's current width.
    QString shownName() const;

    QSize sizeHint() const override;

signals:
    void linkActivated(const QUrl &url);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QRect nameRect() const;
    QString countText() const;

    ShelfSnapshot m_shelf;
    QUrl m_link;
};

} // namespace pondry
