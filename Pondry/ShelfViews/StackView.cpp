#include "ShelfViews/StackView.h"
#include "ShelfViews/StackViewAccessible.h"

#include "Common/AppModel.h"
#include "Common/CountBadge.h"

#include <QAccessible>
#include "Common/Palette.h"
#include "Common/Shadow.h"
#include "ShelfViews/CellPainting.h"
#include "ShelfViews/EntryCollectionView.h"
#include "ShelfViews/ItemInteraction.h"
#include "ShelfViews/ShelfMotion.h"
#include "ShelfViews/SizeStore.h"
#include "ShelfViews/ThumbnailStore.h"
#include "Shelves/ShelfViewModel.h"
#include "Shelves/ShelfWindowController.h"
#include "model/FileSize.h"
#include "model/ShelfLibrary.h"

#include <QBitmap>
#include <QFontMetricsF>
#include <QHash>
#include <QRegion>
#include <QTransform>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace pondry {

namespace {

constexpr qreal padding = 10;
constexpr qreal spacing = 8;

} // namespace

StackView::StackView(ShelfViewModel &vm, QWidget *parent)
    : QWidget(parent)
    , m_vm(vm)
{
    static const bool accessible = [] {
        QAccessible::installFactory(&StackViewAccessible::factory);
        return true;
    }();
    Q_UNUSED(accessible);
    m_badge = new CountBadge(0, 11, this);
    m_badge->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_interaction = new ItemInteraction(this);
    // The pile's click leaves the pile at once; held back, it lets a double click land here.
    m_interaction->setDelaySingleClick(true);
    m_interaction->dragItems = [this] { return sortedItems(); };
    // The pile drags out every item, as the detail view drags its own.
    m_interaction->beginDragOut = [this](const QList<ShelfItem> &items, const QPoint &pressPoint) {
        if (EntryCollectionView::dragOutHandler)
            EntryCollectionView::dragOutHandler(m_vm, items, m_interaction, pressPoint);
    };
    m_interaction->onClick = [this](Qt::KeyboardModifiers modifiers, int count) { clicked(modifiers, count); };
    m_interaction->menu = [this](QWidget *parent) -> QMenu * {
        if (!ShelfWindowController::contextMenuBuilder)
            return nullptr;
        return ShelfWindowController::contextMenuBuilder(m_vm, sortedItems(), parent);
    };

    connect(&vm.model(), &AppModel::libraryChanged, this, &StackView::refresh);
    connect(&vm.model(), &AppModel::settingsChanged, this, &StackView::refresh);
    connect(&SizeStore::shared(), &SizeStore::versionChanged, this, &StackView::refreshSize);
    connect(&vm, &ShelfViewModel::filesChanged, this, [this] {
        refreshSize();
        update(); // the cards' thumbnails, of files that may have been rewritten
    });
    connect(&ThumbnailStore::shared(), &ThumbnailStore::imageArrived, this, [this](const QString &key) {
        for (const Card &card : std::as_const(m_cards)) {
            if (ThumbnailStore::key(card.item.url.toLocalFile(), thumbnailSize) == key) {
                update();
                return;
            }
        }
    });
    refresh();
}

QList<StackView::Card> StackView::cards(const QList<ShelfItem> &sortedItems)
{
    const qsizetype shown = std::min<qsizetype>(sortedItems.size(), maxCards);
    QList<Card> out;
    for (qsizetype k = 0; k < shown; ++k) {
        const qreal x = qreal(k) - qreal(shown - 1) / 2;
        out.append({sortedItems.at(sortedItems.size() - shown + k), 9 * x, QPointF(22 * x, 5 * std::abs(x))});
    }
    return out;
}

QList<ShelfItem> StackView::sortedItems() const
{
    const Shelf *shelf = m_vm.model().library().shelf(m_vm.shelfID());
    return shelf ? shelf->sortedItems() : QList<ShelfItem>();
}

void StackView::refresh()
{
    // Every library change reaches every shelf, and naming a shelf reads its files' kinds:
    // only a change of this shelf or of the naming setting is worth redrawing for.
    const Shelf *shelf = m_vm.model().library().shelf(m_vm.shelfID());
    const bool intelligentNames = m_vm.model().settings().intelligentNames;
    std::pair<std::optional<Shelf>, bool> now{shelf ? std::optional<Shelf>(*shelf) : std::nullopt, intelligentNames};
    if (m_drawn == now)
        return;
    m_drawn = std::move(now);

    const QList<ShelfItem> items = sortedItems();
    QList<EncodedUrl> urls;
    for (const ShelfItem &item : items)
        urls.append(item.url);
    const QList<Card> cards = StackView::cards(items);
    const QString title = m_vm.title();
    bool changed = title != m_title || urls != m_urls || cards.size() != m_cards.size();
    for (qsizetype i = 0; !changed && i < cards.size(); ++i)
        changed = !(cards[i].item == m_cards[i].item);
    if (!changed)
        return;
    m_cards = cards;
    m_title = title;
    if (urls != m_urls)
        m_sizeText = tr("Calculating size…");
    m_urls = urls;
    m_badge->setCount(int(items.size()));
    m_badge->setVisible(items.size() >= 2);
    refreshSize();
    placeChildren();
    update();
}

void StackView::refreshSize()
{
    SizeStore::shared().requestTotal(m_urls, this, [this](const SizeStore::Total &total) {
        const QString text = total.incomplete ? tr("Calculating size…") : FileSize::formatted(total.bytes);
        if (text == m_sizeText)
            return;
        m_sizeText = text;
        placeChildren();
        update();
    });
}

