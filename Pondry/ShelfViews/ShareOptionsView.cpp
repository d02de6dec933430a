/*
 * Shows and edits the options of one upload, then starts or cancels it. setRequest() stores the
 * service ID and a copy of the options, showOptions() fills the controls from that copy, and each
 * edit writes back to it. refresh() resolves the service and shows the rows its capabilities
 * allow; the rows are built once and then shown or hidden, while the link type segments are
 * rebuilt as needed. createLink() validates the copy and hands it to the view model. A hidden view
 * skips refresh(), so showEvent() brings it up to date.
 */
#include "ShelfViews/ShareOptionsView.h"

#include "Common/AppModel.h"
#include "Common/ButtonStyle.h"
#include "Common/CardStyle.h"
#include "Common/Palette.h"
#include "Sharing/ServiceRegistryInterface.h"
#include "Common/ShareOptionRows.h"
#include "Common/ShellServices.h"
#include "ShelfViews/ShelfSymbol.h"
#include "Common/TextStyle.h"
#include "PondryServices/ShareService.h"
#include "ShelfViews/LimitsBar.h"
#include "Shelves/ShelfViewModel.h"
#include "api/ShareError.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace pondry {

// The service's symbol, white on the warm gradient, in a 24 × 24 rounded tile.
class ServiceIconTile final : public QWidget
{
public:
    // The class stands outside the unnamed namespace because the header declares it for m_icon.
    explicit ServiceIconTile(QWidget *parent)
        : QWidget(parent)
    {
        setFixedSize(24, 24);
    }
    void setSymbol(const QString &symbol)
    {
        // refresh() sets the symbol on every run, so an unchanged one must not cost a repaint.
        if (symbol == m_symbol)
            return;
        m_symbol = symbol;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF tile = rect();
        painter.setPen(Qt::NoPen);
        painter.setBrush(Palette::warmGradient(tile));
        painter.drawRoundedRect(tile, 7, 7);
        const qreal dpr = devicePixelRatioF();
        const QPixmap glyph = ShelfSymbol::pixmap(m_symbol, 13, Qt::white, dpr);
        // The glyph is 13 wide in a tile of 24, so it starts at (24 - 13) / 2 = 5.5 on both axes.
        painter.drawPixmap(QPointF((width() - 13) / 2.0, (height() - 13) / 2.0), glyph);
    }

private:
    QString m_symbol = QStringLiteral("link");
};

namespace {

// The card behind the option toggles.
class OptionCard final : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // With half a pixel taken off each side, a one-pixel line along the edge would cover whole
        // pixels instead of straddling two.
        CardStyle{false, false, false, Palette::cornerRadius}.paint(painter, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5),
                                                                      palette());
    }
};

// A caption above its control.
QWidget *labelledRow(const QString &label, QWidget *control, QWidget *parent)
{
    // The layout makes the control a child of the row, so hiding the row hides caption and control
    // together.
    auto *row = new QWidget(parent);
    auto *column = new QVBoxLayout(row);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    column->addWidget(TextStyle::label(label, TextStyle::Style::caption, TextStyle::Tone::secondary, false, row));
    column->addWidget(control);
    return row;
}

QLineEdit *textField(const QString &placeholder, const QString &name, QWidget *parent)
{
    auto *field = new QLineEdit(parent);
    field->setPlaceholderText(placeholder);
    field->setObjectName(name);
    return field;
}

QCheckBox *toggle(const QString &text, const QString &name, QWidget *parent)
{
    auto *box = new QCheckBox(text, parent);
    box->setObjectName(name);
    box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return box;
}

void setShown(QWidget *widget, bool shown)
{
    // isHidden() reports the widget's own state. isVisible() would also be false while a parent is
    // hidden, and would say nothing about this row.
    if (widget->isHidden() == shown)
        widget->setVisible(shown);
}

} // namespace

