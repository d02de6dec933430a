/*
 * Shows a list of sections beside a scrolling pane, with SettingsState holding the selected
 * section. Selecting a row writes the section to the state, whose sectionChanged signal runs
 * rebuildDetail(). That brings the list into line, picks a pane and puts it in a new frame in the
 * scroll area. selectRow() blocks the list's signals, so the path doesn't loop back. An event
 * filter on the application keeps scrolling from changing pickers and number fields in the view.
 */
#include "Settings/SettingsView.h"

#include "Common/Palette.h"
#include "Common/SettingsPaneRegistry.h"
#include "Common/SymbolIcon.h"
#include "Common/TextStyle.h"
#include "Settings/SettingsForm.h"
#include "Settings/ActionsPane.h"
#include "Settings/ActivationPane.h"
#include "Settings/AddingPane.h"
#include "Settings/AdvancedPane.h"
#include "Settings/GeneralPane.h"
#include "Settings/LinksPane.h"
#include "Settings/ShelfPane.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace pondry {

namespace {
// Marks a widget made by placeholder(), so showsPlaceholder() and the layout in rebuildDetail()
// can tell it from a real pane.
const char *const placeholderProperty = "pondrySettingsPlaceholder";
const char *const sectionProperty = "pondrySettingsSection";

bool isWheelValueControl(const QObject *object)
{
    return qobject_cast<const QComboBox *>(object) || qobject_cast<const QAbstractSpinBox *>(object);
}

} // namespace

// A pane is scrolled with the wheel, and the pointer passes over pickers and number fields on
// its way: those take the wheel only once the user has put the focus in them, or a scroll would
// change settings (and a lower history limit drops entries). The wheel goes to the pane instead.
class SettingsView::WheelGuard : public QObject
{
public:
    explicit WheelGuard(SettingsView &view)
        : QObject(&view)
        , m_view(view)
    {
        // Installed on the application because panes come and go: controls made later are covered
        // without registering them one by one.
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The filter sees the events of the whole application, so the cheap test on the type comes
        // before the casts and the ancestor walk.
        const QEvent::Type type = event->type();
        if (type != QEvent::Polish && type != QEvent::Wheel)
            return false;
        if (!isWheelValueControl(watched))
            return false;
        auto *control = static_cast<QWidget *>(watched);
        // Pickers and number fields outside this view keep their usual wheel behaviour.
        if (!m_view.isAncestorOf(control))
            return false;
        if (type == QEvent::Polish) {
            // Set before any wheel arrives: Qt hands out wheel focus before filters see the event.
            if (control->focusPolicy() == Qt::WheelFocus)
                control->setFocusPolicy(Qt::StrongFocus);
            // The control still needs its own Polish event, so it is passed on.
            return false;
        }
        if (control->hasFocus())
            return false;
        // The scroll bar gets the event directly, and returning true then keeps it from the
        // control.
        QCoreApplication::sendEvent(m_view.m_scroll->verticalScrollBar(), event);
        return true;
    }

private:
    SettingsView &m_view;
};

