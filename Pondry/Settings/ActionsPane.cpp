/*
 * Builds the settings pane that edits two stored lists of action identifiers: the quick actions in
 * the drag-over grid and the favourites listed first in a shelf's menu. Edits never touch the
 * widgets directly. They write a new list through change(), and the refresh handlers registered in
 * the constructor bring the widgets back in line with the settings. The quick-action rows, the Add
 * menu and the footer are rebuilt together in rebuildQuickRows(), but only when the stored list
 * differs from the one last shown.
 */
#include "Settings/ActionsPane.h"

#include "Common/AppModel.h"
#include "Sharing/ServiceRegistryInterface.h"
#include "Common/ShellServices.h"
#include "Common/SymbolIcon.h"
#include "actions/ActionCatalog.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

namespace pondry {

namespace {

QStringList rawIDs(const QList<ActionDescriptor> &descriptors)
{
    QStringList out;
    for (const ActionDescriptor &d : descriptors)
        out.append(rawValue(d.id));
    return out;
}

// The button has no parent yet; the layout it is added to gives it one. When the symbol yields no
// icon, the fallback character keeps the button recognisable.
QToolButton *iconButton(const QString &symbol, const QString &fallback, const QString &help, const QColor &color)
{
    auto *button = new QToolButton;
    button->setAutoRaise(true);
    button->setIcon(tintedSymbol(symbol, color));
    if (button->icon().isNull())
        button->setText(fallback);
    button->setToolTip(help);
    return button;
}

} // namespace

ActionsPane::ActionsPane(const SettingsEnvironment &environment, QWidget *parent)
    : SettingsForm(*environment.model, parent)
    , m_environment(environment)
{
    // Quick Actions.
    addSection(tr("Quick Actions"));
    addSwitch(tr("Show an Actions button when dragging over a shelf"), QStringLiteral("quickActionsEnabled"),
              settingsField(&AppSettings::quickActionsEnabled));
    m_keepOpen = addSwitch(tr("Keep a new shelf open after an action"), QStringLiteral("quickActionsKeepShelfOpen"),
                           settingsField(&AppSettings::quickActionsKeepShelfOpen));
    m_quickRows = new QWidget;
    m_quickRows->setObjectName(QStringLiteral("quickActions"));
    m_quickRowsLayout = new QVBoxLayout(m_quickRows);
    m_quickRowsLayout->setContentsMargins(0, 0, 0, 0);
    m_quickRowsLayout->setSpacing(2);
    addWidget(m_quickRows);
    m_add = new QPushButton(tr("Add Action"));
    m_add->setObjectName(QStringLiteral("addQuickAction"));
    m_add->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    // The menu stays empty until rebuildQuickRows() fills it; the same goes for the footer text
    // below.
    m_add->setMenu(new QMenu(m_add));
    addWidget(m_add);
    m_footer = addNote({});
    m_footer->setObjectName(QStringLiteral("quickActionsFooter"));

    // Actions at the Top.
    addSection(tr("Actions at the Top"));
    addNote(tr("Checked actions are listed first in a shelf's ⋯ menu."));
    // Read once, so the set of checkboxes is fixed for the life of the pane. candidates() asks
    // again at each rebuild.
    const QStringList unavailable = unavailableServiceActions();
    for (const ActionDescriptor &descriptor : ActionCatalog::all()) {
        if (unavailable.contains(rawValue(descriptor.id)))
            continue;
        auto *box = new QCheckBox(descriptor.title);
        box->setObjectName(QStringLiteral("favorite:") + rawValue(descriptor.id));
        addWidget(box);
        connect(box, &QCheckBox::toggled, this, [this, descriptor](bool on) { setFavorite(descriptor, on); });
        onRefresh([this, box, descriptor] {
            // Without the blocker, a refresh that ticks a box would call setFavorite() and write
            // the settings back in another order. If the stored favourites became a, b elsewhere,
            // ticking the box of a would store b, a.
            const QSignalBlocker blocker(box);
            box->setChecked(isFavorite(descriptor));
        });
    }

    // Switching quick actions off hides their controls but leaves the stored list alone. m_built
    // forces the first rebuild: with an empty stored list the comparison finds no difference, and
    // the menu and footer would stay unfilled.
    onRefresh([this] {
        const bool enabled = settingsNow().quickActionsEnabled;
        m_keepOpen->setVisible(enabled);
        m_quickRows->setVisible(enabled);
        m_add->setVisible(enabled);
        if (settingsNow().quickActions != m_shownQuickActions || !m_built)
            rebuildQuickRows();
    });
}

// The returned widget owns both parts through its layout. `below` may be null, and the stretch
// keeps the contents at the top when there is height to spare.
QWidget *ActionsPane::stackedWith(const SettingsEnvironment &environment, QWidget *below)
{
    auto *stack = new QWidget;
    auto *layout = new QVBoxLayout(stack);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new ActionsPane(environment), 0, Qt::AlignTop);
    if (below)
        layout->addWidget(below, 0, Qt::AlignTop);
    layout->addStretch(1);
    return stack;
}

