/*
 * Checks the colours, measures and shadows of the shared visual styles in a light and a dark
 * palette. Most tests compare the computed look or geometry with exact values. Two paint into an
 * image and read pixels back, because only the painted result shows where a shadow falls or
 * whether a plate covers what lies behind it.
 */
#include "Common/CardStyle.h"
#include "Common/CountBadge.h"
#include "Common/Palette.h"
#include "Common/ToastBackground.h"

#include <QImage>
#include <QPainter>

#include <cstdlib>

#include <gtest/gtest.h>

using namespace pondry;

namespace {

// The values carry no alpha, and QColor::fromRgb ignores it, so both colours come out opaque.
QPalette schemePalette(QRgb window, QRgb text)
{
    QPalette palette;
    palette.setColor(QPalette::Window, QColor::fromRgb(window));
    palette.setColor(QPalette::WindowText, QColor::fromRgb(text));
    return palette;
}

const QPalette light = schemePalette(0xECECEC, 0x1E1E1E);
const QPalette dark = schemePalette(0x2A2A2A, 0xF0F0F0);

TEST(Palette, PicksTheValueOfTheSchemeItIsDrawnIn)
{
    EXPECT_EQ(Palette::accent().resolve(dark), QColor::fromRgb(0xF07A86));
    EXPECT_EQ(Palette::accent().resolve(light), QColor::fromRgb(0xD64B5E));
    EXPECT_EQ(Palette::orange().resolve(dark), QColor::fromRgb(0xF5A35C));
    EXPECT_EQ(Palette::green().resolve(light), QColor::fromRgb(0x2F7A50));
    // Dark text on a dark window is no recognisable scheme: the light value.
    EXPECT_EQ(Palette::accent().resolve(schemePalette(0x202020, 0x101010)),
              QColor::fromRgb(0xD64B5E));
}

TEST(Palette, WarmGradientRunsCornerToCornerThroughThreeColours)
{
    const QLinearGradient g = Palette::warmGradient(QRectF(10, 20, 100, 50));
    // The gradient ends at the bottom right corner: 10 + 100 across and 20 + 50 down.
    EXPECT_EQ(g.start(), QPointF(10, 20));
    EXPECT_EQ(g.finalStop(), QPointF(110, 70));
    const QGradientStops stops = g.stops();
    ASSERT_EQ(stops.size(), 3);
    EXPECT_EQ(stops[0], qMakePair(0.0, QColor::fromRgb(0xF59A45)));
    EXPECT_EQ(stops[1], qMakePair(0.5, QColor::fromRgb(0xE0566A)));
    EXPECT_EQ(stops[2], qMakePair(1.0, QColor::fromRgb(0xCC3F72)));
}

TEST(CardStyle, FillBorderAndShadowFollowTheCardsState)
{
    const QColor accent = QColor::fromRgb(0xD64B5E);
    const QColor window = light.color(QPalette::Window);
    const QColor primary = light.color(QPalette::WindowText);
    const auto faded = [](QColor c, qreal a) { return Palette::withOpacity(c, a); };
    struct Case
    {
        const char *name;
        CardStyle card;
        QColor fill;
        QColor border;
        qreal width;
        bool shadow;
    };
    // The states combine by precedence. Lifting decides the fill, so a lifted card shows the plain
    // window colour even when selected. Selection or being targeted decides the width, so a card
    // both selected and lifted has a border of 1.5, not 1.0. Being targeted changes the border but
    // leaves the plain fill.
    const Case cases[] = {
        {"plain", {false, false, false, 10}, faded(primary, 0.045), faded(primary, 0.09), 0.5, false},
        {"selected", {true, false, false, 10}, faded(accent, 0.16), accent, 1.5, false},
        {"lifted", {false, true, false, 10}, window, accent, 1.0, true},
        {"selected and lifted", {true, true, false, 10}, window, accent, 1.5, true},
        {"targeted", {false, false, true, 10}, faded(primary, 0.045), accent, 1.5, false},
    };
    for (const Case &c : cases) {
        const CardStyle::Look look = c.card.look(light);
        EXPECT_EQ(look.fill, c.fill) << c.name;
        EXPECT_EQ(look.border, c.border) << c.name;
        EXPECT_EQ(look.borderWidth, c.width) << c.name;
        EXPECT_EQ(look.shadow.isVisible(), c.shadow) << c.name;
    }
    // The table only checks whether a shadow is visible; its exact colour, size and offset are
    // compared here.
    const Shadow lifted = CardStyle{false, true, false, 10}.look(light).shadow;
    EXPECT_EQ(lifted, (Shadow{faded(Qt::black, 0.28), 8, QPointF(0, 3)}));
}

TEST(CardStyle, LiftedCardCastsItsShadowBelowItself)
{
    QImage canvas(120, 120, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::white);
    {
        // The inner scope destroys the painter, which ends painting before the pixels are read.
        QPainter painter(&canvas);
        CardStyle{false, true, false, 10}.paint(painter, QRectF(30, 30, 60, 60), light);
    }
    // Just below the card the shadow darkens the white; far away nothing is drawn.
    EXPECT_LT(qGray(canvas.pixel(60, 93)), 250);
    // The card spans 30 to 90, so row 93 lies 3 pixels below its edge and row 115 lies 25 below,
    // out of the shadow's reach.
    EXPECT_EQ(canvas.pixel(60, 115), QColor(Qt::white).rgb());
    // Inside, the window colour shows.
    EXPECT_EQ(canvas.pixel(60, 60), light.color(QPalette::Window).rgb());
}

TEST(CountBadge, PadsItsNumberBySixTenthsOfTheFontSize)
{
    CountBadge badge(7, 10);
    // Nothing lays the badge out here, so it is given its preferred size before its rectangles are
    // measured.
    badge.resize(badge.sizeHint());
    // At font size 10 the side padding is 0.6 × 10 = 6, and the padding above the text is 2.
    EXPECT_DOUBLE_EQ(badge.textRect().left() - badge.capsuleRect().left(), 6.0);
    EXPECT_DOUBLE_EQ(badge.capsuleRect().right() - badge.textRect().right(), 6.0);
    EXPECT_DOUBLE_EQ(badge.textRect().top() - badge.capsuleRect().top(), 2.0);

    const int narrow = badge.sizeHint().width();
    badge.setCount(1234);
    // The preferred width has to follow the new count without a resize in between.
    EXPECT_GT(badge.sizeHint().width(), narrow);
}

TEST(ToastBackground, WashesAndOutlinesWithItsTint)
{
    const ToastBackground::Look look = ToastBackground{Qt::red}.look(light);
    // Wash and outline use the same tint at different opacities, while the shadow stays black
    // whatever the tint.
    EXPECT_EQ(look.wash, Palette::withOpacity(Qt::red, 0.14));
    EXPECT_EQ(look.border, Palette::withOpacity(Qt::red, 0.25));
    EXPECT_EQ(look.borderWidth, 0.5);
    EXPECT_EQ(look.shadow, (Shadow{Palette::withOpacity(Qt::black, 0.2), 5, QPointF(0, 2)}));
}

// Nothing blurs what lies behind: text under a toast must not show through its plate, in either
// palette.
TEST(ToastBackground, HidesWhatLiesBehindIt)
{
    for (const QPalette &palette : {light, dark}) {
        const QColor window = palette.color(QPalette::Window);
        QImage image(60, 40, QImage::Format_ARGB32_Premultiplied);
        // Behind it, the colour that contrasts most with the plate: a cell's name.
        image.fill(window.lightness() > 127 ? Qt::black : Qt::white);
        {
            // The tint is the palette's text colour, which contrasts strongly with the window and
            // so makes the wash show clearly.
            QPainter painter(&image);
            ToastBackground{palette.color(QPalette::WindowText)}.paint(painter, QRectF(image.rect()), palette);
        }
        // The centre of the 60 by 40 image, well away from the outline.
        const QColor shown = image.pixelColor(30, 20);
        SCOPED_TRACE(window.name().toStdString() + " under " + shown.name().toStdString());
        // Lightness runs from 0 to 255. The light window has 236, so anything from 216 up passes;
        // the dark one has 42, so 22 to 62 passes. Black or white showing through strongly would
        // fall outside.
        EXPECT_LE(std::abs(shown.lightness() - window.lightness()), 20);
    }
}

} // namespace
