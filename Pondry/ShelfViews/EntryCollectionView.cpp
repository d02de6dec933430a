#include "ShelfViews/EntryCollectionView.h"

#include "ShelfViews/GridCell.h"
#include "ShelfViews/GroupCell.h"
#include "ShelfViews/GroupMenu.h"
#include "ShelfViews/GroupRow.h"
#include "ShelfViews/ListRow.h"
#include "ShelfViews/ShelfMotion.h"
#include "ShelfViews/SizeStore.h"
#include "ShelfViews/ThumbnailStore.h"
#include "Shelves/DropContainerView.h"
#include "Shelves/ShelfPanel.h"
#include "Shelves/ShelfViewModel.h"
#include "Shelves/ShelfWindowController.h"
#include "model/FileKind.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHelpEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QToolTip>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace pondry {

std::function<void(ShelfViewModel &, const QList<ShelfItem> &, QWidget *, QPoint)> EntryCollectionView::dragOutHandler;
std::function<std::unique_ptr<GroupDropHandler>(ShelfViewModel &, GroupDropHandler::Callbacks)>
    EntryCollectionView::groupDropHandlerFactory;

namespace {

bool containsID(const QList<ShelfItem> &items, const QUuid &id)
{
    return std::any_of(items.cbegin(), items.cend(), [&](const ShelfItem &i) { return i.id == id; });
}

} // namespace

EntryCollectionView::EntryCollectionView(ShelfViewModel &vm, Source source, QWidget *parent)
    : QAbstractScrollArea(parent)
    , m_vm(vm)
    , m_source(source)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFocusPolicy(Qt::NoFocus);
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(24);
    verticalScrollBar()->installEventFilter(this);
    styleScrollBar();
    // Only a shelf's own groups take drops; a browsed folder's entries leave them to the shelf.
    viewport()->setAcceptDrops(source == Source::shelf && groupDropHandlerFactory);

    const auto repaint = [this] { viewport()->update(); };
    m_move = new QVariantAnimation(this);
    m_move->setStartValue(0.0);
    m_move->setEndValue(1.0);
    m_move->setDuration(ShelfMotion::springDurationMs());
    m_move->setEasingCurve(ShelfMotion::springCurve());
    connect(m_move, &QVariantAnimation::valueChanged, this, repaint);
    connect(m_move, &QVariantAnimation::finished, this, [this] {
        m_moveFrom.clear();
        m_fadingLayout = QPixmap();
        viewport()->update();
    });
    m_liftEase = new QVariantAnimation(this);
    m_liftEase->setStartValue(0.0);
    m_liftEase->setEndValue(1.0);
    m_liftEase->setDuration(200);
    m_liftEase->setEasingCurve(ShelfMotion::easeOut());
    connect(m_liftEase, &QVariantAnimation::valueChanged, this, &EntryCollectionView::updateLifted);
    connect(m_liftEase, &QVariantAnimation::finished, this, [this] {
        updateLifted();
        m_liftFrom.clear();
    });
    m_liftTarget = source == Source::shelf ? vm.peekID() : std::nullopt;
    connect(&vm, &ShelfViewModel::layoutChanged, this, [this] {
        const QHash<QUuid, QRectF> from = shownRects();
        // Cells and rows are drawn differently: the old drawing fades out as the new one, moving
        // from the old places, fades in.
        m_fadingLayout = from.isEmpty() ? QPixmap() : viewport()->grab();
        relayout();
        startMove(from);
    });
    connect(&vm, &ShelfViewModel::selectionChanged, this, repaint);
    connect(&vm, &ShelfViewModel::folderSelectionChanged, this, repaint);
    connect(&vm, &ShelfViewModel::peekIDChanged, this, &EntryCollectionView::peekChanged);
    connect(&vm, &ShelfViewModel::groupTargetChanged, this, repaint);
    connect(&vm, &ShelfViewModel::missingItemsChanged, this, repaint);
    connect(&ThumbnailStore::shared(), &ThumbnailStore::imageArrived, this, &EntryCollectionView::thumbnailArrived);
    // Rows show sizes; a measurement that arrives, or a file that changed, changes what they say.
    const auto sizesChanged = [this] {
        if (m_vm.layout() == ShelfViewModel::Layout::list)
            viewport()->update();
    };
    connect(&SizeStore::shared(), &SizeStore::versionChanged, this, sizesChanged);
    // A file rewritten in place is drawn anew in either layout: the thumbnail store sees its new
    // version only when the cell asks again.
    connect(&vm, &ShelfViewModel::filesChanged, viewport(), qOverload<>(&QWidget::update));
}

