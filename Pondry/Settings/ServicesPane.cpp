/*
 * Shows the services in the registry's order beside a detail panel for the selected one, and
 * redraws both when the registry or the settings signal a change. Selecting a row leads through
 * select to rebuildDetail, which makes the panel's widgets and then lets refreshDetail fill in
 * whatever can change. refreshDetail goes back to rebuildDetail when the panel was built for
 * another service than the one to show, which m_detailFor records. Buttons and drops only call the
 * registry; the redraw comes with its signal.
 */
#include "Settings/ServicesPane.h"

#include "Common/AppModel.h"
#include "Common/ButtonStyle.h"
#include "Common/Palette.h"
#include "Common/SymbolIcon.h"
#include "Common/TextStyle.h"
#include "Settings/S3Form.h"
#include "Settings/SettingsForm.h"
#include "Sharing/ServiceRegistry.h"

#include <QCheckBox>
#include <QDropEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>

namespace pondry {

namespace {

// What rebuildList stores on each row. The position is the index in the registry's full order,
// which can be larger than the row number because services that are not offered get no row. The
// lit flag is worked out there too, so that painting needs no registry.
constexpr int idRole = Qt::UserRole;
constexpr int positionRole = Qt::UserRole + 1;
constexpr int litRole = Qt::UserRole + 2;

// The pointer leads into the list passed in and is good only as long as that list lives unchanged.
// Null means that the id is not in it.
const KnownService *knownEntry(const QList<KnownService> &available, const QString &id)
{
    for (const KnownService &service : available) {
        if (service.id == id)
            return &service;
    }
    return nullptr;
}

// The row's status dot, at its trailing edge.
class ServiceRowDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::paint(painter, option, index);
        const bool lit = index.data(litRole).toBool();
        const QColor text = option.palette.color(QPalette::Text);
        // An unlit dot is the text colour at 0.15 opacity, so it stays faint on light and dark
        // schemes alike.
        const QColor dot = lit ? Palette::green().resolve(option.palette) : Palette::withOpacity(text, 0.5 * 0.3);
        // In a row 200 wide starting at 0, right() is 199, so the dot runs from 185 to 192 and
        // leaves a small margin at the edge. Taking 3.5, half its height, from the centre sets it
        // in the middle of the row.
        const QRectF circle(option.rect.right() - 14, option.rect.center().y() - 3.5, 7, 7);
        // The view paints its other rows with the same painter, so pen, brush and antialiasing
        // must be put back afterwards.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(dot);
        painter->drawEllipse(circle);
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        // Rows are at least 26 high, whatever the font. The dot reaches about 15 pixels in from
        // the edge, so the 18 added to the width below leave a little room beside the name.
        size.setHeight(qMax(size.height(), 26));
        size.setWidth(size.width() + 18); // the dot
        return size;
    }
};

// Drops are handed to the pane, which moves the ids in the registry's order; the list itself
// moves nothing and is rebuilt from the order.
class ServiceListWidget : public QListWidget
{
public:
    // Set by the pane. Rows and destination are row numbers of this list, not positions in the
    // registry's order; moveRows translates them.
    std::function<void(QList<int> rows, int destinationRow)> moved;

protected:
    void dropEvent(QDropEvent *event) override
    {
        if (event->source() != this) {
            event->ignore();
            return;
        }
        const QModelIndex at = indexAt(event->position().toPoint());
        // The result is the row to insert before. Dropping on the upper half of row 2 gives 2, on
        // its lower half 3, and on the empty space below four rows gives 4, the end.
        int destination = at.isValid() ? at.row() : count();
        if (at.isValid() && dropIndicatorPosition() == QAbstractItemView::BelowItem)
            ++destination;
        // Plain numbers are kept because the callback runs later, when model indexes may no longer
        // be valid.
        QList<int> rows;
        for (const QModelIndex &index : selectionModel()->selectedIndexes())
            rows.append(index.row());
        // With a move action the view would remove the dragged rows itself once the drag ends.
        // Reporting no action while accepting the event leaves the rows in place until the
        // registry's new order is drawn.
        event->setDropAction(Qt::IgnoreAction);
        event->accept();
        // After the drag has ended: the rows are rebuilt.
        QTimer::singleShot(0, this, [this, rows, destination] {
            if (moved)
                moved(rows, destination);
        });
    }
};

