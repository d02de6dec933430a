/*
 * Paints a strip with the thumbnail, name and details of one item, and keeps its peek alive while
 * the pointer is over it. setItem() stores the item and checks its file; paintEvent() asks for
 * size, date and thumbnail afresh each time, so the store signals merely call update(). Whether
 * the file is missing is held in m_missing, which both checkMissing() and paintEvent() set, and it
 * decides between the Locate button and the key cap at the right.
 */
#include "ShelfViews/PeekBar.h"

#include "Common/Palette.h"
#include "Common/ToastBackground.h"
#include "Shelves/ShelfViewModel.h"
#include "ShelfViews/RelativeDateFormatter.h"
#include "ShelfViews/SizeStore.h"
#include "ShelfViews/ThumbnailStore.h"
#include "model/FileSize.h"

#include <QDateTime>
#include <QFileInfo>
#include <QFontDatabase>
#include <QEnterEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

namespace pondry {

namespace {

constexpr qreal margin = 8;
constexpr qreal padding = 8;
constexpr qreal spacing = 10;
constexpr qreal thumbnailSize = 40;

QFont pixelFont(qreal pixels, QFont::Weight weight)
{
    QFont font;
    font.setPixelSize(qRound(pixels));
    font.setWeight(weight);
    return font;
}

QFont keyCapFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(9);
    font.setWeight(QFont::Medium);
    return font;
}

QColor secondary(const QPalette &palette)
{
    return Palette::withOpacity(palette.color(QPalette::WindowText), 0.55);
}

// For /home/docs/a.txt this gives docs. A file directly in the root gives an empty name.
QString parentFolderName(const QUrl &url)
{
    const QString path = QFileInfo(url.toLocalFile()).absolutePath();
    return QFileInfo(path).fileName();
}

} // namespace

PeekBar::PeekBar(ShelfViewModel &vm, QWidget *parent)
    : QWidget(parent)
    , m_vm(vm)
    , m_locate(new QPushButton(tr("Locate…"), this))
{
    m_locate->setFont(pixelFont(11, QFont::Normal));
    m_locate->setFocusPolicy(Qt::NoFocus);
    m_locate->hide();
    connect(m_locate, &QPushButton::clicked, this, [this] { m_vm.locate(m_item); });
    connect(&SizeStore::shared(), &SizeStore::versionChanged, this, qOverload<>(&QWidget::update));
    connect(&vm, &ShelfViewModel::filesChanged, this, qOverload<>(&QWidget::update));
    // The signal may report thumbnails of other files. The key must be built from the same path
    // and size that paintEvent() asks for, or the arrived image would not be drawn until some
    // other repaint.
    connect(&ThumbnailStore::shared(), &ThumbnailStore::imageArrived, this, [this](const QString &key) {
        if (key == ThumbnailStore::key(m_item.url.toLocalFile(), thumbnailSize))
            update();
    });
}

void PeekBar::setItem(const ShelfItem &item)
{
    m_item = item;
    checkMissing();
    update();
}

QString PeekBar::detailText() const
{
    if (m_missing)
        return tr("Can't be found. It was moved or deleted.");
    const SizeStore::Total total = SizeStore::shared().totalSize({m_item.url});
    const QString size = total.incomplete ? QStringLiteral("…") : FileSize::formatted(total.bytes);
    const QString added = RelativeDateFormatter::format(m_item.addedAt, QDateTime::currentDateTimeUtc());
    return size + QStringLiteral(" · ") + parentFolderName(m_item.url) + QStringLiteral(" · ") +
           tr("added %1").arg(added);
}

// As wide as the panel it lies in: no width of its own, so the root view gives it the panel's.
QSize PeekBar::sizeHint() const
{
    // 2 * (8 + 8) + 40 gives a height of 72.
    return {0, int(2 * (margin + padding) + thumbnailSize)};
}

QSize PeekBar::minimumSizeHint() const
{
    return {int(2 * (margin + padding) + thumbnailSize), sizeHint().height()};
}

QRectF PeekBar::contentRect() const
{
    return QRectF(rect()).adjusted(margin + padding, margin + padding, -(margin + padding), -(margin + padding));
}

void PeekBar::checkMissing()
{
    // A bar without an item has an empty URL and does not count as missing.
    const bool missing = !m_item.url.isEmpty() && !m_item.fileExists();
    // The button is compared too: paintEvent() may have changed m_missing while its queued call
    // has not yet shown or hidden the button.
    if (missing == m_missing && m_locate->isVisible() == missing)
        return;
    m_missing = missing;
    m_locate->setVisible(missing);
    placeButton();
}

void PeekBar::placeButton()
{
    const QRectF content = contentRect();
    const QSize hint = m_locate->sizeHint();
    m_locate->setGeometry(int(content.right() - hint.width()), int(content.center().y() - hint.height() / 2.0),
                          hint.width(), hint.height());
}

