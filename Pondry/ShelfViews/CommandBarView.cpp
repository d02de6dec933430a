/*
 * Searches the actions as the user types and runs the chosen one on the shelf's targets. The
 * matches are not cached: sizing, painting, the Down key and running each call results() again, so
 * what is held here is the field's text and m_index. A change of text resets the index and then
 * refreshes, while changes in the selection, library or settings only refresh. Keys arrive through
 * an event filter on the field and clicks through the painted list, and both end in runSelected(),
 * which closes the bar before the action runs.
 */
#include "ShelfViews/CommandBarView.h"

#include "Common/AppModel.h"
#include "Common/CardStyle.h"
#include "Common/Palette.h"
#include "Sharing/ServiceRegistryInterface.h"
#include "Common/ShellServices.h"
#include "Common/TextStyle.h"
#include "ShelfViews/SheetCard.h"
#include "ShelfViews/ShelfSymbol.h"
#include "Shelves/ShelfViewModel.h"
#include "Shelves/ShelfPanel.h"
#include "Shelves/ShelfWindowController.h"
#include "actions/ActionCatalog.h"
#include "model/FileKind.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QVBoxLayout>

#include <algorithm>

namespace pondry {

namespace {

constexpr int rowSpacing = 1;
constexpr int rowPaddingX = 6;
constexpr int rowPaddingY = 4;
constexpr int symbolFrame = 18;

QFont rowFont(const QFont &base)
{
    QFont f = base;
    f.setPixelSize(12);
    return f;
}

} // namespace

// The rows: painted rather than built from widgets, since they change at every key.
class CommandBarView::ResultList final : public QWidget
{
public:
    explicit ResultList(CommandBarView &bar)
        : QWidget(&bar)
        , m_bar(bar)
    {
        setFont(rowFont(font()));
        setAttribute(Qt::WA_TranslucentBackground);
        // With a fixed vertical policy the scroll area takes the height of sizeHint() as it is, so
        // rows that do not fit are scrolled to rather than squeezed.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }

    // Follows the font: a font 15 pixels high gives rows of 15 + 2 * 4 = 23.
    int rowHeight() const { return QFontMetrics(font()).height() + 2 * rowPaddingY; }
    int shownRows() const { return std::min<int>(maxRows, static_cast<int>(m_bar.results().size())); }
    // Rows step by their height plus the gap, so with rows of 23 pixels row 2 starts at y = 2 * 24
    // = 48.
    QRect rowRect(int row) const { return QRect(0, row * (rowHeight() + rowSpacing), width(), rowHeight()); }
    // A point in the gap between two rows, or below the last one, belongs to no row and gives -1.
    int rowAt(const QPoint &point) const
    {
        const int rows = shownRows();
        for (int row = 0; row < rows; ++row) {
            if (rowRect(row).contains(point))
                return row;
        }
        return -1;
    }

    QSize sizeHint() const override
    {
        const int rows = shownRows();
        // Gaps lie only between rows: three rows of 23 need 69 + 2 = 71. Without the case for no
        // rows the height would come out as -1.
        return QSize(200, rows == 0 ? 0 : rows * rowHeight() + (rows - 1) * rowSpacing);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Taken once for the whole frame, so that the row count, symbols and titles all come from
        // the same search.
        const QList<ActionDescriptor> results = m_bar.results();
        const int rows = std::min<int>(maxRows, static_cast<int>(results.size()));
        const QFontMetricsF metrics(font());
        const QColor primary = palette().color(QPalette::WindowText);
        for (int row = 0; row < rows; ++row) {
            const QRectF r = rowRect(row);
            // When the list has shrunk below m_index, no row matches and none is highlighted.
            const bool highlighted = row == m_bar.index();
            if (highlighted) {
                QPainterPath plate;
                plate.addRoundedRect(r, 6, 6);
                painter.fillPath(plate, Palette::warmGradient(r));
            }
            const QColor ink = highlighted ? QColor(Qt::white) : primary;
            const QRectF symbolRect(r.left() + rowPaddingX, r.top(), symbolFrame, r.height());
            const int symbolSize = 14;
            const QPixmap symbol =
                ShelfSymbol::pixmap(results.at(row).symbol, symbolSize, ink, devicePixelRatioF());
            // The 14 pixel symbol is centred in its 18 pixel frame, which leaves 2 pixels on each
            // side.
            painter.drawPixmap(QPointF(symbolRect.center().x() - symbolSize / 2.0, symbolRect.center().y() - symbolSize / 2.0),
                               symbol);
            // The text starts at 6 + 18 + 6 = 30 and stops 6 short of the right edge, so a row 200
            // wide gives it 164 before it is elided.
            const QRectF textRect(symbolRect.right() + 6, r.top(), r.right() - rowPaddingX - symbolRect.right() - 6,
                                  r.height());
            painter.setPen(ink);
            painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                             metrics.elidedText(results.at(row).title, Qt::ElideRight, textRect.width()));
        }
    }

