/*
 * Lists the links in the model's share history in a table, with a filter, a context menu and
 * buttons to open or delete uploads. Rows carry only a record's id, and actions look the records
 * up in the model by it. The selection is kept as a set of ids beside the table, because each
 * change of the history, the filter or the window's showing throws the rows away and builds them
 * anew. Passwords arrive from the keyring later and are kept by id, so rebuilt rows can show them
 * at once. Deleting runs as a job tied to the model, not to this view.
 */
#include "ShelfViews/UploadHistoryView.h"

#include "Common/AlertPresenter.h"
#include "Common/AppModel.h"
#include "Common/DiagnosticLog.h"
#include "Common/Palette.h"
#include "Sharing/ServiceRegistryInterface.h"
#include "Common/ShellServices.h"
#include "ShelfViews/ShelfSymbol.h"
#include "Common/TextStyle.h"
#include "Common/WebLink.h"
#include "PondryServices/ShareService.h"
#include "PondryServices/UploadDeletion.h"
#include "PondryServices/WhenReady.h"
#include "ShelfViews/PasswordCell.h"
#include "Sharing/SecretStore.h"
#include "platform/Desktop.h"

#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QStackedLayout>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace pondry {

namespace {

// Both roles are stored on the description column, whichever column was clicked, so reading them
// from another column finds nothing.
constexpr int idRole = Qt::UserRole;
constexpr int expiredRole = Qt::UserRole + 1;

// The title with the service's symbol and, for an expired link, the word "Expired" after it in
// small, faded type.
class DescriptionDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Works in two passes: the style draws the row's background, selection and icon, then the
    // title and the word after it are painted here, because the style can draw a text in one font
    // and colour only.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem opt(option);
        initStyleOption(&opt, index);
        const QString title = opt.text;
        // With the text left in, the style would draw the title too and it would show twice.
        opt.text.clear();
        const QWidget *widget = opt.widget;
        QStyle *style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

        QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget);
        const bool selected = opt.state & QStyle::State_Selected;
        const QColor text = opt.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
        QString expired;
        QFont small = TextStyle::font(TextStyle::Style::caption);
        int expiredWidth = 0;
        if (index.data(expiredRole).toBool()) {
            expired = UploadHistoryView::tr("Expired");
            // The room for the word and a gap of 6 pixels is taken from the title before eliding.
            // In a text area of 200 pixels with a word 40 wide, the title is cut at 154, so a long
            // title never pushes the word out.
            expiredWidth = QFontMetrics(small).horizontalAdvance(expired) + 6;
        }
        painter->save();
        painter->setPen(text);
        painter->setFont(opt.font);
        const QString shown = QFontMetrics(opt.font).elidedText(title, Qt::ElideRight, textRect.width() - expiredWidth);
        painter->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, shown);
        if (!expired.isEmpty()) {
            // Measured on the elided title, not the full one, so the word follows directly after
            // what was drawn.
            const int titleWidth = QFontMetrics(opt.font).horizontalAdvance(shown);
            QColor faded = text;
            faded.setAlphaF(0.62);
            painter->setPen(faded);
            painter->setFont(small);
            painter->drawText(textRect.adjusted(titleWidth + 6, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, expired);
        }
        painter->restore();
    }
};

// The date has a fixed pattern with the locale's month names; only the time follows the locale's
// own format.
QString dateText(const QDateTime &date)
{
    const QDateTime local = date.toLocalTime();
    const QLocale locale;
    // Some locales' short time still carries seconds; the table shows minutes.
    QString time = locale.timeFormat(QLocale::ShortFormat);
    // Turns a pattern such as "HH:mm:ss" into "HH:mm"; a pattern without seconds is left as it is.
    time.remove(QStringLiteral(":ss"));
    return UploadHistoryView::tr("%1, %2")
        .arg(locale.toString(local.date(), QStringLiteral("MMM d, yyyy")), locale.toString(local.time(), time));
}

// An alert's text with every word longer than a line shortened in its middle: a presigned
// link is one long word that no line break splits, and it pushed the alert's last line out of
// view. Both ends stay, so the link is still recognised by its host and its file.
QString elideLongWords(const QString &text);

// Sets the alert's text shortened, with the whole of it selectable under the alert's details.
void setInformativeText(Alert &alert, const QString &text)
{
    alert.informativeText = elideLongWords(text);
    if (alert.informativeText != text)
        alert.detailedText = text;
}