QStringList ActionsPane::unavailableServiceActions() const
{
    if (m_environment.services && m_environment.services->serviceRegistry)
        return m_environment.services->serviceRegistry->unavailableServiceActions();
    // Without the share services no link action can run.
    return {rawValue(ActionID::dropbox), rawValue(ActionID::googleDrive), rawValue(ActionID::oneDrive),
            rawValue(ActionID::icloud), rawValue(ActionID::s3)};
}

QList<ActionDescriptor> ActionsPane::chosen() const
{
    return ActionCatalog::descriptors(settingsNow().quickActions);
}

// Leaves out what chosen() returns rather than the raw stored list, so the menu complements the
// rows on screen.
QList<ActionDescriptor> ActionsPane::candidates() const
{
    const QStringList taken = rawIDs(chosen());
    const QStringList unavailable = unavailableServiceActions();
    QList<ActionDescriptor> out;
    for (const ActionDescriptor &d : ActionCatalog::itemActions()) {
        const QString raw = rawValue(d.id);
        if (!taken.contains(raw) && !unavailable.contains(raw))
            out.append(d);
    }
    return out;
}

void ActionsPane::storeQuickActions(const QStringList &list)
{
    change([&](AppSettings &s) { s.quickActions = list; });
}

// `index` counts rows as shown. With a, b, c, move(2, -1) swaps positions 2 and 1 and stores a, c,
// b. move(0, -1) has target -1 and stores nothing.
void ActionsPane::move(int index, int offset)
{
    QStringList list = rawIDs(chosen());
    const int target = index + offset;
    if (index < 0 || index >= list.size() || target < 0 || target >= list.size())
        return;
    list.swapItemsAt(index, target);
    storeQuickActions(list);
}

void ActionsPane::remove(ActionID id)
{
    QStringList list = rawIDs(chosen());
    list.removeAll(rawValue(id));
    storeQuickActions(list);
}

// The limit is not tested here: rebuildQuickRows() disables the Add button once eight rows are
// shown.
void ActionsPane::add(const ActionDescriptor &descriptor)
{
    QStringList list = rawIDs(chosen());
    list.append(rawValue(descriptor.id));
    storeQuickActions(list);
}

bool ActionsPane::isFavorite(const ActionDescriptor &descriptor) const
{
    return settingsNow().favoriteActions.contains(rawValue(descriptor.id));
}

void ActionsPane::setFavorite(const ActionDescriptor &descriptor, bool on)
{
    const QString raw = rawValue(descriptor.id);
    // Removing first keeps the entry unique and puts it last: switching b on in a, b, c gives a,
    // c, b.
    change([&](AppSettings &s) {
        s.favoriteActions.removeAll(raw);
        if (on)
            s.favoriteActions.append(raw);
    });
}

