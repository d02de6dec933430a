/*
 * Lays out a shelf's top row and turns its clicks into changes of the view model or requests to
 * the shelf's host. The flow is one way: a click changes the model, the model's signals call
 * refresh(), and refresh() sets symbols, colours, visibility and title from the model again.
 * Changes that move things on the shelf run inside ShelfMotion::animate(), so that views following
 * them can animate.
 */
#include "ShelfViews/ShelfHeader.h"

#include "Common/AppModel.h"
#include "Common/Palette.h"
#include "ShelfViews/ElidedLabel.h"
#include "ShelfViews/HeaderButton.h"
#include "ShelfViews/ShelfMotion.h"
#include "Shelves/ShelfViewModel.h"
#include "Shelves/ShelfWindowController.h"
#include "model/ShelfLibrary.h"

#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>

namespace pondry {

ShelfHeader::ShelfHeader(ShelfViewModel &vm, QWidget *parent)
    : QWidget(parent)
    , m_vm(vm)
{
    m_close = new HeaderButton(QStringLiteral("xmark.circle.fill"), tr("Close Shelf"),
                               tr("Close this shelf. Hold Alt to empty it as it closes."), this);
    m_back = new HeaderButton(QStringLiteral("chevron.left.circle.fill"), tr("Back"), tr("Go back"), this);
    m_title = new ElidedLabel(this);
    QFont font = m_title->font();
    font.setPixelSize(11);
    font.setWeight(QFont::DemiBold);
    m_title->setFont(font);
    m_title->setOpacity(0.6);
    m_collapse = new HeaderButton(QStringLiteral("arrow.down.right.and.arrow.up.left.circle.fill"), tr("Collapse"),
                                  tr("Collapse into a pile (Esc or Ctrl+E)"), this);
    m_pin = new HeaderButton(QStringLiteral("pin.circle"), tr("Save Shelf"),
                             tr("Save this shelf. Saved shelves don't close on their own and stay in the tray menu's list."),
                             this);
    m_actions = new HeaderButton(QStringLiteral("ellipsis.circle.fill"), tr("Actions"), tr("Actions for these files"),
                                 this);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 6, 8, 4);
    row->setSpacing(6);
    row->addWidget(m_close);
    row->addWidget(m_back);
    // Equal stretches on both sides centre the title between the two groups of buttons, not in the
    // whole row; hidden buttons take no room, so it shifts when Back or Collapse appears.
    row->addStretch(1);
    row->addWidget(m_title);
    row->addStretch(1);
    row->addWidget(m_collapse);
    row->addWidget(m_pin);
    row->addWidget(m_actions);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    // Uses the modifiers of the click itself, not the view model's optionKeyDown, which only picks
    // the symbol in refresh().
    connect(m_close, &HeaderButton::clicked, this,
            [this] { closeShelf(m_close->clickModifiers().testFlag(Qt::AltModifier)); });
    connect(m_back, &HeaderButton::clicked, this, [this] { ShelfMotion::animate([this] { goBack(); }); });
    connect(m_collapse, &HeaderButton::clicked, this,
            [this] { ShelfMotion::animate([this] { m_vm.setMode(ShelfViewModel::Mode::stack); }); });
    connect(m_pin, &HeaderButton::clicked, this, [this] { m_vm.togglePinned(); });
    connect(m_actions, &HeaderButton::clicked, this, &ShelfHeader::showActionsMenu);
    connect(m_title, &ElidedLabel::doubleClicked, this,
            [this] { ShelfMotion::animate([this] { m_vm.toggleMode(); }); });

    // One loop can connect these only because all four signals have the same signature. A signal
    // with other arguments needs its own connect().
    for (auto signal : {&ShelfViewModel::optionKeyDownChanged, &ShelfViewModel::folderPathChanged,
                        &ShelfViewModel::openGroupChanged, &ShelfViewModel::modeChanged})
        connect(&vm, signal, this, &ShelfHeader::refresh);
    connect(&vm.model(), &AppModel::libraryChanged, this, &ShelfHeader::refresh);
    connect(&vm.model(), &AppModel::settingsChanged, this, &ShelfHeader::refresh);
    refresh();
}

bool ShelfHeader::isPinned() const
{
    // The library may no longer hold the shelf; it then counts as not pinned.
    const Shelf *shelf = m_vm.model().library().shelf(m_vm.shelfID());
    return shelf && shelf->isPinned;
}

QString ShelfHeader::title() const
{
    // The innermost place wins: the last open folder, then a named open group, then the shelf
    // itself. For a path ending in /home/docs/plans the title is "plans". A group with no name or
    // an empty one falls through to the shelf's rule.
    if (!m_vm.folderPath().isEmpty()) {
        const QUrl &folder = m_vm.folderPath().last();
        return QFileInfo(folder.toLocalFile()).fileName();
    }
    if (const auto &group = m_vm.openGroup()) {
        if (const std::optional<QString> name = m_vm.groupName(*group); name && !name->isEmpty())
            return *name;
    }
    const Shelf *shelf = m_vm.model().library().shelf(m_vm.shelfID());
    // The shelf's own title appears only in the detail view and only when it has items; otherwise
    // the label is empty.
    if (shelf && !shelf->items.isEmpty() && m_vm.mode() == ShelfViewModel::Mode::detail)
        return m_vm.title();
    return {};
}

void ShelfHeader::refresh()
{
    const bool detail = m_vm.mode() == ShelfViewModel::Mode::detail;
    m_close->setSymbol(m_vm.optionKeyDown() ? QStringLiteral("trash.circle.fill") : QStringLiteral("xmark.circle.fill"));
    m_back->setVisible(!m_vm.folderPath().isEmpty() || m_vm.openGroup().has_value());
    m_collapse->setVisible(detail);
    const bool pinned = isPinned();
    m_pin->setSymbol(pinned ? QStringLiteral("pin.circle.fill") : QStringLiteral("pin.circle"));
    m_pin->setColor(pinned ? Palette::accent().resolve(palette())
                           : Palette::withOpacity(palette().color(QPalette::WindowText), 0.55));
    m_title->setText(title());
}

void ShelfHeader::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The pin is given a finished colour rather than a palette role, so it has to be worked out
    // again for the new palette.
    if (event->type() == QEvent::PaletteChange)
        refresh();
}

void ShelfHeader::closeShelf(bool emptying)
{
    // Without a host there is no one to close the shelf, and the click does nothing.
    if (ShelfWindowHost *host = m_vm.host())
        host->closeShelf(emptying);
}

void ShelfHeader::goBack()
{
    // Goes up one level at a time. With folders A and B open, the first call leaves A, the second
    // leaves no folder, and a third closes the group if one is open.
    const QList<QUrl> &path = m_vm.folderPath();
    if (!path.isEmpty())
        m_vm.setFolderPath(path.first(path.size() - 1));
    else
        m_vm.setOpenGroup(std::nullopt);
}

void ShelfHeader::showActionsMenu()
{
    // The window controller pops the item menu up under this button, as the keyboard does.
    if (auto *controller = dynamic_cast<ShelfWindowController *>(m_vm.host()))
        controller->showContextMenu();
}

} // namespace pondry