// A button may be what changed the state that is being redrawn: widgets go once its signal has
// returned.
void clear(QLayout *layout)
{
    // Deleting a layout does not delete the widgets it arranges, since those belong to the parent
    // widget. Nested layouts are therefore emptied first, and each widget is released by itself;
    // the item, which may be a spacer or the inner layout, is deleted at the end.
    while (QLayoutItem *child = layout->takeAt(0)) {
        if (QWidget *widget = child->widget()) {
            // Hidden at once, because the widget lives on until the event loop runs and would
            // otherwise show among its replacements.
            widget->hide();
            widget->deleteLater();
        } else if (QLayout *inner = child->layout()) {
            clear(inner);
        }
        delete child;
    }
}

} // namespace

ServicesPane::ServicesPane(ServiceRegistry &registry, AppModel &model, QWidget *parent)
    : QWidget(parent), m_registry(registry), m_model(model)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    QLabel *top = TextStyle::label(header(), TextStyle::Style::body, TextStyle::Tone::secondary);
    top->setWordWrap(true);
    layout->addWidget(top);

    auto *row = new QHBoxLayout;
    row->setSpacing(16);
    auto *list = new ServiceListWidget;
    list->moved = [this](QList<int> rows, int destination) { moveRows(rows, destination); };
    m_list = list;
    m_list->setObjectName(QStringLiteral("services"));
    m_list->setFixedSize(200, 300);
    m_list->setIconSize(QSize(18, 18));
    m_list->setItemDelegate(new ServiceRowDelegate(m_list));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setDragDropMode(QAbstractItemView::InternalMove);
    m_list->setDefaultDropAction(Qt::MoveAction);
    m_list->setAlternatingRowColors(false);
    row->addWidget(m_list, 0, Qt::AlignTop);

    m_detail = new QWidget;
    m_detail->setMinimumWidth(240);
    // The panel's preferred width is ignored, so a service with longer texts does not widen the
    // window. It takes what the list leaves over, but no less than 240.
    m_detail->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_detailLayout = new QVBoxLayout(m_detail);
    m_detailLayout->setContentsMargins(0, 0, 0, 0);
    m_detailLayout->setSpacing(10);
    row->addWidget(m_detail, 1, Qt::AlignTop);
    layout->addLayout(row);

    layout->addWidget(TextStyle::label(footer(), TextStyle::Style::caption, TextStyle::Tone::secondary));
    layout->addStretch(1);

    connect(m_list, &QListWidget::currentItemChanged, this, [this](QListWidgetItem *current) {
        // Losing the current row does not clear the selection: m_selected stays, and rebuildList
        // finds its row again.
        if (current)
            select(current->data(idRole).toString());
    });
    connect(&m_registry, &ServiceRegistry::changed, this, [this] {
        rebuildList();
        refreshDetail();
    });
    // The dots and the checkbox also depend on enabledServices, which belongs to the settings, so
    // a change there needs the same redraw as one in the registry.
    connect(&m_model, &AppModel::settingsChanged, this, [this] {
        rebuildList();
        refreshDetail();
    });
    rebuildList();
    // refreshDetail would not do here: if the initial selection is not offered, both ids it
    // compares are empty, and it would return without putting up the "Select a service" text.
    rebuildDetail();
}

QString ServicesPane::header()
{
    return tr("Connect the storage you already use, then share files from any shelf as a link.");
}

QString ServicesPane::footer()
{
    return tr("Drag services to reorder them in the action menu.");
}

bool ServicesPane::dotIsLit(ServiceRegistry &registry, AppModel &model, const QString &serviceID)
{
    // Both are needed: a service that is signed in but not shown among the shelf actions keeps an
    // unlit dot.
    return model.settings().enabledServices.contains(serviceID) && registry.isReady(serviceID);
}

void ServicesPane::select(const std::optional<QString> &serviceID)
{
    // Skips the rebuild only if the panel really shows this service. When the selected service was
    // not offered at the last build, m_detailFor is empty, so selecting it again tries once more.
    if (m_selected == serviceID && m_detailFor == serviceID.value_or(QString()) && m_detailLayout->count() > 0)
        return;
    m_selected = serviceID;
    rebuildDetail();
}