SettingsView::SettingsView(const SettingsEnvironment &environment, SettingsState &state, QWidget *parent)
    : QWidget(parent)
    , m_environment(environment)
    , m_state(state)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_sidebar = new QListWidget;
    m_sidebar->setObjectName(QStringLiteral("sections"));
    m_sidebar->setFixedWidth(sidebarWidth);
    m_sidebar->setSelectionMode(QAbstractItemView::SingleSelection);
    m_sidebar->setFrameShape(QFrame::NoFrame);
    m_sidebar->setIconSize(QSize(18, 18));
    m_sidebar->setSpacing(1);
    // Each row carries its section's number in UserRole. The selection handler, selectRow() and
    // tintSidebar() read it back, so nothing depends on row numbers matching the enum.
    for (SettingsSection section : SettingsSections::allCases()) {
        auto *item = new QListWidgetItem(SettingsSections::title(section));
        item->setData(Qt::UserRole, int(section));
        item->setSizeHint(QSize(sidebarWidth - 8, 28));
        m_sidebar->addItem(item);
    }
    layout->addWidget(m_sidebar);
    // Needs the rows in place, since it walks the list to set their icons.
    tintSidebar();

    auto *divider = new QFrame;
    divider->setFrameShape(QFrame::VLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setStyleSheet(QStringLiteral("color: palette(mid);"));
    layout->addWidget(divider);

    auto *detail = new QWidget;
    auto *detailLayout = new QVBoxLayout(detail);
    detailLayout->setContentsMargins(0, 0, 0, 0);
    detailLayout->setSpacing(0);
    m_title = TextStyle::label({}, TextStyle::Style::title2, TextStyle::Tone::primary, true);
    m_title->setObjectName(QStringLiteral("sectionTitle"));
    m_title->setContentsMargins(paneMargin, 14, paneMargin, 6);
    detailLayout->addWidget(m_title);
    m_scroll = new QScrollArea;
    m_scroll->setFrameShape(QFrame::NoFrame);
    // Tab goes from the sidebar straight into the pane.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    // Lets the frame follow the viewport's width. With the horizontal bar off, a frame wider than
    // the viewport could not be scrolled sideways.
    m_scroll->setWidgetResizable(true);
    // A bar that is always there keeps the viewport equally wide for short and long panes, so rows
    // don't shift between sections.
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    detailLayout->addWidget(m_scroll, 1);
    layout->addWidget(detail, 1);

    connect(m_sidebar, &QListWidget::itemSelectionChanged, this, [this] {
        const QList<QListWidgetItem *> selected = m_sidebar->selectedItems();
        // An emptied selection keeps the section and its pane.
        if (selected.isEmpty()) {
            // The state was not touched, so it still names the section to select again.
            selectRow(m_state.section());
            return;
        }
        m_state.setSection(SettingsSection(selected.first()->data(Qt::UserRole).toInt()));
    });
    connect(&m_state, &SettingsState::sectionChanged, this, [this] { rebuildDetail(); });
    new WheelGuard(*this);
    // The signal reports only changes, so the pane for the initial section is built here.
    rebuildDetail();
}

// The icons are pixmaps with the colour drawn in, so they don't follow the palette by themselves
// and are made again when it changes.
void SettingsView::tintSidebar()
{
    const QColor ink = m_sidebar->palette().color(QPalette::Text);
    for (int row = 0; row < m_sidebar->count(); ++row) {
        QListWidgetItem *item = m_sidebar->item(row);
        const auto section = SettingsSection(item->data(Qt::UserRole).toInt());
        item->setIcon(tintedSymbol(SettingsSections::symbol(section), ink, 18));
    }
}

void SettingsView::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        tintSidebar();
    QWidget::changeEvent(event);
}

// Makes the list show the section without itemSelectionChanged firing, which would write the state
// again. The highlight still updates, as the view follows its selection model, whose signals are
// not blocked.
void SettingsView::selectRow(SettingsSection section)
{
    const QSignalBlocker blocker(m_sidebar);
    for (int row = 0; row < m_sidebar->count(); ++row) {
        QListWidgetItem *item = m_sidebar->item(row);
        if (item->data(Qt::UserRole).toInt() == int(section)) {
            m_sidebar->setCurrentItem(item);
            // Current and selected are separate states in Qt: a row the user has just deselected
            // can still be the current one, so the selection is set as well.
            item->setSelected(true);
            return;
        }
    }
}

// Makes a new pane without a parent, which the caller owns until a layout takes it. A null result
// makes rebuildDetail() fall back to the placeholder.
QWidget *SettingsView::builtInPane(SettingsSection section, const SettingsEnvironment &environment)
{
    switch (section) {
    case SettingsSection::general: return new GeneralPane(environment);
    case SettingsSection::shelf: return new ShelfPane(environment);
    case SettingsSection::activation: return new ActivationPane(environment);
    case SettingsSection::adding: return new AddingPane(environment);
    case SettingsSection::actions: return new ActionsPane(environment);
    case SettingsSection::links: return new LinksPane(environment);
    case SettingsSection::advanced: return new AdvancedPane(environment);
    default: return nullptr;
    }
}