QFont StackView::titleFont() const
{
    QFont font = this->font();
    font.setPixelSize(13);
    font.setWeight(QFont::Medium);
    return font;
}

QFont StackView::sizeFont() const
{
    QFont font = this->font();
    font.setPixelSize(11);
    return font;
}

qreal StackView::pileScale() const
{
    const qreal text = spacing + QFontMetricsF(titleFont()).height() + spacing + QFontMetricsF(sizeFont()).height();
    const qreal room = height() - 2 * padding - text;
    return std::clamp(room / pileHeight, minimumPileScale, 1.0);
}

QRectF StackView::hitRect() const
{
    const QFontMetricsF title(titleFont());
    const QFontMetricsF size(sizeFont());
    const qreal scale = pileScale();
    const qreal maxWidth = std::max<qreal>(0, width() - 2 * padding);
    const qreal contentWidth = std::min(maxWidth, std::max({thumbnailSize * scale, title.horizontalAdvance(m_title),
                                                            size.horizontalAdvance(m_sizeText)}));
    const qreal contentHeight = pileHeight * scale + spacing + title.height() + spacing + size.height();
    const QRectF content(width() / 2.0 - contentWidth / 2, height() / 2.0 - contentHeight / 2, contentWidth, contentHeight);
    return content.adjusted(-padding, -padding, padding, padding);
}

QPointF StackView::pileCentre() const
{
    const QRectF hit = hitRect();
    return {hit.center().x(), hit.top() + padding + pileHeight * pileScale() / 2};
}

void StackView::placeChildren()
{
    m_interaction->setGeometry(hitRect().toAlignedRect());
    m_interaction->raise();
    const QSize badge = m_badge->sizeHint();
    const QPointF centre = pileCentre() + QPointF(64, -60) * pileScale();
    m_badge->setGeometry(QRect(QPoint(int(std::lround(centre.x() - badge.width() / 2.0)),
                                      int(std::lround(centre.y() - badge.height() / 2.0))),
                               badge));
}

void StackView::resizeEvent(QResizeEvent *)
{
    placeChildren();
}

void StackView::clicked(Qt::KeyboardModifiers, int clickCount)
{
    if (clickCount == 1) {
        ShelfMotion::animate([this] { m_vm.setMode(ShelfViewModel::Mode::detail); });
        return;
    }
    m_vm.perform(ActionID::open, sortedItems());
}

void StackView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = pileCentre();
    const qreal scale = pileScale();
    const qreal ratio = devicePixelRatioF();
    QList<QPixmap> images;
    QString key = QStringLiteral("%1|%2|%3|%4|%5|%6").arg(width()).arg(height()).arg(ratio).arg(centre.x()).arg(centre.y()).arg(scale);
    for (const Card &card : std::as_const(m_cards)) {
        images.append(ThumbnailStore::shared().thumbnail(card.item.url.toLocalFile(), thumbnailSize));
        key += QStringLiteral("|%1,%2,%3,%4").arg(images.last().cacheKey()).arg(card.degrees).arg(card.offset.x()).arg(card.offset.y());
    }
    if (key != m_pileKey) {
        m_pileKey = key;
        m_pile = QPixmap((QSizeF(size()) * ratio).toSize());
        m_pile.setDevicePixelRatio(ratio);
        m_pile.fill(Qt::transparent);
        QPainter pile(&m_pile);
        pile.setRenderHint(QPainter::Antialiasing);
        pile.setRenderHint(QPainter::SmoothPixmapTransform);
        const Shadow shadow{QColor(0, 0, 0, 64), 3, QPointF(0, 1)};
        for (qsizetype i = 0; i < m_cards.size(); ++i) {
            const Card &card = m_cards.at(i);
            const QPixmap &image = images.at(i);
            QSizeF fitted = image.deviceIndependentSize();
            if (fitted.isEmpty())
                continue;
            fitted.scale(thumbnailSize, thumbnailSize, Qt::KeepAspectRatio);
            const QRectF target(-fitted.width() / 2, -fitted.height() / 2, fitted.width(), fitted.height());
            pile.save();
            pile.translate(centre + card.offset * scale);
            pile.rotate(card.degrees);
            pile.scale(scale, scale);
            shadow.paint(pile, CellPainting::opaqueOutline(image, target));
            pile.drawPixmap(target, image, QRectF(image.rect()));
            pile.restore();
        }
    }
    painter.drawPixmap(0, 0, m_pile);

    const QRectF hit = hitRect();
    const QRectF content = hit.adjusted(padding, padding, -padding, -padding);
    const QFontMetricsF titleMetrics(titleFont());
    const QFontMetricsF sizeMetrics(sizeFont());
    const QColor text = palette().color(QPalette::WindowText);
    QRectF line(content.left(), content.top() + pileHeight * scale + spacing, content.width(), titleMetrics.height());
    painter.setFont(titleFont());
    painter.setPen(text);
    painter.drawText(line, Qt::AlignCenter | Qt::TextSingleLine,
                     titleMetrics.elidedText(m_title, Qt::ElideMiddle, content.width()));
    line = QRectF(content.left(), line.bottom() + spacing, content.width(), sizeMetrics.height());
    painter.setFont(sizeFont());
    painter.setPen(Palette::withOpacity(text, 0.6));
    painter.drawText(line, Qt::AlignCenter | Qt::TextSingleLine,
                     sizeMetrics.elidedText(m_sizeText, Qt::ElideRight, content.width()));
}

} // namespace pondry