ShareOptionsView::ShareOptionsView(ShelfViewModel &vm, QWidget *parent)
    : QWidget(parent)
    , m_vm(vm)
{
    setFont(TextStyle::font(TextStyle::Style::callout));
    // A page of the shelf's content stack: its size must not become the stack's minimum, or
    // the upload banner under the stack is pushed out of a small panel. The form scrolls.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);

    // Header.
    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    m_icon = new ServiceIconTile(this);
    m_headline = TextStyle::label(QString(), TextStyle::Style::headline, TextStyle::Tone::primary, true, this);
    m_headline->setObjectName(QStringLiteral("shareHeadline"));
    header->addWidget(m_icon);
    header->addWidget(m_headline, 1);
    column->addLayout(header);

    // The options form, scrolling when the panel is short.
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // The form takes the width of the viewport, so its rows stretch with the panel and nothing is
    // left to scroll sideways.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto *form = new QWidget(scroll);
    auto *rows = new QVBoxLayout(form);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(10);

    m_linkTypeButtons = new QWidget(form);
    auto *segments = new QHBoxLayout(m_linkTypeButtons);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    // The group keeps one segment checked at a time. Its button IDs are positions in
    // m_shownLinkTypes, assigned in rebuildLinkTypes().
    m_linkTypes = new QButtonGroup(this);
    m_linkTypeRow = labelledRow(tr("Link type"), m_linkTypeButtons, form);
    m_linkTypeRow->setObjectName(QStringLiteral("linkType"));
    rows->addWidget(m_linkTypeRow);

    m_title = textField(tr("Optional title"), QStringLiteral("title"), form);
    QWidget *titleRow = labelledRow(tr("Description"), m_title, form);
    rows->addWidget(titleRow);

    m_expiration = new QComboBox(form);
    m_expiration->setObjectName(QStringLiteral("expirationPicker"));
    // The option travels as item data, so the order and the wording of the entries are free to
    // differ from the enum. showOptions() finds the entry by the same data.
    for (const auto &[text, option] : ShareOptionRows::expirationRows())
        m_expiration->addItem(text, int(option));
    m_expirationRow = labelledRow(tr("Expiration"), m_expiration, form);
    m_expirationRow->setObjectName(QStringLiteral("expiration"));
    rows->addWidget(m_expirationRow);

    auto *card = new OptionCard(form);
    auto *cardRows = new QVBoxLayout(card);
    cardRows->setContentsMargins(10, 10, 10, 10);
    cardRows->setSpacing(9);
    m_passwordToggle = toggle(tr("Password"), QStringLiteral("passwordToggle"), card);
    m_password = textField(tr("Password"), QStringLiteral("password"), card);
    m_password->setEchoMode(QLineEdit::Password);
    m_longLinkRow = new QWidget(card);
    // The row has the name that visibleRows() reports, since the toggle and its note appear and
    // disappear as one; the toggle has a name of its own.
    m_longLinkRow->setObjectName(QStringLiteral("longLink"));
    auto *longLink = new QVBoxLayout(m_longLinkRow);
    longLink->setContentsMargins(0, 0, 0, 0);
    longLink->setSpacing(1);
    m_longLink = toggle(tr("Long link"), QStringLiteral("longLinkToggle"), m_longLinkRow);
    QLabel *longLinkNote = TextStyle::label(tr("Harder to guess. Recommended for sensitive files."),
                                            TextStyle::Style::caption, TextStyle::Tone::secondary, false, m_longLinkRow);
    longLinkNote->setWordWrap(true);
    longLink->addWidget(m_longLink);
    longLink->addWidget(longLinkNote);
    m_emailToggle = toggle(tr("Share by email"), QStringLiteral("emailToggle"), card);
    m_email = textField(tr("Recipient email"), QStringLiteral("email"), card);
    m_emailMessage = new QPlainTextEdit(card);
    m_emailMessage->setObjectName(QStringLiteral("emailMessage"));
    m_emailMessage->setPlaceholderText(tr("Message (optional)"));
    // Otherwise Tab would type a tab character and the keyboard could not move on to the folder
    // field.
    m_emailMessage->setTabChangesFocus(true);
    // The message box grows from two to four lines. With a line spacing of 16 and a frame width of
    // 1, `frame` is 10 and the height stays between 42 and 74.
    const int line = QFontMetrics(m_emailMessage->font()).lineSpacing();
    const int frame = 2 * m_emailMessage->frameWidth() + 8;
    m_emailMessage->setMinimumHeight(2 * line + frame);
    m_emailMessage->setMaximumHeight(4 * line + frame);
    m_folder = textField(tr("Default folder"), QStringLiteral("folderField"), card);
    m_folderRow = labelledRow(tr("Folder"), m_folder, card);
    m_folderRow->setObjectName(QStringLiteral("folder"));
    m_zip = toggle(tr("Zip into one file"), QStringLiteral("zip"), card);
    // This order is the order on the card, and visibleRows() lists the same rows by hand, so a new
    // row has to go into both. The casts give the list one common pointer type.
    for (QWidget *row : {static_cast<QWidget *>(m_passwordToggle), static_cast<QWidget *>(m_password), m_longLinkRow,
                         static_cast<QWidget *>(m_emailToggle), static_cast<QWidget *>(m_email),
                         static_cast<QWidget *>(m_emailMessage), m_folderRow, static_cast<QWidget *>(m_zip)})
        cardRows->addWidget(row);
    rows->addWidget(card);
    rows->addStretch();
    scroll->setWidget(form);
    // setWidget() fills the form's background; the shelf's own shows through instead.
    form->setAutoFillBackground(false);
    column->addWidget(scroll, 1);

    // No request has been set at this point, so the bar starts with the fallback capabilities;
    // refresh() passes on those of the service.
    m_limits = new LimitsBar(vm, capabilities(), this);
    column->addWidget(m_limits);

    m_errorLine = TextStyle::label(QString(), TextStyle::Style::caption, TextStyle::Tone::primary, false, this);
    m_errorLine->setObjectName(QStringLiteral("shareError"));
    m_errorLine->setWordWrap(true);
    // The label draws its text in the WindowText colour, so changing that role in a copy of its
    // palette is enough to make it red.
    QPalette red = m_errorLine->palette();
    red.setColor(QPalette::WindowText, QColor(0xE0, 0x3E, 0x3E));
    m_errorLine->setPalette(red);
    m_errorLine->hide();
    column->addWidget(m_errorLine);

    auto *footer = new QHBoxLayout;
    m_count = TextStyle::label(QString(), TextStyle::Style::caption, TextStyle::Tone::secondary, false, this);
    m_count->setObjectName(QStringLiteral("shareItemCount"));
    m_cancel = new QPushButton(tr("Cancel"), this);
    m_create = new QPushButton(tr("Create Link"), this);
    ButtonStyle::prominent(m_create);
    footer->addWidget(m_count);
    footer->addStretch();
    footer->addWidget(m_cancel);
    footer->addWidget(m_create);
    column->addLayout(footer);

    // Every edit lands in this upload's own copy of the options.
    connect(m_linkTypes, &QButtonGroup::idClicked, this, [this](int index) {
        // idClicked comes from clicks and not from setChecked(), so rebuilding the segments leaves
        // m_options alone. The ID is looked up in the list the segments were built from.
        if (index >= 0 && index < m_shownLinkTypes.size())
            m_options.linkType = m_shownLinkTypes.at(index);
    });
    // textEdited is sent for the user's edits but not for setText(), so filling the field from
    // m_options does not write back. `activated` on the expiration picker likewise reports the
    // user's choice alone.
    connect(m_title, &QLineEdit::textEdited, this, [this](const QString &text) { m_options.title = text; });
    connect(m_expiration, &QComboBox::activated, this, [this](int index) {
        m_options.expiration = ExpirationOption(m_expiration->itemData(index).toInt());
    });
    // `toggled` is sent for setChecked() too, which is why showOptions() blocks the toggles. The
    // refresh() here shows or hides the password field at once.
    connect(m_passwordToggle, &QCheckBox::toggled, this, [this](bool on) {
        m_options.passwordEnabled = on;
        refresh();
    });
    connect(m_password, &QLineEdit::textEdited, this, [this](const QString &text) { m_options.password = text; });
    connect(m_longLink, &QCheckBox::toggled, this, [this](bool on) { m_options.longLink = on; });
    connect(m_emailToggle, &QCheckBox::toggled, this, [this](bool on) {
        m_options.emailEnabled = on;
        refresh();
    });
    connect(m_email, &QLineEdit::textEdited, this, [this](const QString &text) { m_options.email = text; });
    // This signal also comes when the text is set from code, so showOptions() has to block it as
    // well.
    connect(m_emailMessage, &QPlainTextEdit::textChanged, this,
            [this] { m_options.emailMessage = m_emailMessage->toPlainText(); });
    connect(m_folder, &QLineEdit::textEdited, this, [this](const QString &text) { m_options.destinationFolder = text; });
    connect(m_zip, &QCheckBox::toggled, this, [this](bool on) { m_options.createZip = on; });

    connect(m_cancel, &QPushButton::clicked, this, &ShareOptionsView::cancel);
    connect(m_create, &QPushButton::clicked, this, &ShareOptionsView::createLink);

    // The service behind "link", the item count and the zip row follow the settings and the
    // shelf while the sheet is up.
    connect(&vm.model(), &AppModel::settingsChanged, this, &ShareOptionsView::refresh);
    connect(&vm.model(), &AppModel::libraryChanged, this, &ShareOptionsView::refresh);
    for (auto signal : {&ShelfViewModel::selectionChanged, &ShelfViewModel::actionOverrideChanged})
        connect(&vm, signal, this, &ShareOptionsView::refresh);
    refresh();
}