// A drag still over a group is simply dropped: the view model may already be gone.
EntryCollectionView::~EntryCollectionView() = default;

void EntryCollectionView::setEntries(const QList<ShelfEntry> &entries, std::optional<QSet<QUuid>> folders)
{
    const QHash<QUuid, QRectF> from = shownRects();
    m_entries = entries;
    m_folders.clear();
    if (folders) {
        for (const ShelfEntry &entry : entries) {
            if (!entry.isGroup())
                m_folders.insert(entry.id(), folders->contains(entry.id()));
        }
    }
    m_indexOfID.clear();
    for (int i = 0; i < m_entries.size(); ++i)
        m_indexOfID.insert(m_entries.at(i).id(), i);
    if (m_press && m_press->index >= m_entries.size())
        m_press.reset();
    relayout();
    startMove(from);
}

QHash<QUuid, QRectF> EntryCollectionView::shownRects() const
{
    QHash<QUuid, QRectF> rects;
    if (!ShelfMotion::isAnimating() || !isVisible())
        return rects;
    rects.reserve(m_rects.size());
    for (int i = 0; i < m_rects.size() && i < m_entries.size(); ++i)
        rects.insert(m_entries.at(i).id(), shownRect(i));
    return rects;
}

void EntryCollectionView::startMove(const QHash<QUuid, QRectF> &from)
{
    if (from.isEmpty())
        return;
    m_moveFrom = from;
    m_move->stop();
    m_move->start();
}

bool EntryCollectionView::isMoving() const
{
    return m_move->state() == QAbstractAnimation::Running;
}

QRectF EntryCollectionView::shownRect(int index) const
{
    const QRectF &to = m_rects.at(index);
    if (!isMoving())
        return to;
    const auto from = m_moveFrom.constFind(m_entries.at(index).id());
    if (from == m_moveFrom.cend())
        return to;
    const qreal t = m_move->currentValue().toReal();
    const auto mix = [t](qreal a, qreal b) { return a + (b - a) * t; };
    return {mix(from->x(), to.x()), mix(from->y(), to.y()), mix(from->width(), to.width()),
            mix(from->height(), to.height())};
}

qreal EntryCollectionView::shownOpacity(int index) const
{
    if (!isMoving() || (m_fadingLayout.isNull() && m_moveFrom.contains(m_entries.at(index).id())))
        return 1.0;
    return std::clamp(m_move->currentValue().toReal(), 0.0, 1.0);
}

void EntryCollectionView::peekChanged()
{
    // Something else than the pointer ended or moved the preview (a click, a drag, the keys): the
    // pointer's next move over an entry asks for it afresh.
    if (m_hovered && m_vm.peekID() != m_hovered)
        m_hovered.reset();
    const std::optional<QUuid> now = m_source == Source::shelf ? m_vm.peekID() : std::nullopt;
    if (now == m_liftTarget) {
        viewport()->update();
        return;
    }
    QHash<QUuid, qreal> from;
    if (!ShelfMotion::reducedMotion()) {
        for (auto it = m_liftFrom.cbegin(); it != m_liftFrom.cend(); ++it)
            from.insert(it.key(), liftOf(it.key()));
        if (m_liftTarget)
            from.insert(*m_liftTarget, liftOf(*m_liftTarget));
    }
    updateLifted();
    m_liftEase->stop();
    m_liftFrom = from;
    m_liftTarget = now;
    if (!m_liftFrom.isEmpty() || m_liftTarget) {
        if (!ShelfMotion::reducedMotion())
            m_liftEase->start();
    }
    viewport()->update();
}

