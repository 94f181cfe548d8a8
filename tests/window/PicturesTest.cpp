/*
 * Loads the built-in pictures by resource number and checks their sizes, colours and transparency.
 * The progress bar's rows, the background's outline and bands, the title ink, the cancel button's
 * border, face and text, and both icon sizes are each sampled. An unused number must give a null
 * bitmap and a null icon.
 */
#include "window/Resources.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cstdlib>

namespace plovermist {
namespace {

QRgb Px(const QImage& image, int x, int y) {
    return image.pixel(x, y) & 0xFFFFFF;
}

// True when every RGB channel is within `tolerance` of the expected value; a tolerance of 0
// demands an exact match.
bool Near(QRgb actual, int r, int g, int b, int tolerance) {
    return std::abs(qRed(actual) - r) <= tolerance && std::abs(qGreen(actual) - g) <= tolerance &&
           std::abs(qBlue(actual) - b) <= tolerance;
}

TEST(Pictures, ProgressBarRowsAreFlatColoursFromTheTable) {
    const QImage bar = LoadBitmapResource(130).toImage();
    ASSERT_EQ(bar.size(), QSize(150, 12));
    // One colour per row; every one of the 150 columns must match, so the bar does not vary
    // horizontally.
    const QRgb rows[12] = {0x526693, 0x005FB8, 0xDDEBF7, 0xBADAF2, 0x87C5EF, 0x0094ED,
                           0x00A4F9, 0x01B4FF, 0x02C8FF, 0x04DEFF, 0x05F0FF, 0x526693};
    for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 150; ++x) {
            // ASSERT stops at the first mismatch rather than reporting up to 1800 failing pixels.
            ASSERT_EQ(Px(bar, x, y), rows[y]) << x << "," << y;
        }
    }
}

TEST(Pictures, BackgroundHasItsBandsAndOutline) {
    const QImage background = LoadBitmapResource(129).toImage();
    ASSERT_EQ(background.size(), QSize(498, 176));
    // The midpoints of all four edges share one outline colour.
    EXPECT_TRUE(Near(Px(background, 0, 80), 79, 93, 93, 0));
    EXPECT_TRUE(Near(Px(background, 300, 0), 79, 93, 93, 0));
    EXPECT_TRUE(Near(Px(background, 497, 80), 79, 93, 93, 0));
    EXPECT_TRUE(Near(Px(background, 300, 175), 79, 93, 93, 0));
    // Away from the globe and the title at the band's left end.
    EXPECT_TRUE(Near(Px(background, 300, 1), 227, 241, 241, 0));
    // Rows 27 and 28 are adjacent but differ, so the band boundary sits exactly between them.
    EXPECT_TRUE(Near(Px(background, 300, 27), 185, 197, 213, 0));
    EXPECT_TRUE(Near(Px(background, 300, 28), 114, 126, 152, 0));
    EXPECT_TRUE(Near(Px(background, 300, 31), 208, 234, 255, 0));
    EXPECT_TRUE(Near(Px(background, 300, 137), 208, 234, 255, 0));
    EXPECT_TRUE(Near(Px(background, 300, 140), 248, 255, 255, 0));
    EXPECT_TRUE(Near(Px(background, 300, 174), 211, 218, 228, 0));
    // The title is painted at the band's left end.
    int dark = 0;
    // Counts pixels with gray below 100 in x 30..109, y 2..26. More than 40 shows that text was
    // painted, without depending on exact glyph shapes.
    for (int y = 2; y < 27; ++y) {
        for (int x = 30; x < 110; ++x) {
            dark += qGray(background.pixel(x, y)) < 100 ? 1 : 0;
        }
    }
    EXPECT_GT(dark, 40);
}

TEST(Pictures, CancelButtonIsSixtyByTwentyFourWithBlackText) {
    const QImage button = LoadBitmapResource(132).toImage();
    ASSERT_EQ(button.size(), QSize(60, 24));
    // Column 0 is the border and column 4 is already the face.
    EXPECT_LT(qGray(button.pixel(0, 12)), 100) << "dark border";
    EXPECT_GT(qGray(button.pixel(4, 12)), 200) << "light face";
    int black = 0;
    for (int y = 4; y < 20; ++y) {
        for (int x = 4; x < 56; ++x) {
            black += qGray(button.pixel(x, y)) < 60 ? 1 : 0;
        }
    }
    EXPECT_GT(black, 40);
}

TEST(Pictures, IconComesInBothSizesWithTransparency) {
    const QIcon icon = LoadIconResource(128);
    ASSERT_FALSE(icon.isNull());
    for (const int size : {32, 16}) {
        EXPECT_TRUE(icon.availableSizes().contains(QSize(size, size))) << size;
        const QImage image = icon.pixmap(size, size).toImage();
        ASSERT_EQ(image.size(), QSize(size, size));
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << "transparent corner";
        // The sampled point is (10,10) for 32 and (5,5) for 16.
        EXPECT_EQ(qAlpha(image.pixel(size / 3, size / 3)), 255) << "opaque globe";
    }
}

TEST(Pictures, UnknownNumberGivesNothing) {
    // 131 lies between the numbers used above, 130 and 132.
    EXPECT_TRUE(LoadBitmapResource(131).isNull());
    EXPECT_TRUE(LoadIconResource(131).isNull());
}

}  // namespace
}  // namespace plovermist
