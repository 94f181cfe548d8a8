/*
 * Checks the gdi drawing helpers by painting onto offscreen images and reading the pixels back.
 * The helpers covered are colour conversion from a packed value, two-colour 3D rectangle edges,
 * pixel copying that replaces rather than blends, elided text kept inside its rectangle, the item
 * font, and DecodeCut's byte-limited decoding. Each drawing test puts its QPainter in its own
 * block, so painting has ended before any pixel is read.
 */
#include "window/Gdi.h"

#include <gtest/gtest.h>

#include <ostream>

#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>

namespace plovermist {
namespace {

// Masks off the alpha byte so that comparisons use only RGB; for Format_RGB32 images, pixel()
// always reports alpha as 0xFF.
QRgb Px(const QImage& image, int x, int y) {
    return image.pixel(x, y) & 0xFFFFFF;
}

TEST(Gdi, ColorRefKeepsRedInTheLowestByte) {
    // The packed value keeps red in the lowest byte: 0xD2C3BA gives red 0xBA = 186, green 0xC3 =
    // 195 and blue 0xD2 = 210.
    const QColor colour = gdi::ColorFromRef(0xD2C3BA);
    EXPECT_EQ(colour.red(), 186);
    EXPECT_EQ(colour.green(), 195);
    EXPECT_EQ(colour.blue(), 210);
}

TEST(Gdi, Draw3dRectDrawsOnePixelLinesInsideTheRectangle) {
    QImage image(8, 7, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        // QRect(1, 1, 5, 4) spans x 1..5 and y 1..4. In the packed order, 0x0000FF is red and
        // 0x00FF00 is green. The first colour draws the top and left edges without their far
        // corners, and the second draws the right and bottom edges including both corners.
        gdi::Draw3dRect(painter, QRect(1, 1, 5, 4), 0x0000FF, 0x00FF00);
    }
    // A QRgb keeps red in the high byte, the reverse of the packed order passed to Draw3dRect.
    const QRgb red = 0xFF0000;
    const QRgb green = 0x00FF00;
    const QRgb white = 0xFFFFFF;
    // Top row y = 1, x = 1..4 red, the top-right corner green.
    for (int x = 1; x <= 4; ++x) {
        EXPECT_EQ(Px(image, x, 1), red) << x;
    }
    EXPECT_EQ(Px(image, 5, 1), green);
    // Left column x = 1, y = 1..3 red; the bottom-left corner green.
    EXPECT_EQ(Px(image, 1, 3), red);
    EXPECT_EQ(Px(image, 1, 4), green);
    // Right column x = 5 and bottom row y = 4 green.
    EXPECT_EQ(Px(image, 5, 3), green);
    EXPECT_EQ(Px(image, 3, 4), green);
    // Inside and outside untouched.
    EXPECT_EQ(Px(image, 3, 2), white);
    EXPECT_EQ(Px(image, 0, 0), white);
    EXPECT_EQ(Px(image, 6, 5), white);
}

TEST(Gdi, CopyPixelsReplacesWithoutBlending) {
    QPixmap source(4, 4);
    source.fill(QColor(10, 20, 30, 100));
    QImage target(6, 6, QImage::Format_ARGB32);
    target.fill(QColor(200, 200, 200, 255));
    {
        QPainter painter(&target);
        // The 2x3 source area lands at (1,1), covering x 1..2 and y 1..3. So (2,3) is the last
        // copied pixel, and (3,1) and (1,4) lie just outside the copy.
        gdi::CopyPixels(painter, QPoint(1, 1), source, QRect(0, 0, 2, 3));
    }
    // Blending over the opaque grey would have left the pixel opaque and light.
    const QColor copied = QColor::fromRgba(target.pixel(2, 3));
    EXPECT_EQ(copied.alpha(), 100);
    // The tolerance allows small rounding in the translucent colour's channels; alpha itself must
    // match exactly.
    EXPECT_NEAR(copied.red(), 10, 2);
    EXPECT_NEAR(copied.green(), 20, 2);
    EXPECT_NEAR(copied.blue(), 30, 2);
    EXPECT_EQ(target.pixel(3, 1), QColor(200, 200, 200).rgba()) << "only two columns copied";
    EXPECT_EQ(target.pixel(1, 4), QColor(200, 200, 200).rgba()) << "only three rows copied";
}

TEST(Gdi, DrawTextStaysInsideItsRectangleAndEndsWithAnEllipsis) {
    QImage image(200, 20, QImage::Format_RGB32);
    image.fill(Qt::white);
    const QString text = "a long text that cannot fit in sixty pixels";
    {
        QPainter painter(&image);
        painter.setFont(gdi::DialogFont());
        painter.setPen(Qt::black);
        // Confirms that the text really needs eliding at 60 px in this font, so the ellipsis path
        // is what gets drawn; U+2026 is the horizontal ellipsis character.
        const QString shown = painter.fontMetrics().elidedText(text, Qt::ElideRight, 60);
        EXPECT_TRUE(shown.endsWith(QChar(0x2026)));
        // The rectangle spans x 10..69 and y 2..17, which is exactly the bound checked below.
        gdi::DrawText(painter, QRect(10, 2, 60, 16), text, gdi::DT_END_ELLIPSIS);
    }
    bool inked = false;
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 200; ++x) {
            const bool dark = Px(image, x, y) != 0xFFFFFF;
            inked = inked || dark;
            if (dark) {
                EXPECT_TRUE(x >= 10 && x < 70 && y >= 2 && y < 18) << x << "," << y;
            }
        }
    }
    // Without this check, an empty drawing would pass the bounds test vacuously.
    EXPECT_TRUE(inked);
}