void ShareOptionsView::setRequest(const QString &serviceID, const ShareOptions &options)
{
    // The ID and the options must be stored first: showOptions() copies m_options into the
    // controls, and refresh() resolves m_serviceID and reads the toggles' state from m_options.
    m_serviceID = serviceID;
    m_options = options;
    m_error.clear();
    showOptions();
    refresh();
}

std::shared_ptr<ShareService> ShareOptionsView::service() const
{
    ServiceRegistryInterface *registry = ShellServices::shared().serviceRegistry;
    if (!registry || m_serviceID.isEmpty())
        return nullptr;
    // "link" stands for whichever service the settings name at this moment; another ID is looked
    // up as it is.
    const QString id = m_serviceID == QLatin1String("link") ? m_vm.model().settings().linkService : m_serviceID;
    return registry->service(id);
}

ShareCapabilities ShareOptionsView::capabilities() const
{
    if (const std::shared_ptr<ShareService> found = service())
        return found->capabilities();
    ShareCapabilities fallback;
    // With a single link type there is nothing to choose, so refresh() hides that row.
    fallback.linkTypes = {LinkType::page};
    fallback.zip = true;
    return fallback;
}

void ShareOptionsView::createLink()
{
    // The same copy is validated and passed on, so the upload starts with exactly what was
    // checked.
    const ShareOptions options = m_options;
    // validate() returns a value when something is wrong. The message then stays up during further
    // edits until setRequest() clears it or another failed attempt replaces it.
    if (const auto invalid = options.validate(capabilities())) {
        m_error = ShareError::validation(*invalid).errorDescription();
        m_errorLine->setText(m_error);
        m_errorLine->show();
        return;
    }
    // The ID is passed on unresolved: "link" reaches the view model as "link", not as the service
    // behind it.
    m_vm.startShare(m_serviceID, options);
}