// Each arg() call fills the lowest marker left, so the order matters: the limit goes into %1 and
// the count into %2, as in "Up to 8 actions; 3 chosen."
QString ActionsPane::footerText(int chosenCount)
{
    return tr("Drag files onto a shelf and hold them on its ⚡ Actions button to see these actions. Drop on one to "
              "run it without keeping the files. Up to %1 actions; %2 chosen.")
        .arg(maxQuickActions)
        .arg(chosenCount);
}

void ActionsPane::rebuildQuickRows()
{
    m_built = true;
    // The raw stored list is kept, not the filtered rows, because the refresh handler compares it
    // with the raw setting.
    m_shownQuickActions = settingsNow().quickActions;
    // Later: a row's own button is what got us here.
    while (QLayoutItem *item = m_quickRowsLayout->takeAt(0)) {
        // takeAt() hands over the layout item but not its widget, so each is disposed of
        // separately. The row is hidden at once because deleteLater() waits for the event loop,
        // and the old row would otherwise show beside the new ones.
        if (QWidget *row = item->widget()) {
            row->hide();
            row->deleteLater();
        }
        delete item;
    }
    const QList<ActionDescriptor> rows = chosen();
    for (int i = 0; i < rows.size(); ++i) {
        const ActionDescriptor &d = rows.at(i);
        auto *row = new QWidget;
        row->setObjectName(QStringLiteral("quick:") + rawValue(d.id));
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *icon = new QLabel;
        icon->setPixmap(SymbolIcon::pixmap(d.symbol, 16, palette().color(QPalette::WindowText), devicePixelRatioF()));
        auto *title = new QLabel(d.title);
        // Keeps a title from being read as rich text.
        title->setTextFormat(Qt::PlainText);
        const QColor ink = palette().color(QPalette::ButtonText);
        QToolButton *up = iconButton(QStringLiteral("chevron.up"), QStringLiteral("▲"), tr("Move up"), ink);
        up->setObjectName(QStringLiteral("up"));
        // The first row cannot go up and the last cannot go down; a single row has both buttons
        // disabled.
        up->setEnabled(i > 0);
        QToolButton *down = iconButton(QStringLiteral("chevron.down"), QStringLiteral("▼"), tr("Move down"), ink);
        down->setObjectName(QStringLiteral("down"));
        down->setEnabled(i + 1 < rows.size());
        QToolButton *removeButton = iconButton(QStringLiteral("minus.circle.fill"), QStringLiteral("−"), tr("Remove"),
                                               QColor(0xE0, 0x3E, 0x3E));
        removeButton->setObjectName(QStringLiteral("remove"));
        // Capturing the position works because a changed order rebuilds the rows with new
        // positions. Removal goes by identifier and does not depend on the position.
        connect(up, &QToolButton::clicked, this, [this, i] { move(i, -1); });
        connect(down, &QToolButton::clicked, this, [this, i] { move(i, +1); });
        connect(removeButton, &QToolButton::clicked, this, [this, id = d.id] { remove(id); });
        layout->addWidget(icon);
        layout->addWidget(title, 1);
        layout->addWidget(up);
        layout->addWidget(down);
        layout->addWidget(removeButton);
        m_quickRowsLayout->addWidget(row);
    }

    QMenu *menu = m_add->menu();
    // Refilled along with the rows, so an action added to the list leaves the menu in the same
    // pass and a removed one returns to it.
    menu->clear();
    const QList<ActionDescriptor> offered = candidates();
    for (const ActionDescriptor &d : offered) {
        QAction *entry = menu->addAction(SymbolIcon::icon(d.symbol), d.title);
        entry->setObjectName(rawValue(d.id));
        connect(entry, &QAction::triggered, this, [this, d] { add(d); });
    }
    // With seven rows another action can be added, with eight it cannot; the button is also off
    // when nothing is left to offer.
    m_add->setEnabled(rows.size() < maxQuickActions && !offered.isEmpty());
    m_footer->setText(footerText(int(rows.size())));
}

} // namespace pondry
