/*
 * Lays out a toolbar over a stack of pages and keeps both in step with the view model. Clicks
 * change the view model, and its signals then lead back to the update methods here, so buttons and
 * pages are not switched directly by the click handlers. The stack shows the entry collection, a
 * "No content" label, or a folder browser that exists just while a folder is open. The byte total
 * comes from SizeStore through a callback, so the summary can first show a placeholder and is
 * rewritten when the total arrives.
 */
#include "ShelfViews/DetailView.h"

#include "Common/AppModel.h"
#include "Common/Palette.h"
#include "ShelfViews/CellPainting.h"
#include "ShelfViews/EntryCollectionView.h"
#include "ShelfViews/FolderBrowser.h"
#include "ShelfViews/ShelfMotion.h"
#include "ShelfViews/SizeStore.h"
#include "ShelfViews/ShelfSymbol.h"
#include "Shelves/ShelfPanel.h"
#include "Shelves/ShelfViewModel.h"
#include "model/FileSize.h"
#include "model/ShelfLibrary.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace pondry {

namespace {

// A symbol button. A "chosen" button sits on an accent capsule with a white symbol.
class GlyphButton : public QAbstractButton
{
public:
    // The size is what the layout gets as size hint; glyph is the side of the square the symbol is
    // painted in, centred in the button.
    GlyphButton(const QString &symbol, QSize size, qreal glyph, QWidget *parent)
        : QAbstractButton(parent)
        , m_symbol(symbol)
        , m_size(size)
        , m_glyph(glyph)
    {
        // A click leaves the keyboard focus where it was.
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::ArrowCursor);
    }
    // Clicking does not change this state and no signal reports it: the owner sets it, here from
    // updateLayoutButtons().
    void setChosen(bool chosen)
    {
        m_chosen = chosen;
        update();
    }
    bool isChosen() const { return m_chosen; }
    QSize sizeHint() const override { return m_size; }

protected:
    bool event(QEvent *event) override
    {
        // Only a glyph shows: a screen reader says what the tooltip says.
        if (event->type() == QEvent::ToolTipChange)
            setAccessibleName(toolTip());
        return QAbstractButton::event(event);
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF r = rect();
        if (m_chosen) {
            QPainterPath capsule;
            // Half the height as radius makes the ends full half circles: 9 for a button of 24 by
            // 18.
            capsule.addRoundedRect(r, r.height() / 2, r.height() / 2);
            painter.fillPath(capsule, Palette::accent().resolve(palette()));
        }
        QColor ink = m_chosen ? QColor(Qt::white) : CellPainting::secondary(palette());
        if (isDown())
            ink = Palette::withOpacity(ink, 0.6);
        // A glyph of 10 in a button of 24 by 18 has its centre at (12, 9), so its square starts at
        // (7, 4).
        const QPointF c = r.center();
        ShelfSymbol::paint(painter, QRectF(c.x() - m_glyph / 2, c.y() - m_glyph / 2, m_glyph, m_glyph), m_symbol, ink,
                           true);
    }

private:
    QString m_symbol;
    QSize m_size;
    qreal m_glyph;
    bool m_chosen = false;
};

// The capsule the two layout buttons lie on.
class SwitchPlate : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath capsule;
        capsule.addRoundedRect(rect(), height() / 2.0, height() / 2.0);
        painter.fillPath(capsule, Palette::withOpacity(CellPainting::primary(palette()), 0.06));
    }
};

class Divider : public QWidget
{
public:
    explicit Divider(QWidget *parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // The two factors give an opacity of 0.075.
        painter.fillRect(rect(), Palette::withOpacity(CellPainting::primary(palette()), 0.15 * 0.5));
    }
};

} // namespace

