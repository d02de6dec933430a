#include "ShelfViews/ShelfSymbol.h"

#include "actions/ActionCatalog.h"

#include <QIcon>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace pondry {
namespace {

int inkedPixels(const QPixmap &pixmap)
{
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += qAlpha(image.pixel(x, y)) > 128;
    return count;
}

// Bare systems have no icon theme: every symbol a shelf shows must still draw something.
class ShelfSymbolTest : public ::testing::Test
{
protected:
    ShelfSymbolTest()
        : m_paths(QIcon::themeSearchPaths())
        , m_fallbackPaths(QIcon::fallbackSearchPaths())
    {
        QIcon::setThemeSearchPaths({});
        QIcon::setFallbackSearchPaths({});
    }
    ~ShelfSymbolTest() override
    {
        QIcon::setThemeSearchPaths(m_paths);
        QIcon::setFallbackSearchPaths(m_fallbackPaths);
    }

private:
    QStringList m_paths;
    QStringList m_fallbackPaths;
};

TEST_F(ShelfSymbolTest, EveryQuickActionAndServiceSymbolIsDrawnWithoutAnIconTheme)
{
    QStringList symbols;
    for (const ActionDescriptor &d : ActionCatalog::all())
        symbols.append(d.symbol);
    // The share services' own symbols, shown on the share sheet's tile.
    symbols << "cloud" << "icloud" << "shippingbox" << "externaldrive" << "server.rack" << "link";
    for (const QString &symbol : symbols) {
        SCOPED_TRACE(symbol.toStdString());
        EXPECT_TRUE(ShelfSymbol::isDrawn(symbol));
        // Something of a shape, not a speck: at least a tenth of a 28 px square.
        EXPECT_GT(inkedPixels(ShelfSymbol::pixmap(symbol, 28, Qt::black)), 28 * 28 / 10);
    }
}

TEST_F(ShelfSymbolTest, AnUnknownSymbolDrawsAnOutlineRatherThanNothing)
{
    EXPECT_FALSE(ShelfSymbol::isDrawn("no.such.symbol"));
    EXPECT_GT(inkedPixels(ShelfSymbol::pixmap("no.such.symbol", 20, Qt::black)), 20);
    EXPECT_GT(inkedPixels(ShelfSymbol::pixmap("no.such.symbol", 20, Qt::black, 2.0)), 80) << "drawn at the device's scale";
}

// Solid symbols cut their glyph out of the plate: a glyph painted in the plate's own colour would
// vanish.
TEST_F(ShelfSymbolTest, SolidSymbolsShowTheirGlyphAsAHoleInThePlate)
{
    struct Case
    {
        const char *symbol;
        QPointF glyph; // on the glyph's stroke, in the unit square
        QPointF plate; // on the plate, away from the glyph
    };
    const QList<Case> cases{
        {"checkmark.circle.fill", {0.44, 0.66}, {0.5, 0.2}},
        {"info.circle.fill", {0.5, 0.6}, {0.3, 0.5}},
        {"exclamationmark.triangle.fill", {0.5, 0.5}, {0.3, 0.8}},
        {"questionmark.circle.fill", {0.5, 0.73}, {0.2, 0.5}},
    };
    const int size = 40;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.symbol);
        const QImage image = ShelfSymbol::pixmap(c.symbol, size, Qt::black).toImage();
        EXPECT_LT(qAlpha(image.pixel((c.glyph * size).toPoint())), 64);
        EXPECT_GT(qAlpha(image.pixel((c.plate * size).toPoint())), 192);
    }
}

} // namespace
} // namespace pondry