qreal EntryCollectionView::liftOf(const QUuid &id) const
{
    const qreal target = m_liftTarget == id ? 1.0 : 0.0;
    if (m_liftEase->state() != QAbstractAnimation::Running)
        return target;
    const qreal from = m_liftFrom.value(id, 0.0);
    return from + (target - from) * m_liftEase->currentValue().toReal();
}

void EntryCollectionView::updateLifted()
{
    QList<QUuid> ids = m_liftFrom.keys();
    if (m_liftTarget)
        ids.append(*m_liftTarget);
    for (const QUuid &id : ids) {
        const int index = m_indexOfID.value(id, -1);
        if (index >= 0 && index < m_rects.size())
            viewport()->update(entryRect(index).adjusted(-12, -12, 12, 12));
    }
}

EntryLayout EntryCollectionView::layout() const
{
    EntryLayout layout;
    if (m_vm.layout() == ShelfViewModel::Layout::list) {
        layout.mode = EntryLayout::Mode::list;
        layout.padding = 6;
    } else {
        layout.mode = EntryLayout::Mode::grid;
        layout.cellSide = m_source == Source::shelf ? 112 : 84;
        layout.padding = m_source == Source::shelf ? 10 : 8;
    }
    return layout;
}

void EntryCollectionView::relayout()
{
    const EntryLayout l = layout();
    m_rectsMode = l.mode;
    m_rects = l.rects(m_entries.size(), viewport()->width(), [this](int i) {
        return m_entries.at(i).isGroup() ? GroupRow::height : ListRow::height;
    });
    m_keyRows.clear();
    const int content = static_cast<int>(std::ceil(l.contentHeight(m_rects)));
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setRange(0, std::max(0, content - viewport()->height()));
    viewport()->update();
    hoverAgain();
}

QRect EntryCollectionView::entryRect(int index) const
{
    if (index < 0 || index >= m_rects.size())
        return {};
    const QRectF r = m_rects.at(index).translated(0, -verticalScrollBar()->value());
    return {qRound(r.x()), qRound(r.y()), qRound(r.width()), qRound(r.height())};
}

int EntryCollectionView::entryAt(const QPoint &viewportPos) const
{
    const QPointF p(viewportPos.x(), viewportPos.y() + verticalScrollBar()->value());
    // Rects run top to bottom: find the first that ends below the point, then look along its row.
    const auto first = std::lower_bound(m_rects.cbegin(), m_rects.cend(), p.y(),
                                        [](const QRectF &r, qreal y) { return r.bottom() < y; });
    for (auto it = first; it != m_rects.cend() && it->top() <= p.y(); ++it) {
        if (it->contains(p))
            return static_cast<int>(it - m_rects.cbegin());
    }
    return -1;
}

bool EntryCollectionView::isFolder(int index) const
{
    const ShelfEntry &entry = m_entries.at(index);
    if (entry.isGroup())
        return false;
    const auto known = m_folders.constFind(entry.id());
    if (known != m_folders.cend())
        return *known;
    // Asked once per entry, when it is first drawn or clicked; never on every paint.
    const bool folder = fileKindOf(entry.item()->url) == FileKind::folder;
    m_folders.insert(entry.id(), folder);
    return folder;
}

bool EntryCollectionView::isSelected(const ShelfEntry &entry) const
{
    if (entry.isGroup())
        return false;
    if (m_source == Source::folder)
        return containsID(m_vm.folderSelection(), entry.id());
    return m_vm.selection().contains(entry.id());
}

bool EntryCollectionView::isPeeked(const ShelfEntry &entry) const
{
    return m_source == Source::shelf && m_vm.peekID() == entry.id();
}

