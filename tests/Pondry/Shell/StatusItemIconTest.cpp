#include "Shell/StatusItemIcon.h"

#include <gtest/gtest.h>

using namespace pondry;

namespace {

// Sampled at eight pixels per point; positions are in the drawing's points, y up.
constexpr int scale = 8;

int alphaAt(const QImage &image, qreal x, qreal yUp)
{
    return qAlpha(image.pixel(int(x * scale), int((StatusItemIcon::side - yUp) * scale)));
}

TEST(StatusItemIcon, BoardAlongTheBottomAndThreeCardsDarkeningToTheRight)
{
    const QImage image = StatusItemIcon::image(int(StatusItemIcon::side) * scale, Qt::black);
    if (qEnvironmentVariableIsSet("PONDRY_ICON_DUMP"))
        image.save(qEnvironmentVariable("PONDRY_ICON_DUMP"));

    EXPECT_EQ(alphaAt(image, 9.0, 2.4), 255);  // the board, opaque
    EXPECT_EQ(alphaAt(image, 9.0, 0.8), 0);    // nothing below it
    EXPECT_EQ(alphaAt(image, 9.0, 17.5), 0);   // nothing above the cards
    EXPECT_NEAR(alphaAt(image, 4.0, 11.0), 0.38 * 255, 2); // left card
    EXPECT_NEAR(alphaAt(image, 9.0, 12.0), 0.62 * 255, 2); // middle card, above the others
    EXPECT_NEAR(alphaAt(image, 13.5, 9.0), 255, 2);        // right card
}

TEST(StatusItemIcon, LaterCardsStandApartFromEarlierOnesByAClearGap)
{
    const QImage image = StatusItemIcon::image(int(StatusItemIcon::side) * scale, Qt::black);
    // Walk right along a line that crosses the middle card and then the right one: between the
    // middle card's tone and the right card's there is a cleared band about a point wide.
    for (qreal yUp : {7.0, 10.0}) {
        int lastMiddle = -1;
        int firstRight = -1;
        for (int px = int(6.5 * scale); px < int(15 * scale); ++px) {
            const int a = qAlpha(image.pixel(px, int((StatusItemIcon::side - yUp) * scale)));
            if (qAbs(a - 158) <= 3 && firstRight < 0)
                lastMiddle = px;
            if (a >= 250 && firstRight < 0)
                firstRight = px;
        }
        ASSERT_GT(lastMiddle, 0) << yUp;
        ASSERT_GT(firstRight, lastMiddle) << yUp;
        const qreal gap = qreal(firstRight - lastMiddle - 1) / scale;
        EXPECT_GE(gap, 0.75) << yUp;
        EXPECT_LE(gap, 1.6) << yUp;
        int clearest = 255;
        for (int px = lastMiddle + 1; px < firstRight; ++px)
            clearest = qMin(clearest, qAlpha(image.pixel(px, int((StatusItemIcon::side - yUp) * scale))));
        EXPECT_LT(clearest, 10) << yUp;
    }
}

TEST(StatusItemIcon, VariantsDrawDarkAndLightInk)
{
    const QImage light = StatusItemIcon::image(36, StatusItemIcon::ink(StatusItemIcon::Variant::light));
    const QImage dark = StatusItemIcon::image(36, StatusItemIcon::ink(StatusItemIcon::Variant::dark));
    const QPoint board(18, 31);
    EXPECT_EQ(QColor(light.pixel(board)), QColor(Qt::black));
    EXPECT_EQ(QColor(dark.pixel(board)), QColor(Qt::white));
    EXPECT_FALSE(StatusItemIcon::icon(StatusItemIcon::Variant::dark).availableSizes().isEmpty());
}

} // namespace