QString elideLongWords(const QString &text)
{
    // A shortened word has 40 + 1 + 18 = 59 characters, so it always fits the limit of 60 and a
    // second pass would not change it. A word of exactly 60 stays whole; one of 200 loses its
    // middle 142.
    constexpr qsizetype longest = 60, head = 40, tail = 18;
    // Splitting keeps empty parts, so joining restores blank lines and runs of spaces exactly.
    // That matters to setInformativeText, which takes any difference as a sign that a word was
    // shortened.
    QStringList lines = text.split(u'\n');
    for (QString &line : lines) {
        QStringList words = line.split(u' ');
        for (QString &word : words) {
            if (word.size() > longest)
                word = word.left(head) + QStringLiteral("\u2026") + word.right(tail);
        }
        line = words.join(u' ');
    }
    return lines.join(u'\n');
}

// The order of the buttons is a contract with confirmDelete and confirmDeleteEach: they take
// answer 0 as consent, so the deleting button must stay first.
Alert deleteQuestion(const ShareRecord &record)
{
    Alert alert;
    alert.style = Alert::Style::warning;
    alert.message = UploadHistoryView::tr("Delete this upload?");
    // The fully encoded form has no spaces, so the whole link counts as one word when long words
    // are shortened.
    setInformativeText(alert, UploadHistoryView::tr("The files come off the storage service and \u201c%1\u201d stops "
                                                    "working for everyone. You can't undo this.")
                                  .arg(record.url.toString(QUrl::FullyEncoded)));
    alert.buttons = {UploadHistoryView::tr("Delete Upload"), UploadHistoryView::tr("Cancel")};
    return alert;
}

// Can be null, so both users test it: deletion then goes without a lookup, and rows fall back to
// the plain link symbol.
ServiceRegistryInterface *registry()
{
    return ShellServices::shared().serviceRegistry;
}

} // namespace