QList<EntryZone> EntryCollectionView::zonesOf(int index) const
{
    if (index < 0 || index >= m_entries.size())
        return {};
    const ShelfEntry &entry = m_entries.at(index);
    const bool peeked = isPeeked(entry);
    const QSizeF size = m_rects.at(index).size();
    const bool list = layout().mode == EntryLayout::Mode::list;
    if (entry.isGroup())
        return list ? GroupRow::zones(size, peeked) : GroupCell::zones(size, peeked);
    const bool missing = m_source == Source::shelf && m_vm.missingItems().contains(entry.id());
    if (list)
        return ListRow::zones(ListRow::overlayRect(size, isFolder(index)).size(), peeked, missing);
    return GridCell::zones(size, peeked, missing);
}

QList<ShelfItem> EntryCollectionView::dragItems(int index) const
{
    if (index < 0 || index >= m_entries.size())
        return {};
    const ShelfEntry &entry = m_entries.at(index);
    if (const ItemGroup *group = entry.group())
        return group->items;
    const ShelfItem &item = *entry.item();
    if (m_source == Source::shelf && m_vm.selection().contains(item.id)) {
        const QList<ShelfItem> targets = m_vm.actionTargets();
        if (containsID(targets, item.id))
            return targets;
    }
    return {item};
}

QMenu *EntryCollectionView::menuFor(int index)
{
    if (index < 0 || index >= m_entries.size())
        return nullptr;
    const ShelfEntry entry = m_entries.at(index);
    if (const ItemGroup *group = entry.group())
        return GroupMenu::menu(m_vm, *group, this);
    const ShelfItem &item = *entry.item();
    QList<ShelfItem> items{item};
    if (m_source == Source::folder) {
        if (!containsID(m_vm.folderSelection(), item.id))
            m_vm.setFolderSelection({item});
    } else {
        if (!m_vm.selection().contains(item.id))
            m_vm.setSelection({item.id});
        const QList<ShelfItem> targets = m_vm.actionTargets();
        if (containsID(targets, item.id))
            items = targets;
    }
    if (!ShelfWindowController::contextMenuBuilder)
        return nullptr;
    return ShelfWindowController::contextMenuBuilder(m_vm, items, this);
}

void EntryCollectionView::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    if (isMoving() && !m_fadingLayout.isNull()) {
        painter.setOpacity(1 - std::clamp(m_move->currentValue().toReal(), 0.0, 1.0));
        painter.drawPixmap(0, 0, m_fadingLayout);
        painter.setOpacity(1);
    }
    const int offset = verticalScrollBar()->value();
    const QRectF exposed = QRectF(event->rect()).translated(0, offset).adjusted(-8, -8, 8, 8);
    painter.translate(0, -offset);

    // What the rects were laid out for: a switch is drawn in the new way only once laid out anew.
    const bool list = m_rectsMode == EntryLayout::Mode::list;
    const QPalette &pal = palette();
    const QSet<QUuid> &missing = m_vm.missingItems();
    QList<int> lifted;
    const auto paintOne = [&](int i) {
        const ShelfEntry &entry = m_entries.at(i);
        const QRectF rect = shownRect(i);
        const qreal opacity = shownOpacity(i);
        if (opacity <= 0)
            return;
        painter.setOpacity(opacity);
        const qreal lift = m_source == Source::shelf ? liftOf(entry.id()) : 0.0;
        QStringList keys;
        if (const ItemGroup *group = entry.group()) {
            const bool peeked = isPeeked(entry);
            const bool targeted = m_vm.groupTarget() == group->id;
            keys = list ? GroupRow::paint(painter, rect, *group, {peeked, targeted}, pal)
                        : GroupCell::paint(painter, rect, *group, {peeked, targeted, lift}, pal);
        } else {
            const ShelfItem &item = *entry.item();
            const bool isMissing = m_source == Source::shelf && missing.contains(item.id);
            keys = list ? ListRow::paint(painter, rect, item, {isSelected(entry), isPeeked(entry), isMissing, isFolder(i)},
                                         pal)
                        : GridCell::paint(painter, rect, item, {isSelected(entry), isPeeked(entry), isMissing, lift}, pal);
        }
        painter.setOpacity(1.0);
        for (const QString &key : keys)
            m_keyRows[key].insert(i);
    };
    const auto paintUnlessLifted = [&](int i) {
        // An enlarged cell is drawn over its neighbours, also while it grows or shrinks.
        if (!list && m_source == Source::shelf && liftOf(m_entries.at(i).id()) > 0) {
            lifted.append(i);
            return;
        }
        paintOne(i);
    };

    if (isMoving()) {
        // Cells on their way are out of order: each is tested.
        for (int i = 0; i < m_rects.size(); ++i) {
            if (shownRect(i).intersects(exposed))
                paintUnlessLifted(i);
        }
    } else {
        const auto first = std::lower_bound(m_rects.cbegin(), m_rects.cend(), exposed.top(),
                                            [](const QRectF &r, qreal y) { return r.bottom() < y; });
        for (auto it = first; it != m_rects.cend() && it->top() <= exposed.bottom(); ++it) {
            const int i = static_cast<int>(it - m_rects.cbegin());
            if (it->intersects(exposed))
                paintUnlessLifted(i);
        }
    }
    // The one lifting goes over the one settling back.
    std::sort(lifted.begin(), lifted.end(), [this](int a, int b) {
        return liftOf(m_entries.at(a).id()) < liftOf(m_entries.at(b).id());
    });
    for (const int i : std::as_const(lifted))
        paintOne(i);
}