void ShareOptionsView::cancel()
{
    // The view does not hide itself; it sets the share state back to idle and keeps its options
    // until the next setRequest().
    m_vm.setShare(ShelfViewModel::ShareState::idle());
}

QStringList ShareOptionsView::visibleRows() const
{
    QStringList rows;
    // The names returned are object names such as "linkType" or "title". The title field stands in
    // for its whole row, which refresh() does not hide.
    for (const QWidget *row :
         {m_linkTypeRow, static_cast<QWidget *>(m_title), m_expirationRow, static_cast<QWidget *>(m_passwordToggle),
          static_cast<QWidget *>(m_password), m_longLinkRow, static_cast<QWidget *>(m_emailToggle),
          static_cast<QWidget *>(m_email), static_cast<QWidget *>(m_emailMessage), m_folderRow,
          static_cast<QWidget *>(m_zip)}) {
        // Asks for the row's own state, so the answer does not depend on whether the sheet itself
        // is on screen.
        if (!row->isHidden())
            rows.append(row->objectName());
    }
    return rows;
}

QString ShareOptionsView::headline() const
{
    return m_headline->text();
}

QString ShareOptionsView::itemCountText() const
{
    return m_count->text();
}

void ShareOptionsView::keyPressEvent(QKeyEvent *event)
{
    // Fields let Return and Escape through; the message box keeps Return for its lines.
    switch (event->key()) {
    // Return is the main key and Enter the one on the keypad; both do the same as a click on
    // Create Link.
    case Qt::Key_Return:
    case Qt::Key_Enter:
        createLink();
        event->accept();
        return;
    case Qt::Key_Escape:
        cancel();
        event->accept();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

// isVisibleTo(this) tells whether the title would show once the sheet does, so the choice also
// works before the sheet is on screen.
void ShareOptionsView::takeFocus()
{
    // Without a title row (a service that takes none) Create Link holds it; Return reaches the
    // sheet from either.
    (m_title->isVisibleTo(this) ? static_cast<QWidget *>(m_title) : m_create)->setFocus(Qt::OtherFocusReason);
    // Focus inside an inactive window receives no keys, so the window is activated too; one that
    // is not visible is left alone.
    if (QWidget *shelf = window(); shelf->isVisible() && !shelf->isActiveWindow())
        shelf->activateWindow();
}

void ShareOptionsView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The widget already counts as visible when this event arrives, so the guard in refresh() lets
    // it through.
    refresh();
}

void ShareOptionsView::showOptions()
{
    const QSignalBlocker titleBlock(m_title);
    m_title->setText(m_options.title);
    // findData() gives -1 for an option without an entry. The picker then shows no choice, while
    // m_options keeps the value until the user picks another.
    m_expiration->setCurrentIndex(m_expiration->findData(int(m_options.expiration)));
    {
        // Unblocked, the first toggle to change would write to m_options and could run refresh()
        // while the other controls still show the previous request. The blocks end with the
        // braces.
        const QSignalBlocker a(m_passwordToggle), b(m_longLink), c(m_emailToggle), d(m_zip);
        m_passwordToggle->setChecked(m_options.passwordEnabled);
        m_longLink->setChecked(m_options.longLink);
        m_emailToggle->setChecked(m_options.emailEnabled);
        m_zip->setChecked(m_options.createZip);
    }
    m_password->setText(m_options.password);
    m_email->setText(m_options.email);
    {
        const QSignalBlocker block(m_emailMessage);
        m_emailMessage->setPlainText(m_options.emailMessage);
    }
    m_folder->setText(m_options.destinationFolder);
    m_errorLine->clear();
    m_errorLine->hide();
    m_shownLinkTypes.clear(); // the segments are rebuilt with the current choice
}

void ShareOptionsView::rebuildLinkTypes(const QList<LinkType> &types)
{
    // With unchanged types, moving the check is enough. If the chosen type is not among them,
    // indexOf() gives -1, no button has that ID and the check stays where it is.
    if (types == m_shownLinkTypes && !m_linkTypes->buttons().isEmpty()) {
        if (QAbstractButton *current = m_linkTypes->button(int(types.indexOf(m_options.linkType))))
            current->setChecked(true);
        return;
    }
    m_shownLinkTypes = types;
    // buttons() returns a list of its own, so taking buttons out of the group does not disturb the
    // loop.
    for (QAbstractButton *button : m_linkTypes->buttons()) {
        m_linkTypes->removeButton(button);
        delete button;
    }
    for (qsizetype i = 0; i < types.size(); ++i) {
        auto *segment = new QPushButton(ShareOptionRows::linkTypeRow(types.at(i)), m_linkTypeButtons);
        segment->setCheckable(true);
        // When the chosen type is not on offer, no segment starts checked, and m_options keeps its
        // type until one is clicked.
        segment->setChecked(types.at(i) == m_options.linkType);
        // The position serves as the ID: a click on the second segment reports 1 and stores
        // types.at(1).
        m_linkTypes->addButton(segment, int(i));
        m_linkTypeButtons->layout()->addWidget(segment);
    }
}

void ShareOptionsView::refresh()
{
    // Every shelf keeps its sheet built; a hidden one resolves no service on each change.
    if (!isVisible())
        return;
    const std::shared_ptr<ShareService> found = service();
    const ShareCapabilities caps = capabilities();
    m_icon->setSymbol(found ? found->symbol() : QStringLiteral("link"));
    m_headline->setText(tr("Copy %1 Link").arg(found ? found->name() : QString()));

    const qsizetype targets = m_vm.actionTargets().size();
    m_count->setText(targets == 1 ? tr("%1 item").arg(targets) : tr("%1 items").arg(targets));

    // Below two types the row is hidden and the chosen link type in m_options is left as it was.
    setShown(m_linkTypeRow, caps.linkTypes.size() >= 2);
    if (caps.linkTypes.size() >= 2)
        rebuildLinkTypes(caps.linkTypes);
    setShown(m_expirationRow, caps.expiration);
    setShown(m_passwordToggle, caps.password);
    // Needs both the service's support and the toggle. Hiding the field does not clear it, so a
    // password typed earlier is back when the toggle is switched on again.
    setShown(m_password, caps.password && m_options.passwordEnabled);
    setShown(m_longLinkRow, caps.longLink);
    setShown(m_emailToggle, caps.email);
    setShown(m_email, caps.email && m_options.emailEnabled);
    setShown(m_emailMessage, caps.email && m_options.emailEnabled);
    setShown(m_folderRow, caps.folder);
    // Zipping needs at least two items: with one target the toggle is hidden even if the service
    // can zip, and it returns when a second is added. createZip keeps its value meanwhile.
    setShown(m_zip, caps.zip && targets >= 2);
    m_limits->setCapabilities(caps);
}

} // namespace pondry
