/*
 * Checks the pixels CSkinHeaderCtrl paints: a filled band with a grey left and top edge and a
 * black right and bottom edge, one such frame per item, item text shifted one pixel when pressed,
 * and text placed by each section's alignment. The SkinHeader fixture owns a model and a header.
 * Tests attach the model, size columns with SetUpColumns, then either grab the whole widget or
 * draw one item through DrawItem into their own image. Px strips alpha so colours compare as plain
 * RGB.
 */
#include "window/CSkinHeaderCtrl.h"

#include <gtest/gtest.h>

#include <ostream>

#include <QImage>
#include <QPainter>
#include <QStandardItemModel>
#include <QTest>

#include "window/Gdi.h"

namespace plovermist {
namespace {

constexpr QRgb kFill = 0xBAC3D2;  // 0xD2C3BA as R, G, B
// Frame colours: the tests expect grey on left and top edges and black on right and bottom edges.
constexpr QRgb kGrey = 0x7D7D7D;
constexpr QRgb kBlack = 0x000000;

// Masks off the alpha byte, so comparisons against the RGB constants hold whatever alpha the
// grabbed image stores.
QRgb Px(const QImage& image, int x, int y) {
    return image.pixel(x, y) & 0xFFFFFF;
}

// A header over a model with the given column widths, sized like the download list's.
class SkinHeader : public ::testing::Test {
protected:
    // Callers set the model first, because the header's sections come from it. resizeSection then
    // sizes columns that setColumnCount has just created.
    void SetUpColumns(std::initializer_list<int> widths) {
        model.setColumnCount(static_cast<int>(widths.size()));
        int i = 0;
        for (const int width : widths) {
            model.setHeaderData(i, Qt::Horizontal, QString::fromUtf8("列%1").arg(i));
            header.resizeSection(i, width);
            ++i;
        }
    }

    // Renders the widget offscreen, so no window has to be shown.
    QImage Grab() { return header.grab().toImage(); }

