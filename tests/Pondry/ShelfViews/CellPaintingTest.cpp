#include "ShelfViews/CellPainting.h"

#include "Common/CardStyle.h"
#include "Common/Shadow.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

namespace pondry {
namespace {

QPalette palette(bool dark)
{
    QPalette p;
    p.setColor(QPalette::Window, dark ? QColor(0x2b, 0x2b, 0x2e) : QColor(0xef, 0xef, 0xef));
    p.setColor(QPalette::WindowText, dark ? QColor(0xee, 0xee, 0xee) : QColor(0x1e, 0x1e, 0x1e));
    return p;
}

QImage painted(const std::function<void(QPainter &)> &paint, qreal ratio = 1.0)
{
    QImage image(QSize(160, 160) * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(0, -7); // a scrolled viewport
    paint(painter);
    return image;
}

// Pixels whose channels differ by more than an anti-aliased edge moved a fraction of a pixel.
int differentPixels(const QImage &a, const QImage &b)
{
    int count = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            count += std::abs(qRed(p) - qRed(q)) > 40 || std::abs(qGreen(p) - qGreen(q)) > 40 ||
                     std::abs(qBlue(p) - qBlue(q)) > 40;
        }
    }
    return count;
}

// Cells come from cached pixmaps while scrolling; they must look as painted directly, in either
// palette, selected or not, at any sub-pixel place and screen scale, and a look that changes
// must never be served the copy of another.
TEST(CellPaintingTest, CachedCardsAndImagesLookAsPaintedDirectly)
{
    QPixmapCache::clear();
    QPixmap photo(50, 30);
    photo.fill(QColor(40, 120, 200));
    const Shadow shadow{QColor(0, 0, 0, 64), 3, QPointF(0, 1)};
    for (const bool dark : {false, true}) {
        for (const bool selected : {false, true}) {
            for (const QPointF at : {QPointF(10, 12), QPointF(10.5, 12.25), QPointF(31.3, 40.7)}) {
                for (const qreal ratio : {1.0, 2.0}) {
                    SCOPED_TRACE(testing::Message() << "dark " << dark << " selected " << selected << " at " << at.x()
                                                    << "," << at.y() << " ratio " << ratio);
                    const QRectF rect(at, QSizeF(112, 112));
                    const CardStyle style{selected, false, false, 10};
                    const QImage direct = painted([&](QPainter &p) { style.paint(p, rect, palette(dark)); }, ratio);
                    const QImage cached = painted([&](QPainter &p) { CellPainting::card(p, rect, style, palette(dark)); }, ratio);
                    EXPECT_EQ(differentPixels(direct, cached), 0);

                    const QRectF target(at + QPointF(20, 30), QSizeF(74, 44.4));
                    const auto image = [&](QPainter &p, const QRectF &r) {
                        p.setRenderHint(QPainter::SmoothPixmapTransform);
                        shadow.paint(p, CellPainting::opaqueOutline(photo, r));
                        p.drawPixmap(r, photo, QRectF(photo.rect()));
                    };
                    const QImage directImage = painted([&](QPainter &p) { image(p, target); }, ratio);
                    const QImage cachedImage = painted(
                        [&](QPainter &p) { CellPainting::cachedDrawing(p, target, 8, QStringLiteral("test.photo"), image); },
                        ratio);
                    EXPECT_EQ(differentPixels(directImage, cachedImage), 0);
                }
            }
        }
    }
}

} // namespace
} // namespace pondry