// Builds the table and the empty note as two pages of one stack, then the bar below them. The
// first rebuild comes last because it writes to the filter button, the two push buttons and the
// pages, which must exist by then.
UploadHistoryView::UploadHistoryView(AppModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    setMinimumSize(520, 300);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *pages = new QWidget(this);
    m_pages = new QStackedLayout(pages);
    m_table = new QTreeWidget(pages);
    m_table->setObjectName(QStringLiteral("sharedLinks"));
    m_table->setRootIsDecorated(false);
    m_table->setUniformRowHeights(true);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Rows keep the order in which the history's filter returns them.
    m_table->setSortingEnabled(false);
    m_table->setFrameShape(QFrame::NoFrame);
    m_table->setContextMenuPolicy(Qt::CustomContextMenu);
    m_table->setHeaderLabels({tr("Description"), tr("Password"), tr("Uploaded"), tr("Expires")});
    // The table does not take ownership of a delegate set for a column; the parent given here is
    // what deletes it.
    m_table->setItemDelegateForColumn(descriptionColumn, new DescriptionDelegate(m_table));
    QHeaderView *header = m_table->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(descriptionColumn, QHeaderView::Stretch);
    // These start widths add up to 420 pixels, which leaves about 100 for the stretching
    // description at the view's minimum width of 520.
    for (const auto &[section, width] : {std::pair{passwordColumn, 110}, std::pair{uploadedColumn, 160}, std::pair{expiresColumn, 150}}) {
        header->setSectionResizeMode(section, QHeaderView::Interactive);
        header->resizeSection(section, width);
    }
    m_pages->addWidget(m_table);

    m_empty = new QWidget(pages);
    m_empty->setObjectName(QStringLiteral("noUploads"));
    auto *empty = new QVBoxLayout(m_empty);
    empty->addStretch();
    auto *emptyIcon = new QLabel(m_empty);
    const QColor faded = Palette::withOpacity(palette().color(QPalette::WindowText), 0.45);
    emptyIcon->setPixmap(ShelfSymbol::pixmap(QStringLiteral("icloud.and.arrow.up"), 40, faded, devicePixelRatioF()));
    emptyIcon->setAlignment(Qt::AlignCenter);
    QLabel *emptyTitle = TextStyle::label(tr("No items"), TextStyle::Style::title3, TextStyle::Tone::primary, true, m_empty);
    emptyTitle->setAlignment(Qt::AlignCenter);
    QLabel *emptyNote = TextStyle::label(tr("Links you create appear here."), TextStyle::Style::body,
                                         TextStyle::Tone::secondary, false, m_empty);
    emptyNote->setAlignment(Qt::AlignCenter);
    empty->addWidget(emptyIcon);
    empty->addWidget(emptyTitle);
    empty->addWidget(emptyNote);
    empty->addStretch();
    m_pages->addWidget(m_empty);
    column->addWidget(pages, 1);

    // A hairline in the text colour, faded, reads the same in light and dark schemes.
    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    QPalette hairline = divider->palette();
    hairline.setColor(QPalette::WindowText, Palette::withOpacity(palette().color(QPalette::WindowText), 0.15));
    divider->setPalette(hairline);
    column->addWidget(divider);

    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(10, 10, 10, 10);
    m_filterButton = new QToolButton(this);
    m_filterButton->setObjectName(QStringLiteral("filter"));
    m_filterButton->setAutoRaise(true);
    m_filterButton->setPopupMode(QToolButton::InstantPopup);
    m_filterButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_filterButton->setIcon(tintedIcon(QStringLiteral("line.3.horizontal.decrease.circle")));
    auto *filterMenu = new QMenu(m_filterButton);
    filterMenu->addSection(tr("Show"));
    auto *choices = new QActionGroup(filterMenu);
    for (ShareHistory::Filter choice : {ShareHistory::Filter::all, ShareHistory::Filter::active, ShareHistory::Filter::expired}) {
        QAction *action = filterMenu->addAction(filterTitle(choice));
        action->setData(static_cast<int>(choice));
        action->setCheckable(true);
        action->setChecked(choice == m_filter);
        choices->addAction(action);
        connect(action, &QAction::triggered, this, [this, choice] { setFilter(choice); });
    }
    filterMenu->addSeparator();
    filterMenu->addAction(tr("Clear Expired Links"), this, &UploadHistoryView::clearExpired);
    m_filterButton->setMenu(filterMenu);
    m_delete = new QPushButton(tr("Delete"), this);
    m_open = new QPushButton(tr("Open in Browser"), this);
    bar->addWidget(m_filterButton);
    bar->addStretch();
    bar->addWidget(m_delete);
    bar->addWidget(m_open);
    column->addLayout(bar);

    // The selection is read at the click, so the button acts on the records as they are then.
    connect(m_delete, &QPushButton::clicked, this, [this] { confirmDeleteEach(selectedRecords()); });
    connect(m_open, &QPushButton::clicked, this, [this] { openInBrowser(selectedRecords()); });
    connect(m_table, &QTreeWidget::itemSelectionChanged, this, &UploadHistoryView::selectionEdited);
    // Goes through idsAt as the context menu does, so activating a row inside a selection of
    // several opens all of them, and a row outside it opens alone. The rectangle is in the
    // viewport's coordinates, as idsAt expects.
    connect(m_table, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem *item) {
        openInBrowser(recordsWithIds(idsAt(m_table->visualItemRect(item).center())));
    });
    connect(m_table, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        QMenu *menu = contextMenu(idsAt(at));
        // The position arrives in the viewport's coordinates, not the table's, which also has the
        // header above. The menu runs until it closes, and a chosen action has been triggered by
        // the time it is deleted.
        menu->exec(m_table->viewport()->mapToGlobal(at));
        delete menu;
    });
    connect(&model, &AppModel::historyChanged, this, &UploadHistoryView::rebuild);
    rebuild();
}

// The colour is fixed in the pixmap when it is drawn; rows get a fresh one at each rebuild.
QIcon UploadHistoryView::tintedIcon(const QString &symbol) const
{
    // Theme symbols are drawn dark; these follow the text colour of the current scheme.
    return QIcon(ShelfSymbol::pixmap(symbol, 16, palette().color(QPalette::Text), devicePixelRatioF()));
}

void UploadHistoryView::showEvent(QShowEvent *event)
{
    // Whether a link has expired is decided when the window shows, not by a timer.
    rebuild();
    QWidget::showEvent(event);
}

QString UploadHistoryView::filterTitle(ShareHistory::Filter filter)
{
    switch (filter) {
    case ShareHistory::Filter::all: return tr("All");
    case ShareHistory::Filter::active: return tr("Active");
    case ShareHistory::Filter::expired: return tr("Expired");
    }
    return {};
}

void UploadHistoryView::setFilter(ShareHistory::Filter filter)
{
    m_filter = filter;
    // The menu also holds a section title, a separator and the clearing command. None of these is
    // checkable, which is how the three choices are told apart. Setting the marks here keeps the
    // menu right when the filter is set by a call and not by a click.
    for (QAction *action : m_filterButton->menu()->actions()) {
        if (action->isCheckable())
            action->setChecked(action->data() == QVariant(static_cast<int>(filter)));
    }
    rebuild();
}