// Turns list rows into positions in the registry's full order. Say the order is A, B, C, D and B
// is not offered: rows 0, 1 and 2 then hold positions 0, 2 and 3. Dragging D before C arrives as
// row 2 to row 1 and is passed on as position 3 to position 2. Rows that do not exist are skipped,
// and destinationRow must not be negative.
void ServicesPane::moveRows(const QList<int> &rows, int destinationRow)
{
    QList<int> positions;
    for (int row : rows) {
        if (QListWidgetItem *item = m_list->item(row))
            positions.append(item->data(positionRole).toInt());
    }
    // A drop at the end goes behind the whole order, including services without a row, so the size
    // of the order is used and not the row count.
    const int destination = destinationRow < m_list->count()
                                ? m_list->item(destinationRow)->data(positionRole).toInt()
                                : int(m_registry.config().order.size());
    m_registry.moveServices(positions, destination);
}

void ServicesPane::rebuildList()
{
    // Clearing the list and setting the current row would otherwise emit currentItemChanged and
    // reach select, though the user has chosen nothing.
    const QSignalBlocker blocker(m_list);
    const QList<KnownService> available = m_registry.availableServices();
    const QStringList order = m_registry.config().order;
    // Read before clear(), which forgets it; it is needed below to choose between rows with the
    // same id.
    const int currentRow = m_list->currentRow();
    m_list->clear();
    const QColor iconColour = palette().color(QPalette::WindowText);
    int selectRow = -1;
    for (int position = 0; position < order.size(); ++position) {
        // A service that is not offered gets no row, but the loop still counts its position, so
        // the stored positions stay true to the registry's order.
        const KnownService *entry = knownEntry(available, order.at(position));
        if (!entry)
            continue;
        auto *item = new QListWidgetItem(tintedSymbol(entry->symbol, iconColour, 18), entry->name);
        item->setData(idRole, entry->id);
        item->setData(positionRole, position);
        item->setData(litRole, dotIsLit(m_registry, m_model, entry->id));
        // The rows do not accept drops themselves, so the view reports a place above or below a
        // row, never on it.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled);
        m_list->addItem(item);
        const int row = m_list->count() - 1;
        // The first row with the selected id wins, unless a later one sits where the current row
        // was. With the same id in rows 1 and 3 and row 3 current before, the highlight stays on
        // row 3.
        if (m_selected == entry->id && (selectRow < 0 || row == currentRow))
            selectRow = row;
    }
    if (selectRow >= 0)
        m_list->setCurrentRow(selectRow);
}

// Makes the panel anew for the selected service. With nothing selected, or a service that is not
// offered, m_detailFor becomes empty and only a prompt is shown.
void ServicesPane::rebuildDetail()
{
    clear(m_detailLayout);
    // The old widgets are on their way to deletion, so no pointer to them may remain. m_s3 and
    // m_section are also told apart by being null: only one of them is set for a service.
    m_shown = nullptr;
    m_section = nullptr;
    m_s3 = nullptr;
    m_error = nullptr;
    const QList<KnownService> available = m_registry.availableServices();
    const KnownService *entry = m_selected ? knownEntry(available, *m_selected) : nullptr;
    m_detailFor = entry ? entry->id : QString();
    if (!entry) {
        m_detailLayout->addWidget(
            TextStyle::label(tr("Select a service"), TextStyle::Style::body, TextStyle::Tone::secondary));
        return;
    }
    const KnownService service = *entry;

    auto *title = new QWidget;
    auto *titleRow = new QHBoxLayout(title);
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->setSpacing(6);
    auto *symbol = new QLabel;
    symbol->setPixmap(SymbolIcon::pixmap(service.symbol, 20, palette().color(QPalette::WindowText), devicePixelRatioF()));
    titleRow->addWidget(symbol);
    titleRow->addWidget(TextStyle::label(service.name, TextStyle::Style::title3, TextStyle::Tone::primary, true));
    titleRow->addStretch(1);
    m_detailLayout->addWidget(title);

    QLabel *description = TextStyle::label(service.description, TextStyle::Style::body, TextStyle::Tone::secondary);
    description->setWordWrap(true);
    m_detailLayout->addWidget(description);

    m_shown = new QCheckBox(tr("Show in shelf actions"));
    m_shown->setObjectName(QStringLiteral("showInShelfActions"));
    // toggled also fires when the box is set from code, which is why refreshDetail blocks its
    // signals. The id is copied, so the box goes on acting for the service it was made for.
    connect(m_shown, &QCheckBox::toggled, this,
            [this, id = service.id](bool on) { m_registry.setServiceEnabled(id, on); });
    m_detailLayout->addWidget(m_shown);

    auto *divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    m_detailLayout->addWidget(divider);

    // The S3 form listens to the registry itself and is kept through refreshes, which would
    // otherwise cost the user the focus while typing and the test result. Other services get an
    // empty section that refreshDetail fills again each time.
    if (service.id == QLatin1String("s3")) {
        m_s3 = new S3Form(m_registry);
        m_detailLayout->addWidget(m_s3);
    } else {
        m_section = new QWidget;
        auto *sectionLayout = new QVBoxLayout(m_section);
        sectionLayout->setContentsMargins(0, 0, 0, 0);
        m_detailLayout->addWidget(m_section);
    }

    m_error = TextStyle::label({}, TextStyle::Style::callout);
    m_error->setObjectName(QStringLiteral("signInError"));
    m_error->setWordWrap(true);
    m_detailLayout->addWidget(m_error);
    // m_detailFor now agrees with what refreshDetail works out, so this call fills the widgets and
    // does not come back here.
    refreshDetail();
}