void EntryCollectionView::thumbnailArrived(const QString &key)
{
    const auto rows = m_keyRows.constFind(key);
    if (rows == m_keyRows.cend())
        return;
    for (const int i : *rows) {
        if (i < m_rects.size())
            viewport()->update(entryRect(i).adjusted(-8, -8, 8, 8));
    }
}

void EntryCollectionView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    relayout();
}

void EntryCollectionView::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        styleScrollBar();
}

void EntryCollectionView::styleScrollBar()
{
    const QColor ink = palette().color(QPalette::WindowText);
    const auto rgba = [&ink](qreal opacity) {
        return QStringLiteral("rgba(%1, %2, %3, %4)").arg(ink.red()).arg(ink.green()).arg(ink.blue()).arg(int(opacity * 255));
    };
    // The bottom margin keeps the handle clear of the plate's 14-pixel corner, the right one clear
    // of the panel's edge band.
    verticalScrollBar()->setStyleSheet(
        QStringLiteral("QScrollBar:vertical { background: transparent; border: none; width: %1px;"
                       " margin: 4px %4px 14px 0px; }"
                       "QScrollBar::handle:vertical { background: %2; border-radius: 3px; min-height: 24px; }"
                       "QScrollBar::handle:vertical:hover, QScrollBar::handle:vertical:pressed { background: %3; }"
                       "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical"
                       " { height: 0px; border: none; background: transparent; }"
                       "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }")
            .arg(scrollBarWidth)
            .arg(rgba(0.35), rgba(0.55))
            .arg(ShelfPanel::edgeBand + 2));
}

bool EntryCollectionView::eventFilter(QObject *watched, QEvent *event)
{
    // The scroll bar lies along the panel's right edge: a press on the band, and the drag and
    // release that follow it, go on to the panel (an ignored event travels up to it), which
    // resizes and docks from there.
    if (watched == verticalScrollBar()) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {
            const auto *mouse = static_cast<QMouseEvent *>(event);
            if (mouse->button() == Qt::LeftButton && ShelfPanel::onEdgeBandOf(this, mouse->globalPosition())) {
                m_edgePress = true;
                event->ignore();
                return true;
            }
            break;
        }
        case QEvent::MouseMove:
            if (m_edgePress) {
                event->ignore();
                return true;
            }
            break;
        case QEvent::MouseButtonRelease:
            if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton && std::exchange(m_edgePress, false)) {
                event->ignore();
                return true;
            }
            break;
        default:
            break;
        }
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}

void EntryCollectionView::scrollContentsBy(int, int)
{
    viewport()->update();
    hoverAgain();
}

void EntryCollectionView::mousePressEvent(QMouseEvent *event)
{
    // The band is the panel's: it resizes (and docks) from there in every mode.
    if (event->button() == Qt::LeftButton && ShelfPanel::onEdgeBandOf(this, event->globalPosition())) {
        m_edgePress = true;
        event->ignore();
        return;
    }
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    press(event->position().toPoint(), event->modifiers(), 1);
}