// Filters at the moment of the call, so a link that ran out since the last rebuild is judged anew
// here while its row still stands.
QList<ShareRecord> UploadHistoryView::listedRecords() const
{
    return m_model.history().filtered(m_filter, now());
}

QList<ShareRecord> UploadHistoryView::selectedRecords() const
{
    return recordsWithIds(m_selection);
}

// The result follows the history's order, not the set's, which has none. Ids whose record has left
// the history are passed over, so a stale selection does no harm to the callers.
QList<ShareRecord> UploadHistoryView::recordsWithIds(const QSet<QUuid> &ids) const
{
    QList<ShareRecord> out;
    for (const ShareRecord &record : m_model.history().records) {
        if (ids.contains(record.id))
            out.append(record);
    }
    return out;
}

void UploadHistoryView::setSelection(const QSet<QUuid> &ids)
{
    m_selection = ids;
    // Each setSelected makes the table report a change. Without the flag selectionEdited would
    // answer the first one by replacing the set with the rows selected so far; with it the buttons
    // have to be updated by hand below.
    m_rebuilding = true;
    for (int row = 0; row < m_table->topLevelItemCount(); ++row) {
        QTreeWidgetItem *item = m_table->topLevelItem(row);
        item->setSelected(ids.contains(item->data(descriptionColumn, idRole).toUuid()));
    }
    m_rebuilding = false;
    updateButtons();
}

// No value means that the keyring has not answered yet or that it holds no password or an empty
// one; the two cases look alike here.
std::optional<QString> UploadHistoryView::password(const QUuid &id) const
{
    const auto found = m_passwords.constFind(id);
    if (found == m_passwords.cend())
        return std::nullopt;
    return *found;
}

// The caller deletes the menu. Its actions hold copies of the records, so they act on what was
// under the pointer when the menu opened, even if the selection or the history changes before the
// choice.
QMenu *UploadHistoryView::contextMenu(const QSet<QUuid> &ids)
{
    const QList<ShareRecord> records = recordsWithIds(ids);
    auto *menu = new QMenu(this);
    menu->addAction(tr("Open in Browser"), this, [this, records] { openInBrowser(records); });
    menu->addAction(tr("Copy Link"), this, [records] { copyLinks(records); });
    // The password of the newest of them, which the keyring has already given.
    if (!records.isEmpty()) {
        if (const std::optional<QString> stored = password(records.first().id))
            menu->addAction(tr("Copy Password"), this, [text = *stored] { copyToPasteboard(text, true); });
    }
    menu->addSeparator();
    menu->addAction(tr("Delete…"), this, [this, records] { confirmDeleteEach(records); });
    // Unlike the entry above, this asks no question and starts no deletion job; it only drops the
    // history's entries.
    menu->addAction(tr("Remove from History"), this, [this, records] { removeFromHistory(records); });
    return menu;
}

// Opens each web link on its own and gathers the others, so that one alert names all refused
// links. With three records and one refused, two open and one alert appears.
void UploadHistoryView::openInBrowser(const QList<ShareRecord> &records)
{
    QStringList refused;
    for (const ShareRecord &record : records) {
        // History comes from files and servers we do not control: only web links go out.
        if (WebLink::isWebLink(record.url))
            Desktop::shared().open({record.url}, AlertPresenter::warnOnFailure(tr("The link couldn't be opened")));
        else
            refused.append(QStringLiteral("\u201c%1\u201d").arg(record.url.toString(QUrl::FullyEncoded)));
    }
    if (refused.isEmpty())
        return;
    Alert alert;
    alert.style = Alert::Style::warning;
    alert.message = refused.size() == 1 ? tr("This link can't be opened") : tr("These links can't be opened");
    setInformativeText(alert,
                       tr("Only web links (https or http) open in the browser: %1").arg(refused.join(QStringLiteral(", "))));
    alert.buttons = {tr("OK")};
    AlertPresenter::shared().show(alert, {});
}

// Expects records copied out of the history, as recordsWithIds returns them: each removal changes
// the history's own list, which must not be the one walked here.
void UploadHistoryView::removeFromHistory(const QList<ShareRecord> &records)
{
    // The model's removal also takes each link's password out of the keyring.
    for (const ShareRecord &record : records)
        m_model.removeShare(record.id);
}