void ServicesPane::refreshDetail()
{
    const QList<KnownService> available = m_registry.availableServices();
    const bool offered = m_selected && knownEntry(available, *m_selected);
    // Differs when the selection has changed, or when the selected service has become offered or
    // ceased to be. In the last case the expected id is empty, and the rebuild puts up the prompt.
    if (m_detailFor != (offered ? *m_selected : QString()))
        return rebuildDetail();
    // Only the prompt is on show, and m_shown and m_error are null.
    if (m_detailFor.isEmpty())
        return;
    {
        // Without this, showing the stored state would emit toggled and write it straight back to
        // the registry.
        const QSignalBlocker blocker(m_shown);
        m_shown->setChecked(m_model.settings().enabledServices.contains(m_detailFor));
    }
    if (m_section) {
        // The cast holds because rebuildDetail gives the section a QVBoxLayout. The contents are
        // replaced on every refresh, so the sections below read the state once and need no
        // connections to follow it.
        auto *sectionLayout = static_cast<QVBoxLayout *>(m_section->layout());
        clear(sectionLayout);
        if (ServiceRegistry::isOAuth(m_detailFor))
            sectionLayout->addWidget(signInSection(m_detailFor));
        else if (m_detailFor == QLatin1String("icloud"))
            sectionLayout->addWidget(iCloudSection());
    }
    // The registry's last error is not tied to a service id, so the same message appears whichever
    // service is selected.
    const std::optional<QString> &error = m_registry.lastError();
    m_error->setText(error.value_or(QString()));
    m_error->setVisible(error.has_value());
    QPalette p = m_error->palette();
    p.setColor(QPalette::WindowText, S3Form::errorColor(palette()));
    m_error->setPalette(p);
}