QWidget *SettingsView::placeholder(SettingsSection section)
{
    auto *view = new QWidget;
    view->setProperty(placeholderProperty, true);
    auto *layout = new QVBoxLayout(view);
    layout->addStretch(1);
    auto *image = new QLabel;
    image->setObjectName(QStringLiteral("placeholderSymbol"));
    // A pixmap doesn't tell which symbol it was drawn from, so the name is kept beside it.
    image->setProperty("symbol", SettingsSections::symbol(section));
    image->setPixmap(SymbolIcon::pixmap(SettingsSections::symbol(section), 48,
                                        Palette::withOpacity(view->palette().color(QPalette::WindowText), 0.45)));
    image->setAlignment(Qt::AlignCenter);
    QLabel *title = TextStyle::label(tr("Not built yet"), TextStyle::Style::title2, TextStyle::Tone::primary, true);
    title->setObjectName(QStringLiteral("placeholderTitle"));
    title->setAlignment(Qt::AlignCenter);
    QLabel *description = TextStyle::label(SettingsSections::title(section) + tr(" arrives in a later build phase."),
                                           TextStyle::Style::body, TextStyle::Tone::secondary);
    description->setObjectName(QStringLiteral("placeholderDescription"));
    description->setAlignment(Qt::AlignCenter);
    description->setWordWrap(true);
    layout->addWidget(image);
    layout->addWidget(title);
    layout->addWidget(description);
    layout->addStretch(1);
    return view;
}

// m_pane is a QPointer and turns null when the pane is deleted, hence the test before the property
// is read.
bool SettingsView::showsPlaceholder() const
{
    return m_pane && m_pane->property(placeholderProperty).toBool();
}

// Replaces the shown pane even when the section is the same, so whatever the old widgets held and
// had not stored is lost.
void SettingsView::rebuildDetail()
{
    const SettingsSection section = m_state.section();
    selectRow(section);
    m_title->setText(SettingsSections::title(section));

    QWidget *pane = nullptr;
    // A registered pane wins over the built-in one. A builder that returns null counts as none,
    // and the search goes on.
    if (const SettingsPaneRegistry::Builder builder = SettingsPaneRegistry::shared().builder(section))
        pane = builder();
    if (!pane)
        pane = builtInPane(section, m_environment);
    if (!pane)
        pane = placeholder(section);
    pane->setProperty(sectionProperty, int(section));

    auto *frame = new QWidget;
    auto *frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(paneMargin, 4, paneMargin, paneMargin);
    const bool isPlaceholder = pane->property(placeholderProperty).toBool();
    // A placeholder takes the whole height so its text is centred; a real pane keeps its own
    // height at the top, with a stretch below.
    frameLayout->addWidget(pane, isPlaceholder ? 1 : 0);
    if (!isPlaceholder)
        frameLayout->addStretch(1);
    // The old pane goes with its frame; a recorder in it ends its recording as it goes.
    delete m_scroll->takeWidget();
    // takeWidget() gave up ownership of the old frame, which is why it was deleted by hand. On the
    // first build it returned null and the delete did nothing.
    m_scroll->setWidget(frame);
    // The bar could otherwise keep the previous pane's offset and open this one part way down.
    m_scroll->verticalScrollBar()->setValue(0);
    m_pane = pane;
}

// Only a placeholder is replaced here; a real pane stays as it was when the window is shown again.
void SettingsView::showEvent(QShowEvent *event)
{
    // A pane registered since the placeholder was built shows now.
    if (showsPlaceholder() && SettingsPaneRegistry::shared().contains(m_state.section()))
        rebuildDetail();
    QWidget::showEvent(event);
}

} // namespace pondry