    QStandardItemModel model;
    CSkinHeaderCtrl header;
};

// With no model there are no sections, so the whole 200 x 20 widget is band: fill inside, grey at
// x=0 and y=0, black at x=199 and y=19.
TEST_F(SkinHeader, WithoutItemsShowsTheBandAndItsFrame) {
    header.resize(200, 20);
    const QImage image = Grab();
    EXPECT_EQ(Px(image, 100, 10), kFill);
    EXPECT_EQ(Px(image, 0, 10), kGrey);
    EXPECT_EQ(Px(image, 100, 0), kGrey);
    EXPECT_EQ(Px(image, 199, 10), kBlack);
    EXPECT_EQ(Px(image, 100, 19), kBlack);
}

TEST_F(SkinHeader, FramesEveryItemAndTheBandRightOfTheLastItem) {
    header.setModel(&model);
    SetUpColumns({160, 80});
    header.resize(300, 20);
    const QImage image = Grab();
    // Item 0 spans x = 0..159, item 1 x = 160..239.
    EXPECT_EQ(Px(image, 0, 10), kGrey);
    // Each item has its own frame, so items 0 and 1 meet as black at x=159 followed by grey at
    // x=160.
    EXPECT_EQ(Px(image, 159, 10), kBlack);
    EXPECT_EQ(Px(image, 160, 10), kGrey);
    EXPECT_EQ(Px(image, 239, 10), kBlack);
    EXPECT_EQ(Px(image, 200, 0), kGrey);
    EXPECT_EQ(Px(image, 200, 19), kBlack);
    // Past the last item: the band's own fill and frame.
    EXPECT_EQ(Px(image, 270, 10), kFill);
    EXPECT_EQ(Px(image, 270, 0), kGrey);
    EXPECT_EQ(Px(image, 270, 19), kBlack);
    // The band's right edge sits on the widget's last column, x = 299.
    EXPECT_EQ(Px(image, 299, 10), kBlack);
    EXPECT_EQ(Px(image, 240, 10), kFill) << "no item frame past the last item";
}

// Draws item 0 on its own, into an image of its size.
QImage DrawItemAlone(const CSkinHeaderCtrl& header, unsigned state) {
    // A white RGB32 image gives every pixel a defined start, so two drawings compare equal only
    // when DrawItem painted the same pixels.
    QImage image(160, 20, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    // Section 0 gets the whole image as its rectangle, so its frame lands on the image edges.
    header.DrawItem(0, state, painter, image.rect());
    return image;
}

// True when `moved` shows `original`'s inside one pixel right and one pixel down.
bool IsShiftedByOne(const QImage& original, const QImage& moved) {
    // Loops start at 1 and stop 3 short of the right and bottom, to stay clear of the frame. For
    // 160 x 20, x runs 1..156 and y runs 1..16, so `moved` is read up to (157, 17).
    for (int y = 1; y < original.height() - 3; ++y) {
        for (int x = 1; x < original.width() - 3; ++x) {
            if (Px(moved, x + 1, y + 1) != Px(original, x, y)) {
                return false;
            }
        }
    }
    return true;
}

TEST_F(SkinHeader, PressedItemMovesOnlyItsTextByOnePixel) {
    header.setModel(&model);
    SetUpColumns({160});
    const QImage normal = DrawItemAlone(header, 0);
    const QImage pressed = DrawItemAlone(header, gdi::ODS_SELECTED);
    // Guards against a pressed drawing identical to the normal one, which IsShiftedByOne would
    // also accept if the inside were uniform.
    EXPECT_NE(normal, pressed);
    EXPECT_TRUE(IsShiftedByOne(normal, pressed));
    // Fill and frame stay in place.
    EXPECT_EQ(Px(pressed, 0, 10), kGrey);
    EXPECT_EQ(Px(pressed, 159, 10), kBlack);
    EXPECT_EQ(Px(pressed, 80, 19), kBlack);
}

TEST_F(SkinHeader, StateWithMoreThanTheSelectedFlagIsNotPressed) {
    header.setModel(&model);
    SetUpColumns({160});
    // Only a state exactly equal to ODS_SELECTED counts as pressed; adding ODS_FOCUS gives the
    // same pixels as state 0.
    EXPECT_EQ(DrawItemAlone(header, gdi::ODS_SELECTED | gdi::ODS_FOCUS), DrawItemAlone(header, 0));
}

TEST_F(SkinHeader, MousePressOnAnItemDrawsItPressed) {
    header.setModel(&model);
    SetUpColumns({160, 80});
    header.setSectionsClickable(true);
    header.resize(300, 20);
    const QImage before = Grab();
    // x=80 falls in section 0 (x 0..159), so the grab taken between press and release shows that
    // section pressed.
    QTest::mousePress(header.viewport(), Qt::LeftButton, {}, QPoint(80, 10));
    const QImage during = Grab();
    QTest::mouseRelease(header.viewport(), Qt::LeftButton, {}, QPoint(80, 10));
    EXPECT_TRUE(IsShiftedByOne(before.copy(0, 0, 160, 20), during.copy(0, 0, 160, 20)));
    EXPECT_EQ(before.copy(160, 0, 140, 20), during.copy(160, 0, 140, 20)) << "others unpressed";
    // After release, the whole header is back to its first picture.
    EXPECT_EQ(Grab(), before);
}

// The text's dark pixels, left and right ends, within item 0.
std::pair<int, int> InkSpan(const QImage& image) {
    // Starts with left past the image and right at -1, so an image without dark pixels gives left
    // > right, which the ASSERT_LT in the test catches.
    int left = image.width();
    int right = -1;
    for (int y = 1; y < image.height() - 1; ++y) {
        for (int x = 1; x < image.width() - 1; ++x) {
            // A pixel whose grey level is below 100 counts as ink. The outermost rows and columns
            // are skipped, since the frame is dark there.
            if (qGray(image.pixel(x, y)) < 100) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    return {left, right};
}

struct AlignmentCase {
    const char* name;
    Qt::Alignment alignment;
    int expectedLeftMin;  // where the ink may begin
    int expectedLeftMax;
};

// Names the row in test names and failure messages.
void PrintTo(const AlignmentCase& row, std::ostream* os) {
    *os << row.name;
}

class SkinHeaderAlignment : public SkinHeader,
                            public ::testing::WithParamInterface<AlignmentCase> {};

TEST_P(SkinHeaderAlignment, TextFormatFollowsTheItemsAlignment) {
    header.setModel(&model);
    SetUpColumns({160});
    // The alignment reaches the header through the model's TextAlignmentRole, with AlignVCenter
    // added.
    model.setHeaderData(0, Qt::Horizontal, int(GetParam().alignment | Qt::AlignVCenter),
                        Qt::TextAlignmentRole);
    const auto [left, right] = InkSpan(DrawItemAlone(header, 0));
    ASSERT_LT(left, right);
    EXPECT_GE(left, GetParam().expectedLeftMin);
    EXPECT_LE(left, GetParam().expectedLeftMax);
    // Every alignment keeps the ink at least 5 pixels inside the right end of the 160-pixel item.
    EXPECT_LE(right, 160 - 5);
}

// "列0" is about 20 pixels wide: left from x = 5, centred near 70, right ending at 155.
INSTANTIATE_TEST_SUITE_P(Rows, SkinHeaderAlignment,
                         ::testing::Values(AlignmentCase{"Left", Qt::AlignLeft, 5, 8},
                                           AlignmentCase{"Centre", Qt::AlignHCenter, 60, 80},
                                           AlignmentCase{"Right", Qt::AlignRight, 120, 150}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace plovermist