void UploadHistoryView::clearExpired()
{
    m_model.removeExpiredShares(now());
}

// Asks about one record at a time and calls itself with the rest once answered, until the list is
// empty. For three records the calls get lists of 3, 2, 1 and 0. Cancelling skips that record
// only; the questions about the others still follow.
void UploadHistoryView::confirmDeleteEach(const QList<ShareRecord> &records)
{
    if (records.isEmpty())
        return;
    // The answer may come after the view is gone. A delete that was agreed to still runs, as it
    // needs only the model, but the remaining questions are dropped. The model is held as a plain
    // pointer and must outlive the alert.
    QPointer<UploadHistoryView> self(this);
    AppModel *model = &m_model;
    const ShareRecord first = records.first();
    const QList<ShareRecord> rest = records.mid(1);
    AlertPresenter::shared().show(deleteQuestion(first), [self, model, first, rest](int answer) {
        if (answer == 0)
            performDelete(first, *model);
        if (self)
            self->confirmDeleteEach(rest);
    });
}

void UploadHistoryView::copyLinks(const QList<ShareRecord> &records)
{
    // A menu opened outside every row has no records; the clipboard then keeps what it held.
    if (records.isEmpty())
        return;
    QStringList links;
    for (const ShareRecord &record : records)
        links.append(record.url.toString(QUrl::FullyEncoded));
    copyToPasteboard(links.join(u'\n'));
}

// For a secret, the extra format tells clipboard managers that know KDE's hint not to keep the
// text in their history. The clipboard takes ownership of the data.
void UploadHistoryView::copyToPasteboard(const QString &text, bool secret)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    auto *data = new QMimeData;
    data->setText(text);
    if (secret)
        data->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
    clipboard->setMimeData(data);
}

// Asks about a single record without using a view. The model is captured by reference, so it must
// still exist when the answer comes.
void UploadHistoryView::confirmDelete(const ShareRecord &record, AppModel &model)
{
    AlertPresenter::shared().show(deleteQuestion(record), [record, &model](int answer) {
        if (answer == 0)
            performDelete(record, model);
    });
}

// Starts the deletion and returns at once; the history's entry goes only after the job has
// finished without an error. Until then the row stays in the table.
void UploadHistoryView::performDelete(const ShareRecord &record, AppModel &model)
{
    UploadDeletion::ServiceLookup lookup;
    // Without a registry the lookup stays an empty function, and the deletion is started with
    // that.
    if (ServiceRegistryInterface *services = registry())
        lookup = [services](const QString &id) { return services->service(id); };
    ShareJob *job = UploadDeletion::start(record, model.settings().linkService, lookup);
    // The model is the context of the connection, so the result is handled even when the window
    // that asked has been closed, and dropped if the model itself is gone.
    QObject::connect(job, &ShareJob::finished, &model, [job, model = &model, record] {
        if (const std::optional<ShareError> &error = job->error()) {
            // Of the link only the host is logged, because a presigned link carries its right of
            // access in its query.
            DiagnosticLog::log(QStringLiteral("deleting the upload on %1 failed: %2")
                                   .arg(record.url.host(), error->errorDescription()),
                               QStringLiteral("share"));
            Alert alert;
            alert.style = Alert::Style::warning;
            alert.message = tr("The upload couldn't be deleted");
            setInformativeText(alert, error->errorDescription() + tr("\nThe entry was kept so you can try again."));
            alert.buttons = {tr("OK")};
            AlertPresenter::shared().show(alert, {});
            return;
        }
        // The history is read anew: records added or removed meanwhile stay as they are.
        model->removeShare(record.id);
    });
}

// Decides what a click or a menu acts on. With A and B selected, a point on A gives both, a point
// on C gives only C and leaves the selection set as it was, and a point below the rows gives
// nothing.
QSet<QUuid> UploadHistoryView::idsAt(const QPoint &position) const
{
    const QTreeWidgetItem *item = m_table->itemAt(position);
    if (!item)
        return {};
    const QUuid id = item->data(descriptionColumn, idRole).toUuid();
    if (m_selection.contains(id))
        return m_selection;
    return {id};
}

void UploadHistoryView::selectionEdited()
{
    // Changes made by setSelection or rebuild are not the user's and must not overwrite the kept
    // set.
    if (m_rebuilding)
        return;
    // The set is replaced by the rows selected in the table, so ids kept for records that the
    // filter hides are dropped as soon as the user changes the selection.
    m_selection.clear();
    for (const QTreeWidgetItem *item : m_table->selectedItems())
        m_selection.insert(item->data(descriptionColumn, idRole).toUuid());
    updateButtons();
}

