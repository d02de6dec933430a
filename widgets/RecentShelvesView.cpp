/*
 * Builds the fixed parts of the widget's content once and rebuilds the shelf rows on every
 * setEntry. The constructor stacks the header, the empty state and an initially bare rows layout,
 * then calls setEntry with an empty entry to reach a consistent first state. Clicks on a row and
 * on the new-shelf button leave through the same linkActivated signal, so the owner has one place
 * to handle links.
 */
#include "RecentShelvesView.h"

#include "RecentShelfRow.h"
#include "WidgetSymbol.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace pondry {

QFont RecentShelvesView::captionFont(const QFont &base)
{
    QFont font = base;
    // A font sized in pixels reports a point size of -1 and is scaled in pixels instead. 10 points
    // become 8.5; 13 pixels become 11, and the result never drops below 8 pixels.
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * 0.85);
    else
        font.setPixelSize(qMax(8, qRound(font.pixelSize() * 0.85)));
    return font;
}

RecentShelvesView::RecentShelvesView(Family family, QWidget *parent)
    : QWidget(parent)
    , m_family(family)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(6);

    auto *header = new QHBoxLayout;
    header->setSpacing(6);
    auto *headerIcon = new QLabel;
    headerIcon->setPixmap(WidgetSymbol::icon(QStringLiteral("tray.full")).pixmap(16, 16));
    headerIcon->setProperty("symbol", QStringLiteral("tray.full"));
    auto *title = new QLabel(tr("Recent Shelves"));
    QFont headline = title->font();
    headline.setBold(true);
    title->setFont(headline);
    header->addWidget(headerIcon);
    header->addWidget(title);
    header->addStretch(1);
    column->addLayout(header);

    m_emptyState = new QWidget;
    auto *empty = new QVBoxLayout(m_emptyState);
    empty->setContentsMargins(0, 0, 0, 0);
    empty->setSpacing(6);
    auto *nothing = new QLabel(tr("No closed shelves yet"));
    nothing->setFont(captionFont(nothing->font()));
    nothing->setForegroundRole(QPalette::PlaceholderText);
    m_newShelf = new QToolButton;
    m_newShelf->setText(tr("New Shelf"));
    m_newShelf->setIcon(WidgetSymbol::icon(QStringLiteral("plus.square")));
    m_newShelf->setProperty("symbol", QStringLiteral("plus.square"));
    m_newShelf->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_newShelf->setAutoRaise(true);
    m_newShelf->setCursor(Qt::PointingHandCursor);
    m_newShelf->setFont(captionFont(m_newShelf->font()));
    connect(m_newShelf, &QToolButton::clicked, this,
            [this] { emit linkActivated(QUrl(QStringLiteral("pondry://shelf/new"))); });
    empty->addWidget(nothing);
    empty->addWidget(m_newShelf, 0, Qt::AlignLeft);
    column->addWidget(m_emptyState);

    m_rowsLayout = new QVBoxLayout;
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(2);
    column->addLayout(m_rowsLayout);
    column->addStretch(1); // keeps the content at the top

    // Must come after the rows layout and the empty state are created, since setEntry uses both.
    setEntry({});
}

void RecentShelvesView::setEntry(const RecentEntry &entry)
{
    m_entry = entry;
    // The old rows are deleted at once and leave the layout by themselves, so pointers obtained
    // earlier from rows() must not be used after this call.
    qDeleteAll(m_rows);
    m_rows.clear();
    // With five shelves the small size shows three rows and the medium size all five; m_entry
    // still keeps the full list.
    const qsizetype shown = qMin<qsizetype>(entry.shelves.size(), rowLimit(m_family));
    for (qsizetype i = 0; i < shown; ++i) {
        auto *row = new RecentShelfRow(entry.shelves[i], this);
        row->setFont(captionFont(font()));
        connect(row, &RecentShelfRow::linkActivated, this, &RecentShelvesView::linkActivated);
        m_rowsLayout->addWidget(row);
        m_rows.append(row);
    }
    m_emptyState->setVisible(entry.shelves.isEmpty());
}

} // namespace pondry