void EntryCollectionView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && ShelfPanel::onEdgeBandOf(this, event->globalPosition())) {
        event->ignore();
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    press(event->position().toPoint(), event->modifiers(), 2);
}

void EntryCollectionView::press(const QPoint &pos, Qt::KeyboardModifiers modifiers, int clickCount)
{
    m_press.reset();
    const int index = entryAt(pos);
    if (index < 0) {
        m_press = Press{-1, pos, false};
        return;
    }
    const QPointF local = QPointF(pos) - QPointF(entryRect(index).topLeft());
    const bool list = layout().mode == EntryLayout::Mode::list;
    const ShelfEntry &entry = m_entries.at(index);
    if (list && !entry.isGroup() && ListRow::chevronRect(m_rects.at(index).size(), isFolder(index)).contains(local)) {
        m_vm.setFolderPath(m_vm.folderPath() + QList<QUrl>{entry.item()->url});
        return;
    }
    if (const auto zone = EntryZone::hit(zonesOf(index), local)) {
        runZone(index, zone->action);
        return;
    }
    if (clickCount >= 2) {
        // A double click is reported on its second press and never starts a drag.
        click(index, modifiers, clickCount);
        return;
    }
    m_press = Press{index, pos, false};
}

void EntryCollectionView::mouseMoveEvent(QMouseEvent *event)
{
    if (m_edgePress || (event->buttons() == Qt::NoButton && ShelfPanel::onEdgeBandOf(this, event->globalPosition()))) {
        if (!m_edgePress)
            hover(std::nullopt);
        event->ignore();
        return;
    }
    const QPoint pos = event->position().toPoint();
    if (event->buttons() == Qt::NoButton) {
        m_pointer = pos;
        const int index = entryAt(pos);
        hover(index >= 0 ? std::optional<QUuid>(m_entries.at(index).id()) : std::nullopt);
        return;
    }
    if (!m_press || m_press->dragged || m_press->index < 0)
        return;
    const QPointF delta = QPointF(pos - m_press->pos);
    if (std::hypot(delta.x(), delta.y()) <= 3.0)
        return;
    m_press->dragged = true;
    const QList<ShelfItem> items = dragItems(m_press->index);
    if (items.isEmpty())
        return;
    m_vm.setPeekID(std::nullopt);
    if (dragOutHandler)
        dragOutHandler(m_vm, items, viewport(), m_press->pos);
}

void EntryCollectionView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && std::exchange(m_edgePress, false)) {
        event->ignore();
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    const std::optional<Press> pressed = std::exchange(m_press, std::nullopt);
    if (!pressed || pressed->dragged)
        return;
    if (pressed->index < 0) {
        emit backgroundClicked();
        return;
    }
    click(pressed->index, event->modifiers(), 1);
}

void EntryCollectionView::click(int index, Qt::KeyboardModifiers modifiers, int clickCount)
{
    const ShelfEntry entry = m_entries.at(index);
    if (const ItemGroup *group = entry.group()) {
        const QUuid id = group->id;
        ShelfMotion::animate([&] {
            m_vm.setPeekID(std::nullopt);
            m_vm.setOpenGroup(id);
        });
        return;
    }
    m_vm.itemClicked(*entry.item(), modifiers, clickCount);
}

void EntryCollectionView::runZone(int index, EntryZone::Action action)
{
    const ShelfEntry entry = m_entries.at(index);
    switch (action) {
    case EntryZone::Action::quickLook:
        m_vm.perform(ActionID::quickLook, QList<ShelfItem>{*entry.item()});
        break;
    case EntryZone::Action::locate:
        m_vm.locate(*entry.item());
        break;
    case EntryZone::Action::remove:
        ShelfMotion::animate([&] { m_vm.remove({*entry.item()}); });
        break;
    case EntryZone::Action::spread:
        ShelfMotion::animate([&] { m_vm.spread(*entry.group()); });
        break;
    case EntryZone::Action::removeGroup:
        ShelfMotion::animate([&] { m_vm.remove(entry.group()->items); });
        break;
    }
}