// Builds either the account with its Disconnect button or the invitation to connect, depending on
// isReady. The widget is returned without a parent and gets one when refreshDetail adds it to the
// section's layout.
QWidget *ServicesPane::signInSection(const QString &serviceID)
{
    const KnownService *entry = knownEntry(ServiceRegistry::knownServices(), serviceID);
    const QString title = entry ? entry->name : serviceID;
    auto *section = new QWidget;
    auto *layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    if (m_registry.isReady(serviceID)) {
        auto *account = new QHBoxLayout;
        account->setSpacing(8);
        account->addWidget(TextStyle::label(tr("Signed in as"), TextStyle::Style::body, TextStyle::Tone::secondary));
        const QString name = m_registry.accountName(serviceID);
        QLabel *value = TextStyle::label(name.isEmpty() ? tr("Connected") : name, TextStyle::Style::body);
        value->setObjectName(QStringLiteral("accountName"));
        account->addWidget(value);
        account->addStretch(1);
        layout->addLayout(account);
        auto *disconnect = new QPushButton(tr("Disconnect %1").arg(title));
        disconnect->setObjectName(QStringLiteral("disconnect"));
        // The id is captured as a copy: the parameter refers to m_detailFor, which a rebuild may
        // have changed by the time of the click.
        connect(disconnect, &QPushButton::clicked, this,
                [this, serviceID] { m_registry.disconnectService(serviceID); });
        layout->addWidget(disconnect, 0, Qt::AlignLeft);
        const QString note = serviceID == QLatin1String("gdrive")
                                 ? tr("Pondry can only see the files it uploaded to your Google Drive.")
                                 : tr("Pondry can see just one folder in your %1, named “Pondry”.").arg(title);
        QLabel *noteLabel = TextStyle::label(note, TextStyle::Style::caption, TextStyle::Tone::secondary);
        noteLabel->setWordWrap(true);
        layout->addWidget(noteLabel);
        return section;
    }
    QLabel *invite = TextStyle::label(tr("Sign in to %1 to upload from your shelves.").arg(title),
                                      TextStyle::Style::callout);
    invite->setWordWrap(true);
    layout->addWidget(invite);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    const bool thisOne = m_registry.connecting() == serviceID;
    auto *connectButton = new QPushButton(thisOne ? tr("Connecting…") : tr("Connect %1").arg(title));
    connectButton->setObjectName(QStringLiteral("connect"));
    ButtonStyle::prominent(connectButton);
    // Disabled during any sign-in, not just this one. While Dropbox is connecting and gdrive is
    // selected, the button keeps its Connect text but cannot be pressed, and Cancel is offered
    // only on Dropbox's own panel.
    connectButton->setEnabled(!m_registry.connecting());
    connect(connectButton, &QPushButton::clicked, this, [this, serviceID] { m_registry.connectService(serviceID); });
    buttons->addWidget(connectButton);
    if (thisOne) {
        // The browser may have been closed without an answer: the wait can be given up here.
        auto *cancel = new QPushButton(tr("Cancel"));
        cancel->setObjectName(QStringLiteral("cancelSignIn"));
        connect(cancel, &QPushButton::clicked, this, [this] { m_registry.cancelSignIn(); });
        buttons->addWidget(cancel);
    }
    buttons->addStretch(1);
    layout->addLayout(buttons);
    if (thisOne) {
        QLabel *waiting = TextStyle::label(tr("Finish signing in in your browser."), TextStyle::Style::caption,
                                           TextStyle::Tone::secondary);
        waiting->setObjectName(QStringLiteral("waiting"));
        layout->addWidget(waiting);
    }
    return section;
}

QWidget *ServicesPane::iCloudSection()
{
    auto *section = new QWidget;
    auto *layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    // Asked once per build, so the icon, text and note agree with each other; a later change shows
    // at the next refreshDetail.
    const bool present = m_registry.isReady(QStringLiteral("icloud"));
    auto *row = new QHBoxLayout;
    row->setSpacing(6);
    const QColor colour = present ? Palette::green().resolve(palette())
                                  : Palette::withOpacity(palette().color(QPalette::WindowText), 0.55);
    auto *symbol = new QLabel;
    symbol->setPixmap(SymbolIcon::pixmap(present ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("xmark.circle"),
                                         16, colour, devicePixelRatioF()));
    row->addWidget(symbol, 0, Qt::AlignTop);
    QLabel *text = TextStyle::label(present ? tr("iCloud Drive is available") : tr("iCloud Drive is not available on this computer"),
                                    TextStyle::Style::body, present ? TextStyle::Tone::primary : TextStyle::Tone::secondary);
    text->setObjectName(QStringLiteral("iCloudState"));
    // Only the available state colours the text like the icon; otherwise the label keeps the
    // secondary tone it was made with.
    if (present) {
        QPalette p = text->palette();
        p.setColor(QPalette::WindowText, colour);
        text->setPalette(p);
    }
    text->setWordWrap(true);
    row->addWidget(text, 1);
    layout->addLayout(row);
    if (present) {
        QLabel *note = TextStyle::label(tr("Files are copied to iCloud Drive › Pondry and shared with a public link."),
                                        TextStyle::Style::callout, TextStyle::Tone::secondary);
        note->setWordWrap(true);
        layout->addWidget(note);
    }
    return section;
}

} // namespace pondry
