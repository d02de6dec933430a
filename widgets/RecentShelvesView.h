#pragma once

#include "RecentEntry.h"

#include <QList>
#include <QUrl>
#include <QWidget>

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace pondry {

class RecentShelfRow;

// The widget's content, top to bottom: the header, then either the empty state ("No closed
// shelves yet" and a "New Shelf" link) or one row per shelf, the first three in the small size
// and the first six in the medium size, in the order Pondry wrote them.
class RecentShelvesView : public QWidget
{
    Q_OBJECT
public:
    enum class Family { small, medium };

    explicit RecentShelvesView(Family family, QWidget *parent = nullptr);

    static int rowLimit(Family family) { return family == Family::small ? 3 : 6; }

    Family family() const { return m_family; }
    const RecentEntry &entry() const { return m_entry; }
    void setEntry(const RecentEntry &entry);

    QList<RecentShelfRow *> rows() const { return m_rows; }
    // Shown only when the entry holds no shelves.
    QWidget *emptyState() const { return m_emptyState; }
    QToolButton *newShelfLink() const { return m_newShelf; }

    static QFont captionFont(const QFont &base);

signals:
    void linkActivated(const QUrl &url);

private:
    Family m_family;
    RecentEntry m_entry;
    QVBoxLayout *m_rowsLayout = nullptr;
    QWidget *m_emptyState = nullptr;
    QToolButton *m_newShelf = nullptr;
    QList<RecentShelfRow *> m_rows;
};

} // namespace pondry