// Counts records found in the history and not ids, so a selection whose records have all been
// removed leaves both buttons disabled.
void UploadHistoryView::updateButtons()
{
    const bool any = !selectedRecords().isEmpty();
    m_delete->setEnabled(any);
    m_open->setEnabled(any);
}

// Called for a new row and again when its password arrives. The item must already be in the table,
// since a cell's widget can only be set for an item the table holds.
void UploadHistoryView::showPasswordCell(QTreeWidgetItem *item, const QUuid &id)
{
    if (const std::optional<QString> stored = password(id)) {
        // Takes away the dash set while no password was known; it would otherwise be drawn beneath
        // the cell's widget.
        item->setText(passwordColumn, QString());
        m_table->setItemWidget(item, passwordColumn, new PasswordCell(*stored));
        return;
    }
    item->setText(passwordColumn, QStringLiteral("—"));
    item->setForeground(passwordColumn, Palette::withOpacity(palette().color(QPalette::Text), 0.4));
}

void UploadHistoryView::rebuild()
{
    m_filterButton->setText(filterTitle(m_filter));
    // One moment serves both the filter and the expired mark, so a link running out during the
    // rebuild cannot be listed as active and marked expired.
    const QDateTime at = now();
    const QList<ShareRecord> listed = m_model.history().filtered(m_filter, at);
    const QString linkService = m_model.settings().linkService;
    // Holds the symbol of each service met, so many links of one service cost a single registry
    // lookup per rebuild.
    QHash<QString, QString> symbols;
    // Clearing the table and selecting new rows both touch the table's selection; the flag keeps
    // selectionEdited from emptying the set that the loop below restores it from.
    m_rebuilding = true;
    // Deletes the items together with their password cells, so no pointer to an item may be kept
    // across a rebuild.
    m_table->clear();
    for (const ShareRecord &record : listed) {
        const QString serviceID = UploadDeletion::serviceID(record, linkService);
        if (!symbols.contains(serviceID)) {
            const std::shared_ptr<ShareService> service = registry() ? registry()->service(serviceID) : nullptr;
            symbols.insert(serviceID, service ? service->symbol() : QStringLiteral("link"));
        }
        auto *item = new QTreeWidgetItem(m_table);
        item->setData(descriptionColumn, idRole, record.id);
        item->setData(descriptionColumn, expiredRole, record.isExpired(at));
        item->setText(descriptionColumn, record.title);
        item->setIcon(descriptionColumn, tintedIcon(symbols.value(serviceID)));
        item->setText(uploadedColumn, dateText(record.date));
        item->setText(expiresColumn, record.expiresAt ? dateText(*record.expiresAt) : tr("Never"));
        showPasswordCell(item, record.id);
        // Has an effect only because the item was created inside the table; a free item has no
        // selection to join.
        item->setSelected(m_selection.contains(record.id));
    }
    m_rebuilding = false;
    m_pages->setCurrentWidget(listed.isEmpty() ? m_empty : static_cast<QWidget *>(m_table));
    updateButtons();
    loadPasswords();
}

// Walks the whole history and not just the listed records, so a change of filter finds the
// passwords already asked for.
void UploadHistoryView::loadPasswords()
{
    for (const ShareRecord &record : m_model.history().records) {
        if (m_passwordsAsked.contains(record.id))
            continue;
        // Marked before the answer comes, so a rebuild in the meantime does not ask the keyring
        // again for the same record.
        m_passwordsAsked.insert(record.id);
        const QUuid id = record.id;
        // The keyring may take seconds to answer; the table fills the cell when it does.
        whenReady(SecretStore::get(ShareHistory::passwordKey(id)), this, [this, id](const std::optional<QString> &stored) {
            if (!stored || stored->isEmpty())
                return;
            m_passwords.insert(id, *stored);
            // The row is looked up by id because a rebuild may have replaced the items since the
            // question was asked. If the filter hides the record no row matches, and the stored
            // password serves the next rebuild that lists it.
            for (int row = 0; row < m_table->topLevelItemCount(); ++row) {
                QTreeWidgetItem *item = m_table->topLevelItem(row);
                if (item->data(descriptionColumn, idRole).toUuid() == id)
                    showPasswordCell(item, id);
            }
        });
    }
}

} // namespace pondry