TEST(Gdi, ItemFontIsTwelvePixelsWithChineseGlyphs) {
    const QFont font = gdi::ItemFont();
    EXPECT_EQ(font.families().front(), QString::fromUtf8("宋体"));
    // QFontInfo reports the font actually resolved, so this checks the pixel size and weight the
    // font yields, not just what was requested.
    const QFontInfo used(font);
    EXPECT_EQ(used.pixelSize(), 12);
    EXPECT_EQ(used.weight(), QFont::Normal);
    const QFontMetrics metrics(font);
    for (const QChar c : QString::fromUtf8("文件名大小当前状态进度")) {
        EXPECT_TRUE(metrics.inFont(c)) << used.family().toStdString();
    }
}

struct CutCase {
    const char* name;
    const char* text;
    std::size_t maxBytes;
    const char* expected;
};

// Names the row in test names and failure messages.
void PrintTo(const CutCase& row, std::ostream* os) {
    *os << row.name;
}

class DecodeCutTest : public ::testing::TestWithParam<CutCase> {};

TEST_P(DecodeCutTest, CutsAtACharacterBoundary) {
    const CutCase& c = GetParam();
    // In UTF-8, "ab文件" takes bytes 0..1 for ab, 2..4 for 文 and 5..7 for 件. A limit of 5 therefore
    // keeps "ab文", a limit of 6 falls inside 件 and drops it, and a limit of 2 on "文" leaves
    // nothing.
    EXPECT_EQ(gdi::DecodeCut(c.text, c.maxBytes), QString::fromUtf8(c.expected));
}

// The last argument names each instantiated test after its row, so failures read as
// Rows/.../CutInsideFirstCharacter and so on.
INSTANTIATE_TEST_SUITE_P(Rows, DecodeCutTest,
                         ::testing::Values(CutCase{"ShortTextWhole", "abc", 127, "abc"},
                                           CutCase{"AsciiCutAtLimit", "abcdef", 4, "abcd"},
                                           CutCase{"CutAfterWholeCharacter", "ab文件", 5, "ab文"},
                                           CutCase{"CutInsideCharacterDropsIt", "ab文件", 6,
                                                   "ab文"},
                                           CutCase{"CutInsideFirstCharacter", "文", 2, ""}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace plovermist