// Widgets are built first, then connected, then filled, since the update methods use the labels,
// buttons and pages without null checks.
DetailView::DetailView(ShelfViewModel &vm, QWidget *parent)
    : QWidget(parent)
    , m_vm(vm)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *toolbar = new QHBoxLayout;
    toolbar->setContentsMargins(10, 0, 10, 4);
    toolbar->setSpacing(8);
    m_summary = new QLabel(this);
    m_summary->setObjectName(QStringLiteral("summary"));
    m_summary->setTextFormat(Qt::PlainText);
    m_summary->setFont(CellPainting::font(10));
    // This dimmed palette is used again for the "No content" label below.
    QPalette secondary = m_summary->palette();
    secondary.setColor(QPalette::WindowText, CellPainting::secondary(palette()));
    m_summary->setPalette(secondary);
    toolbar->addWidget(m_summary);
    toolbar->addStretch(1);

    auto *plate = new SwitchPlate(this);
    auto *switchRow = new QHBoxLayout(plate);
    switchRow->setContentsMargins(0, 0, 0, 0);
    switchRow->setSpacing(0);
    auto *grid = new GlyphButton(QStringLiteral("square.grid.2x2"), QSize(24, 18), 10, plate);
    auto *list = new GlyphButton(QStringLiteral("list.bullet"), QSize(24, 18), 10, plate);
    grid->setObjectName(QStringLiteral("gridButton"));
    list->setObjectName(QStringLiteral("listButton"));
    grid->setToolTip(tr("Show as a grid"));
    list->setToolTip(tr("Show as a list"));
    switchRow->addWidget(grid);
    switchRow->addWidget(list);
    m_gridButton = grid;
    m_listButton = list;
    toolbar->addWidget(plate);

    auto *options = new GlyphButton(QStringLiteral("slider.horizontal.3"), QSize(20, 18), 12, this);
    options->setObjectName(QStringLiteral("optionsButton"));
    options->setToolTip(tr("Name, color and options for this shelf"));
    m_optionsButton = options;
    toolbar->addWidget(options);
    column->addLayout(toolbar);
    column->addWidget(new Divider(this));

    // Pages are children of the stack. The folder browser is not among them yet; updateContent()
    // adds it when a folder opens.
    m_content = new QStackedWidget(this);
    m_collection = new EntryCollectionView(vm, EntryCollectionView::Source::shelf, m_content);
    m_noContent = new QLabel(tr("No content"), m_content);
    m_noContent->setObjectName(QStringLiteral("noContent"));
    m_noContent->setAlignment(Qt::AlignCenter);
    m_noContent->setFont(CellPainting::font(11));
    m_noContent->setPalette(secondary);
    m_content->addWidget(m_collection);
    m_content->addWidget(m_noContent);
    // The stretch factor gives the stack the height the toolbar and divider leave over.
    column->addWidget(m_content, 1);

    // Just the view model is changed here; the buttons follow through layoutChanged.
    const auto choose = [this](ShelfViewModel::Layout layout) {
        ShelfMotion::animate([&] { m_vm.setLayout(layout); });
    };
    connect(grid, &QAbstractButton::clicked, this, [choose] { choose(ShelfViewModel::Layout::grid); });
    connect(list, &QAbstractButton::clicked, this, [choose] { choose(ShelfViewModel::Layout::list); });
    connect(options, &QAbstractButton::clicked, this, [this] { m_vm.setShowCustomize(true); });
    // The collection covers most of this view, so taps on its empty area do not reach
    // mouseReleaseEvent() below and need their own route to the same result.
    connect(m_collection, &EntryCollectionView::backgroundClicked, this, [this] { m_vm.setSelection({}); });

    connect(&vm, &ShelfViewModel::layoutChanged, this, &DetailView::updateLayoutButtons);
    connect(&vm, &ShelfViewModel::selectionChanged, this, &DetailView::updateSummary);
    connect(&vm, &ShelfViewModel::openGroupChanged, this, &DetailView::reloadEntries);
    // Opening or leaving a folder swaps the page; the shelf's own entries are not loaded again.
    connect(&vm, &ShelfViewModel::folderPathChanged, this, &DetailView::updateContent);
    // A library change can alter both the rows and the set of files to measure.
    connect(&vm.model(), &AppModel::libraryChanged, this, [this] {
        reloadEntries();
        refreshTotal();
    });
    connect(&SizeStore::shared(), &SizeStore::versionChanged, this, &DetailView::refreshTotal);
    connect(&vm, &ShelfViewModel::filesChanged, this, &DetailView::refreshTotal);

    // The signals report later changes, so the present state has to be fetched once here.
    updateLayoutButtons();
    reloadEntries();
    refreshTotal();
}

