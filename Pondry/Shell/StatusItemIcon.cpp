/*
 * Draws the tray picture with QPainter and wraps it into icons. image() scales draw() to a pixel
 * size, icon() gathers eight such images for one ink and keeps finished icons in a static cache,
 * and itemIcon() may add a theme name to them through an icon engine. applicationIcon() falls back
 * on image() when the program has no window icon. Pixmaps are made here, so a QGuiApplication must
 * exist first.
 */
#include "Shell/StatusItemIcon.h"

#include "Common/Palette.h"

#include <QGuiApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QList>
#include <QPixmap>
#include <QRect>

#include <utility>

namespace pondry {

namespace {

struct Card
{
    qreal x;
    // The middle of the card's bottom edge: cards are 6.2 wide, so this is x + 3.1, as in 2.5 +
    // 3.1 = 5.6. Change it along with x.
    qreal pivotX;
    qreal turn; // degrees, clockwise on screen
    qreal alpha;
};

// Listed from back to front, since each card clears a band out of those drawn before it.
constexpr Card cards[] = {
    {2.5, 5.6, -14.0, 0.38},
    {5.9, 9.0, 0.0, 0.62},
    {9.3, 12.4, 14.0, 1.0},
};

// The drawing is specified with the origin at the bottom left and y up.
constexpr qreal flip(qreal yUp)
{
    return StatusItemIcon::side - yUp;
}

} // namespace

void StatusItemIcon::draw(QPainter &painter, const QColor &ink)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);

    QPainterPath board;
    // The rectangle starts at its top edge, so the height is added before flipping: 18 - (1.5 +
    // 1.8) = 14.7, and the board reaches down to 16.5.
    board.addRoundedRect(QRectF(2.5, flip(1.5 + 1.8), 13.0, 1.8), 0.9, 0.9);
    painter.fillPath(board, ink);

    for (const Card &card : cards) {
        QPainterPath outline;
        outline.addRoundedRect(QRectF(card.x, flip(5.0 + 8.6), 6.2, 8.6), 1.3, 1.3);
        QTransform turn;
        // Points pass through these calls last to first: the pivot moves to the origin, the card
        // turns, and the pivot moves back, so the bottom centre stays put.
        turn.translate(card.pivotX, flip(5.0));
        turn.rotate(card.turn);
        turn.translate(-card.pivotX, -flip(5.0));
        const QPainterPath turned = turn.map(outline);

        // A clear band along the outline keeps this card apart from the ones behind it.
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        // The pen is centred on the outline, so it clears one unit on either side; the fill below
        // covers the inner half again. The pen's colour has no effect in Clear mode.
        painter.strokePath(turned, QPen(Qt::black, 2.0));
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        QColor fill = ink;
        // This replaces the ink's own alpha, which only the board keeps.
        fill.setAlphaF(static_cast<float>(card.alpha));
        painter.fillPath(turned, fill);
    }
    painter.restore();
}

QImage StatusItemIcon::image(int size, const QColor &ink)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.scale(size / side, size / side);
    draw(painter, ink);
    return image;
}

QColor StatusItemIcon::ink(Variant variant)
{
    return variant == Variant::light ? QColor(Qt::black) : QColor(Qt::white);
}

QIcon StatusItemIcon::icon(Variant variant)
{
    return icon(ink(variant));
}

QIcon StatusItemIcon::icon(const QColor &ink)
{
    // A tray's colours change seldom: the last few inks asked for are kept, so switching back
    // and forth hands the tray the same icon again.
    static QList<std::pair<QRgb, QIcon>> cache;
    const QRgb key = ink.rgba();
    for (const auto &[rgba, icon] : cache) {
        if (rgba == key)
            return icon;
    }
    QIcon icon;
    for (int size : {16, 18, 22, 24, 32, 36, 48, 64})
        icon.addPixmap(QPixmap::fromImage(image(size, ink)));
    // A hit above does not reorder the list, so a fifth ink pushes out the icon made first, even
    // if it was used a moment ago.
    cache.prepend({key, icon});
    if (cache.size() > 4)
        cache.removeLast();
    return icon;
}

namespace {

// Draws the pixmaps of another icon and answers to a theme name: Qt's StatusNotifierItem sends
// the icon's name as IconName and its pixmaps as IconPixmap.
class NamedIconEngine final : public QIconEngine
{
public:
    NamedIconEngine(QIcon pixmaps, QString name)
        : m_pixmaps(std::move(pixmaps))
        , m_name(std::move(name))
    {
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        m_pixmaps.paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return m_pixmaps.pixmap(size, mode, state);
    }
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return m_pixmaps.actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return m_pixmaps.availableSizes(mode, state);
    }
    QString iconName() override { return m_name; }
    bool isNull() override { return m_pixmaps.isNull(); }
    QString key() const override { return QStringLiteral("NamedIconEngine"); }
    // QIcon clones its engine when a shared icon is about to be changed; the name has to go along
    // with the pixmaps.
    QIconEngine *clone() const override { return new NamedIconEngine(m_pixmaps, m_name); }

private:
    QIcon m_pixmaps;
    QString m_name;
};

} // namespace

QIcon StatusItemIcon::itemIcon(const QColor &ink)
{
    const QString name = QString::fromLatin1(symbolicThemeName);
    if (!QIcon::hasThemeIcon(name))
        return icon(ink);
    return QIcon(new NamedIconEngine(icon(ink), name));
}

QPixmap StatusItemIcon::applicationIcon(int size, qreal devicePixelRatio)
{
    const QIcon windowIcon = QGuiApplication::windowIcon();
    if (!windowIcon.isNull())
        return windowIcon.pixmap(QSize(size, size), devicePixelRatio);

    // Drawn in device pixels: size 32 at ratio 1.5 gives a 48 pixel canvas, a tile 42.24 wide and
    // cards of 30. The minimum of 1 keeps the canvas from being empty.
    const int device = qMax(1, qRound(size * devicePixelRatio));
    QImage canvas(device, device, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the canvas is turned into a pixmap.
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF tile(device * 0.06, device * 0.06, device * 0.88, device * 0.88);
        QPainterPath shape;
        shape.addRoundedRect(tile, tile.width() * 0.22, tile.width() * 0.22);
        painter.fillPath(shape, Palette::warmGradient(tile));
        const QImage cards = StatusItemIcon::image(qRound(tile.width() * 0.72), Qt::white);
        painter.drawImage(QPointF(tile.center().x() - cards.width() / 2.0,
                                  tile.center().y() - cards.height() / 2.0),
                          cards);
    }
    QPixmap pixmap = QPixmap::fromImage(canvas);
    // Makes the 48 pixels of that example lay out as 32 again.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

StatusItemIcon::Variant StatusItemIcon::variantForPalette()
{
    return Palette::isDark(QGuiApplication::palette()) ? Variant::dark : Variant::light;
}

} // namespace pondry