    void mousePressEvent(QMouseEvent *event) override
    {
        // Other buttons and presses outside the rows count as -1 and go to the base class, which
        // lets them travel on to the parent.
        const int row = event->button() == Qt::LeftButton ? rowAt(event->position().toPoint()) : -1;
        if (row < 0) {
            QWidget::mousePressEvent(event);
            return;
        }
        event->accept();
        m_bar.rowClicked(row);
    }

private:
    CommandBarView &m_bar;
};

CommandBarView::CommandBarView(ShelfViewModel &vm, QWidget *parent)
    : QWidget(parent)
    , m_vm(vm)
{
    setAttribute(Qt::WA_TranslucentBackground);

    auto *column = new QVBoxLayout(this);
    // 8 pixels inside the card plus the room for its shadow. cardRect() takes off the shadow's
    // part alone, so both must use the same shadowMargin.
    column->setContentsMargins(8 + shadowMargin, 8 + shadowMargin, 8 + shadowMargin, 8 + shadowMargin);
    column->setSpacing(4);

    // The field sits on a card of its own, painted by the bar behind it.
    m_fieldBox = new QWidget(this);
    auto *fieldLayout = new QHBoxLayout(m_fieldBox);
    fieldLayout->setContentsMargins(8, 8, 8, 8);
    m_field = new QLineEdit(m_fieldBox);
    m_field->setFrame(false);
    m_field->setPlaceholderText(tr("Find an action\u2026"));
    QFont fieldFont = m_field->font();
    fieldFont.setPixelSize(13);
    m_field->setFont(fieldFont);
    QPalette fieldPalette = m_field->palette();
    // A transparent base lets the card that paintEvent() draws behind the field show through.
    fieldPalette.setColor(QPalette::Base, Qt::transparent);
    m_field->setPalette(fieldPalette);
    // The field holds the focus while the bar is used, so the keys that move and run the highlight
    // have to be caught before it handles them.
    m_field->installEventFilter(this);
    fieldLayout->addWidget(m_field);
    column->addWidget(m_fieldBox);

    m_section = TextStyle::label(QString(), TextStyle::Style::caption, TextStyle::Tone::secondary, false, this);
    m_section->setContentsMargins(4, 0, 0, 0);
    column->addWidget(m_section);

    // Created after m_field, because measuring the list calls results(), which reads the field's
    // text. The bar is its parent only until setWidget() hands it to the scroll area.
    m_list = new ResultList(*this);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setWidget(m_list);
    // Has to follow setWidget(), which turns the background fill on.
    m_list->setAutoFillBackground(false);
    column->addWidget(m_scroll, 1);

    connect(m_field, &QLineEdit::textChanged, this, [this] {
        // The index is reset first, so that the new list is shown with its best match highlighted
        // and not the row number of the last query.
        setIndex(0);
        refresh();
    });
    // Everything the results depend on besides the query.
    connect(&m_vm, &ShelfViewModel::selectionChanged, this, &CommandBarView::refresh);
    connect(&m_vm, &ShelfViewModel::actionOverrideChanged, this, &CommandBarView::refresh);
    connect(&m_vm.model(), &AppModel::libraryChanged, this, &CommandBarView::refresh);
    connect(&m_vm.model(), &AppModel::settingsChanged, this, &CommandBarView::refresh);
    refresh();
}

QList<ActionDescriptor> CommandBarView::results() const
{
    QList<ActionID> recent;
    for (const QString &raw : m_vm.model().settings().recentActions) {
        // A stored name that actionID() does not recognise is skipped.
        if (const auto id = actionID(raw))
            recent.append(*id);
    }
    const QList<ShelfItem> targets = m_vm.actionTargets();
    // With no targets all_of() gives true, so allows() also gets the count and can tell an empty
    // shelf from one of images.
    const bool allImages = std::all_of(targets.begin(), targets.end(),
                                       [](const ShelfItem &item) { return item.kind() == FileKind::image; });
    // Only the link actions of services this copy cannot offer go: a service that is merely not
    // signed in yet stays, since running its action is how the user gets to sign in.
    QSet<QString> unavailable;
    // Without a registry the set stays empty and no action is held back on its account.
    if (ServiceRegistryInterface *registry = ShellServices::shared().serviceRegistry) {
        const QStringList actions = registry->unavailableServiceActions();
        unavailable = QSet<QString>(actions.begin(), actions.end());
    }
    QList<ActionDescriptor> kept;
    // The filter only leaves actions out, so the order is the one the search gave.
    for (const ActionDescriptor &d : ActionCatalog::search(query(), ActionCatalog::all(), recent)) {
        if (d.allows(static_cast<int>(targets.size()), allImages) && !unavailable.contains(rawValue(d.id)))
            kept.append(d);
    }
    return kept;
}

void CommandBarView::runSelected()
{
    const QList<ActionDescriptor> list = results();
    // Covers an empty list as well as an index left over from a longer one.
    if (m_index < 0 || m_index >= list.size())
        return;
    // The ID is copied before the bar closes, so nothing that closing sets off can change which
    // action runs.
    const ActionID action = list.at(m_index).id;
    m_vm.setShowCommandBar(false);
    m_vm.perform(action);
}

QString CommandBarView::query() const
{
    return m_field->text();
}

QString CommandBarView::sectionLabel() const
{
    // The empty label makes refresh() hide the line.
    if (!query().isEmpty())
        return {};
    return m_vm.model().settings().recentActions.isEmpty() ? tr("Suggested") : tr("Used Lately");
}

QRect CommandBarView::rowRect(int row) const
{
    // mapTo() takes the scrolling into account, so a row scrolled out of sight gets a rectangle
    // outside the visible list.
    const QRect inList = m_list->rowRect(row);
    return QRect(m_list->mapTo(this, inList.topLeft()), inList.size());
}

QRectF CommandBarView::cardRect() const
{
    return QRectF(rect()).adjusted(shadowMargin, shadowMargin, -shadowMargin, -shadowMargin);
}

// Does not clamp: callers pass 0, a row that was clicked or a value they have limited themselves.
void CommandBarView::setIndex(int index)
{
    if (index == m_index)
        return;
    m_index = index;
    if (m_index >= 0 && m_index < m_list->shownRows()) {
        const QRect row = m_list->rowRect(m_index);
        // The margin of half a row plus one brings the whole row into view, not just its centre: a
        // row of 23 asks for 12 pixels above and below.
        m_scroll->ensureVisible(row.center().x(), row.center().y(), 0, row.height() / 2 + 1);
    }
    m_list->update();
}

void CommandBarView::refresh()
{
    m_section->setText(sectionLabel());
    m_section->setVisible(!m_section->text().isEmpty());
    // The scroll area learns of the new size hint and adjustSize() applies it at once. The
    // update() is needed as well, since other results may fill the same number of rows and leave
    // the size unchanged.
    m_list->updateGeometry();
    m_list->adjustSize();
    m_list->update();
}

void CommandBarView::rowClicked(int row)
{
    // runSelected() works from m_index, so the clicked row has to become the highlighted one
    // first.
    setIndex(row);
    runSelected();
}

void CommandBarView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Each showing starts afresh: empty query, first row.
    m_field->clear();
    // Needed besides clear(), which emits no textChanged when the field is already empty.
    setIndex(0);
    refresh();
    // Typing goes straight into the field, so the panel takes the keyboard.
    if (auto *controller = dynamic_cast<ShelfWindowController *>(m_vm.host()))
        controller->panel()->activateWindow();
    // Follows the activation, as only the active window's focus widget receives the keys.
    m_field->setFocus(Qt::OtherFocusReason);
}

void CommandBarView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette &pal = palette();
    SheetCard{cardRect(), 10}.paint(painter, pal);
    // Drawn after the sheet, so that it lies on top. The box is a direct child, so its geometry is
    // already in the bar's coordinates.
    CardStyle{false, false, false, 8}.paint(painter, QRectF(m_fieldBox->geometry()), pal);
}

bool CommandBarView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_field || event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    const auto *key = static_cast<QKeyEvent *>(event);
    switch (key->key()) {
    case Qt::Key_Down: {
        // Three matches give 2 and forty give 11, the last row shown. With no match the outer
        // max() gives 0 instead of -1.
        const int last = std::max(0, std::min<int>(maxRows, static_cast<int>(results().size())) - 1);
        setIndex(std::min(m_index + 1, last));
        return true;
    }
    case Qt::Key_Up:
        // The highlight stops at the first row and does not wrap round to the last.
        setIndex(std::max(m_index - 1, 0));
        return true;
    case Qt::Key_Escape:
        m_vm.setShowCommandBar(false);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        runSelected();
        return true;
    // What is not handled above goes on to the field as ordinary typing and editing.
    default:
        return QWidget::eventFilter(watched, event);
    }
}

} // namespace pondry