void EntryCollectionView::hover(std::optional<QUuid> id)
{
    if (m_source != Source::shelf || id == m_hovered)
        return;
    if (m_hovered)
        m_vm.peek(*m_hovered, false);
    m_hovered = id;
    // Passing over an entry with a button held (a drag from elsewhere) is no hover.
    if (id && QApplication::mouseButtons() == Qt::NoButton)
        m_vm.peek(*id, true);
}

void EntryCollectionView::hoverAgain()
{
    if (!m_pointer) {
        // Entries that changed under no pointer leave nothing lifted behind.
        hover(std::nullopt);
        return;
    }
    const int index = entryAt(*m_pointer);
    hover(index >= 0 ? std::optional<QUuid>(m_entries.at(index).id()) : std::nullopt);
}

void EntryCollectionView::contextMenuEvent(QContextMenuEvent *event)
{
    // Delivered from the viewport, in its coordinates.
    const int index = entryAt(event->pos());
    QMenu *menu = menuFor(index);
    if (!menu)
        return;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

QString EntryCollectionView::toolTipFor(int index) const
{
    const ShelfEntry &entry = m_entries.at(index);
    if (const ItemGroup *group = entry.group())
        return layout().mode == EntryLayout::Mode::grid ? GroupCell::toolTip(*group) : QString();
    return entry.item()->url.toLocalFile();
}

bool EntryCollectionView::viewportEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::ToolTip: {
        auto *help = static_cast<QHelpEvent *>(event);
        const int index = entryAt(help->pos());
        const QString tip = index >= 0 ? toolTipFor(index) : QString();
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            // Names come from outside: a name that looks like markup is still shown as typed.
            QToolTip::showText(help->globalPos(),
                               QStringLiteral("<p style='white-space:pre'>%1</p>").arg(tip.toHtmlEscaped()),
                               viewport(), entryRect(index));
        return true;
    }
    case QEvent::Leave:
        m_pointer.reset();
        hover(std::nullopt);
        break;
    default:
        break;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void EntryCollectionView::dragEnterEvent(QDragEnterEvent *event)
{
    routeDrag(event);
}

void EntryCollectionView::dragMoveEvent(QDragMoveEvent *event)
{
    routeDrag(event);
}

void EntryCollectionView::dragLeaveEvent(QDragLeaveEvent *)
{
    leaveGroup();
    leaveShelf();
}

void EntryCollectionView::dropEvent(QDropEvent *event)
{
    const int index = entryAt(event->position().toPoint());
    const ItemGroup *group = index >= 0 ? m_entries.at(index).group() : nullptr;
    if (group && m_groupDrop && m_dropGroup == group->id) {
        const ItemGroup target = *group;
        std::unique_ptr<GroupDropHandler> handler = std::exchange(m_groupDrop, nullptr);
        m_dropGroup.reset();
        handler->drop(target, event);
        return;
    }
    // The group may have sprung open under a pointer that has not moved since: the drop is the
    // shelf's, into the group now shown.
    leaveGroup();
    if (!std::exchange(m_shelfHasDrag, false)) {
        QDragEnterEvent enter(event->position().toPoint(), event->possibleActions(), event->mimeData(),
                              event->buttons(), event->modifiers());
        sendToShelf(&enter, QEvent::DragEnter);
    }
    sendToShelf(event, QEvent::Drop);
}

void EntryCollectionView::routeDrag(QDragMoveEvent *event)
{
    const int index = entryAt(event->position().toPoint());
    const ItemGroup *group = index >= 0 ? m_entries.at(index).group() : nullptr;
    if (group && groupDropHandlerFactory) {
        if (m_dropGroup != group->id) {
            leaveGroup();
            leaveShelf();
            enterGroup(group->id, event);
        }
        if (m_groupAnswer == Qt::IgnoreAction) {
            event->ignore();
        } else {
            event->setDropAction(m_groupAnswer);
            event->accept();
        }
        return;
    }
    leaveGroup();
    if (!m_shelfHasDrag) {
        m_shelfHasDrag = true;
        sendToShelf(event, QEvent::DragEnter);
        if (event->type() == QEvent::DragEnter)
            return;
    }
    sendToShelf(event, QEvent::DragMove);
}

void EntryCollectionView::enterGroup(const QUuid &groupID, QDragMoveEvent *event)
{
    QPointer<EntryCollectionView> self(this);
    GroupDropHandler::Callbacks callbacks;
    callbacks.springOpen = [self, groupID] {
        if (self)
            ShelfMotion::animate([&] { self->m_vm.setOpenGroup(groupID); });
    };
    callbacks.targeted = [self, groupID](bool over) {
        if (!self)
            return;
        if (over)
            self->m_vm.setGroupTarget(groupID);
        else if (self->m_vm.groupTarget() == groupID)
            self->m_vm.setGroupTarget(std::nullopt);
    };
    m_groupDrop = groupDropHandlerFactory(m_vm, std::move(callbacks));
    m_dropGroup = groupID;
    m_groupAnswer = Qt::IgnoreAction;
    if (!m_groupDrop)
        return;
    QDragEnterEvent enter(event->position().toPoint(), event->possibleActions(), event->mimeData(), event->buttons(),
                          event->modifiers());
    m_groupDrop->dragEnter(&enter);
    if (enter.isAccepted())
        m_groupAnswer = enter.dropAction();
}

void EntryCollectionView::leaveGroup()
{
    if (!m_dropGroup)
        return;
    m_dropGroup.reset();
    if (std::unique_ptr<GroupDropHandler> handler = std::exchange(m_groupDrop, nullptr))
        handler->dragLeave();
}

void EntryCollectionView::setShelfDropHandler(ShelfDropHandler *handler, QWidget *coordinates)
{
    m_shelfDrops = handler;
    m_shelfDropCoordinates = coordinates;
}

std::pair<ShelfDropHandler *, QWidget *> EntryCollectionView::shelfDrops() const
{
    if (m_shelfDrops)
        return {m_shelfDrops, m_shelfDropCoordinates.data()};
    DropContainerView *panel = DropContainerView::around(const_cast<EntryCollectionView *>(this));
    return {panel ? panel->dropHandler() : nullptr, panel};
}

// The shelf's handler is called directly with events in its own coordinates: the view keeps
// the drag, as the window delivers it to the deepest widget that takes drops.
void EntryCollectionView::sendToShelf(QDropEvent *event, QEvent::Type type)
{
    const auto [handler, coordinates] = shelfDrops();
    if (!handler || !coordinates) {
        event->ignore();
        return;
    }
    const QPointF pos = viewport()->mapTo(coordinates, event->position());
    const Qt::DropActions actions = event->possibleActions();
    if (type == QEvent::Drop) {
        QDropEvent drop(pos, actions, event->mimeData(), event->buttons(), event->modifiers());
        handler->drop(&drop);
        event->setDropAction(drop.dropAction());
        event->setAccepted(drop.isAccepted());
        return;
    }
    if (type == QEvent::DragEnter) {
        QDragEnterEvent enter(pos.toPoint(), actions, event->mimeData(), event->buttons(), event->modifiers());
        handler->dragEnter(&enter);
        event->setDropAction(enter.dropAction());
        event->setAccepted(enter.isAccepted());
        return;
    }
    QDragMoveEvent move(pos.toPoint(), actions, event->mimeData(), event->buttons(), event->modifiers());
    move.setDropAction(event->dropAction());
    move.setAccepted(event->isAccepted());
    handler->dragMove(&move);
    event->setDropAction(move.dropAction());
    event->setAccepted(move.isAccepted());
}

void EntryCollectionView::leaveShelf()
{
    if (!std::exchange(m_shelfHasDrag, false))
        return;
    if (ShelfDropHandler *handler = shelfDrops().first)
        handler->dragLeave();
}

} // namespace pondry