void PeekBar::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    // By now the view model may peek at another item; the bar then leaves that peek alone.
    // leaveEvent() checks the same before it ends one.
    if (m_vm.peekID() == m_item.id)
        m_vm.keepPeek();
}

void PeekBar::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    if (m_vm.peekID() == m_item.id)
        m_vm.peek(m_item.id, false);
}

void PeekBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeButton();
}

void PeekBar::paintEvent(QPaintEvent *)
{
    // A file can vanish or come back while the bar shows; the button follows on the next turn,
    // not in the middle of painting.
    const bool missing = !m_item.url.isEmpty() && !m_item.fileExists();
    if (missing != m_missing) {
        m_missing = missing;
        // The lambda reads m_missing when it runs, so after two quick changes the button still
        // ends up matching the latest. With `this` as context the call is dropped if the bar is
        // destroyed first.
        QMetaObject::invokeMethod(this, [this] { m_locate->setVisible(m_missing); placeButton(); }, Qt::QueuedConnection);
    }

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette &pal = palette();
    const QColor tint = m_missing ? Palette::orange().resolve(pal) : pal.color(QPalette::WindowText);
    ToastBackground{tint}.paint(painter, QRectF(rect()).adjusted(margin, margin, -margin, -margin), pal);

    const QRectF content = contentRect();
    const QRectF thumbBox(content.left(), content.center().y() - thumbnailSize / 2, thumbnailSize, thumbnailSize);
    const QPixmap thumbnail = ThumbnailStore::shared().thumbnail(m_item.url.toLocalFile(), thumbnailSize);
    if (!thumbnail.isNull()) {
        // Scaled to fit the box and centred: a 160 by 80 image is drawn 40 by 20, with 10 free
        // above and below.
        const QSizeF shown = thumbnail.deviceIndependentSize().scaled(thumbBox.size(), Qt::KeepAspectRatio);
        painter.setOpacity(m_missing ? 0.4 : 1.0);
        painter.drawPixmap(QRectF(QPointF(0, 0), shown).translated(thumbBox.center() - QPointF(shown.width() / 2, shown.height() / 2)),
                           thumbnail, QRectF(thumbnail.rect()));
        // Reset, or a missing item's text would be drawn faded too.
        painter.setOpacity(1.0);
    }

    // The right-hand part: the Locate button (a child) or the Space key cap.
    qreal right = content.right();
    if (m_missing) {
        // The hint is what placeButton() uses, and it holds even before the queued call has shown
        // the button.
        right -= m_locate->sizeHint().width();
    } else {
        const QFont capFont = keyCapFont();
        const QFontMetricsF metrics(capFont);
        const QString space = tr("Space");
        // Leaves 4 on each side of the word and 1 above and below.
        const QSizeF cap(metrics.horizontalAdvance(space) + 8, metrics.height() + 2);
        const QRectF capRect(content.right() - cap.width(), content.center().y() - cap.height() / 2, cap.width(), cap.height());
        painter.setPen(QPen(Palette::withOpacity(secondary(pal), 0.5), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(capRect.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
        painter.setFont(capFont);
        painter.setPen(secondary(pal));
        painter.drawText(capRect, Qt::AlignCenter, space);
        right = capRect.left();
    }

    const qreal textLeft = thumbBox.right() + spacing;
    // In a bar 320 wide the content spans 16 to 304 and the text starts at 66. A cap 30 wide puts
    // `right` at 274, which leaves 198; a very narrow bar gives 0.
    const qreal textWidth = std::max(0.0, right - spacing - textLeft);
    const QFont nameFont = pixelFont(11, QFont::DemiBold);
    const QFont lineFont = pixelFont(10, QFont::Normal);
    const QFontMetricsF nameMetrics(nameFont);
    const QFontMetricsF lineMetrics(lineFont);
    const qreal textHeight = nameMetrics.height() + 1 + lineMetrics.height();
    // Both lines are centred as one block: heights of 14 and 12 with the gap of 1 make 27, so the
    // block starts 13.5 above the middle.
    const qreal top = content.center().y() - textHeight / 2;

    painter.setFont(nameFont);
    painter.setPen(pal.color(QPalette::WindowText));
    painter.drawText(QRectF(textLeft, top, textWidth, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     nameMetrics.elidedText(m_item.fileName(), Qt::ElideMiddle, textWidth));
    painter.setFont(lineFont);
    painter.setPen(m_missing ? Palette::orange().resolve(pal) : secondary(pal));
    painter.drawText(QRectF(textLeft, top + nameMetrics.height() + 1, textWidth, lineMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, lineMetrics.elidedText(detailText(), Qt::ElideRight, textWidth));
}

} // namespace pondry