QString DetailView::summaryText() const
{
    // The lookup can yield null for a shelf the library does not have; it then counts as having no
    // items.
    const Shelf *shelf = m_vm.model().library().shelf(m_vm.shelfID());
    const qsizetype items = shelf ? shelf->items.size() : 0;
    // A selection replaces the size text: 3 selected out of 12 reads "Selected: 3 of 12", whether
    // or not the total is known.
    if (!m_vm.selection().isEmpty())
        return tr("Selected: %1 of %2").arg(m_vm.selection().size()).arg(items);
    const QString count = items == 1 ? tr("1 item") : tr("%1 items").arg(items);
    // A partial total is treated like none, so that a sum that is still too small is not shown as
    // the size.
    const bool known = m_total && !m_total->incomplete;
    return count + QStringLiteral(" · ") + (known ? FileSize::formatted(m_total->bytes) : tr("Calculating size…"));
}

void DetailView::refreshTotal()
{
    const Shelf *shelf = m_vm.model().library().shelf(m_vm.shelfID());
    QList<EncodedUrl> urls;
    if (shelf) {
        urls.reserve(shelf->items.size());
        for (const ShelfItem &item : shelf->items)
            urls.append(item.url);
    }
    // Counting and totalling need no order: the shelf's own list spares a sort by size.
    if (urls != m_totalUrls) {
        // A total belongs to exactly one list, so it is dropped when the list differs, order
        // included. With the same list, as after a change to a file, the old figure stays up until
        // the new one replaces it instead of flickering to the placeholder.
        m_totalUrls = urls;
        m_total.reset();
    }
    // The callback stores the total and rewrites the label. The call after it updates the item
    // count without waiting for that.
    SizeStore::shared().requestTotal(urls, this, [this](const SizeStore::Total &total) {
        m_total = total;
        updateSummary();
    });
    updateSummary();
}

QWidget *DetailView::currentContent() const
{
    return m_content->currentWidget();
}

void DetailView::reloadEntries()
{
    // The entries must be set first: updateContent() looks at the collection to choose between it
    // and the "No content" label.
    m_collection->setEntries(m_vm.entries());
    updateContent();
}

void DetailView::updateSummary()
{
    m_summary->setText(summaryText());
}

void DetailView::updateContent()
{
    // An open folder takes precedence over the shelf's entries, even when the shelf is empty. The
    // browser is created on the first path and reused while the path moves from one folder to
    // another.
    if (!m_vm.folderPath().isEmpty()) {
        if (!m_browser) {
            m_browser = new FolderBrowser(m_vm, m_content);
            m_content->addWidget(m_browser);
        }
        m_content->setCurrentWidget(m_browser);
        return;
    }
    if (m_browser) {
        // The page leaves the stack before it is deleted, and the pointer is cleared because
        // folderBrowser() and the tests above read null as "no folder open".
        m_content->removeWidget(m_browser);
        delete m_browser;
        m_browser = nullptr;
    }
    // The cast gives both branches a common type, as a label and a collection view have none the
    // compiler would pick.
    m_content->setCurrentWidget(m_collection->entries().isEmpty() ? static_cast<QWidget *>(m_noContent)
                                                                   : m_collection);
}

void DetailView::updateLayoutButtons()
{
    // Any layout other than the grid lights the list button, so one of the two is always chosen.
    const bool grid = m_vm.layout() == ShelfViewModel::Layout::grid;
    // The cast holds because the constructor stores GlyphButton objects in both members; the
    // header knows them by their base class.
    static_cast<GlyphButton *>(m_gridButton)->setChosen(grid);
    static_cast<GlyphButton *>(m_listButton)->setChosen(!grid);
}

void DetailView::mousePressEvent(QMouseEvent *event)
{
    // The panel's edge band is the panel's to resize (and dock) from.
    if (ShelfPanel::onEdgeBandOf(this, event->globalPosition())) {
        // Ignoring the event passes it to the parent. The cleared flag makes mouseReleaseEvent()
        // pass on a release as well, rather than clear the selection.
        m_pressed = false;
        event->ignore();
        return;
    }
    // Other buttons are accepted here but not remembered, so releasing them leaves the selection
    // alone.
    m_pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void DetailView::mouseReleaseEvent(QMouseEvent *event)
{
    // A tap on the view's own empty space (not on a cell or a button) clears the selection.
    if (m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        m_vm.setSelection({});
    else if (!m_pressed)
        event->ignore();
    // Cleared after every release, so a tap needs a new press. A left press that is dragged out of
    // the view and let go there changes nothing.
    m_pressed = false;
}

} // namespace pondry
