#include "ShelfViews/ShelfSymbol.h"

#include "Common/SymbolIcon.h"
#include "actions/ActionCatalog.h"

#include <QAction>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QMenu>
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

QImage image(const QPixmap &pixmap)
{
    return pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
}

TEST_F(ShelfSymbolTest, EveryQuickActionServiceAndMenuSymbolIsDrawnWithoutAnIconTheme)
{
    QStringList symbols;
    for (const ActionDescriptor &d : ActionCatalog::all())
        symbols.append(d.symbol);
    // The share services' own symbols, shown on the share sheet's tile.
    symbols << "cloud" << "icloud" << "shippingbox" << "externaldrive" << "server.rack" << "link";
    // The item menu's submenus and settings entry, and the group menu's own entries.
    symbols << "app.badge" << "square.and.arrow.up" << "ellipsis.circle" << "terminal" << "arrow.up.arrow.down"
            << "gearshape" << "folder" << "arrow.left.and.right" << "pencil";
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

// Shelf menus come with theme icons or, on a bare system, none: each entry that names a symbol
// gets the drawing, in the menu's text colours, down into submenus.
TEST_F(ShelfSymbolTest, MenusShowTheDrawnSymbolsInThePalettesTextColours)
{
    QMenu menu;
    QAction *trash = menu.addAction(QStringLiteral("Empty This Shelf"));
    SymbolIcon::apply(trash, QStringLiteral("trash"));
    QAction *disabled = menu.addAction(QStringLiteral("Compress"));
    SymbolIcon::apply(disabled, QStringLiteral("archivebox"));
    disabled->setEnabled(false);
    QMenu *more = menu.addMenu(QStringLiteral("More Actions"));
    SymbolIcon::apply(more->menuAction(), QStringLiteral("ellipsis.circle"));
    QAction *rename = more->addAction(QStringLiteral("Rename File…"));
    SymbolIcon::apply(rename, QStringLiteral("pencil"));
    QPixmap own(16, 16);
    own.fill(Qt::red);
    QAction *plain = menu.addAction(QIcon(own), QStringLiteral("Plain"));
    QAction *undrawnWithIcon = menu.addAction(QIcon(own), QStringLiteral("Undrawn"));
    undrawnWithIcon->setProperty("symbol", QStringLiteral("no.such.symbol"));
    QAction *undrawnBare = menu.addAction(QStringLiteral("Bare"));
    undrawnBare->setProperty("symbol", QStringLiteral("no.such.symbol"));

    EXPECT_EQ(ShelfSymbol::drawIcons(&menu), &menu);

    const QPalette palette = QGuiApplication::palette();
    const QColor text = palette.color(QPalette::WindowText);
    for (const auto &[action, symbol] : QList<std::pair<QAction *, QString>>{
             {trash, "trash"}, {disabled, "archivebox"}, {more->menuAction(), "ellipsis.circle"}, {rename, "pencil"}}) {
        SCOPED_TRACE(symbol.toStdString());
        EXPECT_EQ(image(action->icon().pixmap(16)), image(ShelfSymbol::pixmap(symbol, 16, text)));
        EXPECT_EQ(image(action->icon().pixmap(QSize(24, 24), 2.0)), image(ShelfSymbol::pixmap(symbol, 24, text, 2.0)))
            << "drawn at the screen's scale";
    }
    EXPECT_EQ(image(trash->icon().pixmap(16, QIcon::Active)),
              image(ShelfSymbol::pixmap("trash", 16, palette.color(QPalette::HighlightedText))))
        << "the entry under the pointer";
    EXPECT_EQ(image(disabled->icon().pixmap(16, QIcon::Disabled)),
              image(ShelfSymbol::pixmap("archivebox", 16, palette.color(QPalette::Disabled, QPalette::WindowText))));

    EXPECT_EQ(image(plain->icon().pixmap(16)), image(own)) << "an entry without a symbol keeps its icon";
    EXPECT_EQ(image(undrawnWithIcon->icon().pixmap(16)), image(own)) << "the theme's icon for a symbol not drawn here";
    EXPECT_GT(inkedPixels(undrawnBare->icon().pixmap(16)), 10) << "never blank";
}

} // namespace
} // namespace pondry
