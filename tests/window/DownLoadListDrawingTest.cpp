// Pixels of the download list as its window draws them: rows, the progress bar and its frame,
// the row fill by focus state, and the background below the header.

#include <gtest/gtest.h>

#include <ostream>

#include <QImage>
#include <QPainter>
#include <QStandardItemModel>
#include <QTest>
#include <QTreeView>
#include <QWidget>

#include <cstring>
#include <string>

#include "window/CDownLoadListView.h"
#include "window/CSkinHeaderCtrl.h"
#include "window/Gdi.h"

namespace plovermist {
namespace {

constexpr QRgb kBackground = 0xE6F9FF;  // 0xFFF9E6 as R, G, B
constexpr QRgb kFocusFill = 0xC8F9FF;   // 0xFFF9C8
constexpr QRgb kBlack = 0x000000;
// Expected colour of each of the 12 bar rows from top to bottom, indexed by y - T - 1 in the
// progress test. Entries 0 and 11 fall on the frame's top and bottom lines.
constexpr QRgb kBarRows[12] = {0x526693, 0x005FB8, 0xDDEBF7, 0xBADAF2, 0x87C5EF, 0x0094ED,
                               0x00A4F9, 0x01B4FF, 0x02C8FF, 0x04DEFF, 0x05F0FF, 0x526693};
constexpr int kProgressLeft = 160 + 80 + 80;  // L of the fourth column

QRgb Px(const QImage& image, int x, int y) {
    return image.pixel(x, y) & 0xFFFFFF;
}

// The name is cut to leave the zero-initialised last byte of the name buffer as its terminator.
DownLoadRow Row(const std::string& name, std::uint32_t sizeKB, std::uint32_t doneKB) {
    DownLoadRow row{};
    std::strncpy(row.name, name.c_str(), sizeof row.name - 1);
    row.sizeKB = sizeKB;
    row.doneKB = doneKB;
    return row;
}

// The list as the updater window has it: 496 x 110 with its four columns.
class DownLoadListDrawing : public ::testing::Test {
protected:
    void SetUp() override {
        // The list is a child of `parent`. The parent is then sized, and the list window is placed
        // at (1, 29) with size 496 x 110.
        ASSERT_TRUE(list.Create(&parent));
        list.InitColumns();
        parent.resize(498, 176);
        list.Window()->setGeometry(1, 29, 496, 110);
    }

    // The whole list window as it paints itself.
    QImage Grab() { return list.Window()->grab().toImage(); }

    // Top of row `item` in the grabbed image.
    int RowTop(int item) {
        QTreeView* view = list.Window();
        // Adds the viewport's offset inside the view, which is below the header, to the row's
        // viewport-relative top. This gives the row's y in a Grab() of the whole view.
        return view->viewport()->geometry().top() +
               view->visualRect(view->model()->index(item, 0)).top();
    }

    QWidget parent;
    CDownLoadListView list;
};

struct BarCase {
    const char* name;
    std::uint32_t doneKB;  // of 150 KB, so the bar is doneKB pixels wide
    int shownColumns;      // picture columns expected on screen
};

// Names the row in test names and failure messages.
void PrintTo(const BarCase& row, std::ostream* os) {
    *os << row.name;
}

class ProgressBar : public DownLoadListDrawing, public ::testing::WithParamInterface<BarCase> {};

TEST_P(ProgressBar, DrawsThePictureColumnsInsideTheFrame) {
    list.AddRow(Row("a.exe", 150, GetParam().doneKB));
    const QImage image = Grab();
    const int L = kProgressLeft;
    const int T = RowTop(0);
    const int shown = GetParam().shownColumns;
    const int barRight = L + 1 + shown;  // last bar column; L + 1 (the frame) when empty

    // The frame lines are columns L+1 and L+152 over rows T+1..T+12. The 150 columns between them
    // hold up to 150 bar pixels, one per KB here.
    for (int y = T + 1; y <= T + 12; ++y) {
        EXPECT_EQ(Px(image, L + 1, y), kBlack) << "left frame line, y=" << y - T;
        EXPECT_EQ(Px(image, L + 152, y), kBlack) << "right frame line, y=" << y - T;
        EXPECT_EQ(Px(image, L + 153, y), kBackground) << "nothing right of the frame";
    }
    for (int x = L + 2; x <= L + 151; ++x) {
        // Example: Half has shown = 75, so barRight = L + 76. Columns L+2..L+76 carry the bar
        // colours, and L+77..L+151 show background with black top and bottom frame lines.
        const bool inBar = x <= barRight;
        for (int y = T + 1; y <= T + 12; ++y) {
            QRgb expected = kBackground;
            if (inBar) {
                expected = kBarRows[y - T - 1];
            } else if (y == T + 1 || y == T + 12) {
                expected = kBlack;
            }
            // ASSERT stops at the first wrong pixel instead of reporting up to 1800 failures
            // across the 150 x 12 area.
            ASSERT_EQ(Px(image, x, y), expected) << "x=" << x - L << " y=" << y - T;
        }
        EXPECT_EQ(Px(image, x, T), kBackground) << "above the frame";
        EXPECT_EQ(Px(image, x, T + 13), kBackground) << "below the frame";
    }
    // Column L, left of the frame, keeps the background.
    EXPECT_EQ(Px(image, L, T + 5), kBackground);
}

INSTANTIATE_TEST_SUITE_P(Rows, ProgressBar,
                         ::testing::Values(BarCase{"Empty", 0, 0}, BarCase{"OnePixel", 1, 1},
                                           BarCase{"Half", 75, 75}, BarCase{"Full", 150, 150},
                                           // Past the picture the bar stops at the frame.
                                           BarCase{"PastFullLooksFull", 400, 150}),
                         [](const auto& info) { return std::string(info.param.name); });

// Draws row 0 through DrawItem with `state` into an image of the viewport's size.
QImage DrawRow(const CDownLoadListView& list, unsigned state) {
    // The 17-pixel height matches the rectangle passed to DrawItem. The white fill shows wherever
    // DrawItem paints nothing.
    QImage image(496, 17, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    list.DrawItem(0, state, painter, QRect(0, 0, image.width(), 17));
    return image;
}

struct FillCase {
    const char* name;
    unsigned state;
    QRgb fill;
};

// Names the row in test names and failure messages.
void PrintTo(const FillCase& row, std::ostream* os) {
    *os << row.name;
}

class RowFill : public DownLoadListDrawing, public ::testing::WithParamInterface<FillCase> {};

TEST_P(RowFill, FollowsTheFocusFlagOnly) {
    list.AddRow(Row("a.exe", 150, 75));
    const QImage image = DrawRow(list, GetParam().state);
    // Probe points avoid text: y=15 near the row's bottom in the name cell (x 0..159) and the size
    // cell (x 160..239).
    EXPECT_EQ(Px(image, 150, 15), GetParam().fill) << "name cell";
    EXPECT_EQ(Px(image, 200, 15), GetParam().fill) << "size cell";
    EXPECT_EQ(Px(image, kProgressLeft + 120, 8), GetParam().fill)
        << "inside the frame, past the bar";
    EXPECT_EQ(Px(image, kProgressLeft + 156, 5), GetParam().fill) << "right of the frame";
    EXPECT_EQ(Px(image, 485, 5), 0xFFFFFFu) << "nothing drawn right of the last column";
}

INSTANTIATE_TEST_SUITE_P(
    Rows, RowFill,
    ::testing::Values(FillCase{"Plain", 0, kBackground},
                      FillCase{"SelectedWithoutFocus", gdi::ODS_SELECTED, kBackground},
                      FillCase{"Focused", gdi::ODS_FOCUS, kFocusFill},
                      FillCase{"FocusedAndSelected", gdi::ODS_FOCUS | gdi::ODS_SELECTED,
                               kFocusFill}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DownLoadListDrawing, FocusFlagComesFromTheViewsCurrentRow) {
    list.AddRow(Row("a.exe", 150, 75));
    list.AddRow(Row("b.exe", 150, 75));
    QTreeView* view = list.Window();
    view->setCurrentIndex(view->model()->index(1, 0));
    const int x = 300;  // in the state column, clear of its centred text
    {
        const QImage unfocused = Grab();
        // Before the window is shown and active, the current row gets no focus flag.
        EXPECT_EQ(Px(unfocused, x, RowTop(1) + 1), kBackground) << "selected, no focus";
    }
    parent.show();
    parent.activateWindow();
    // The view can take focus only once its top-level window is active, so the test waits for that
    // before setFocus.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&parent));
    view->setFocus();
    ASSERT_TRUE(view->hasFocus());
    const QImage focused = Grab();
    EXPECT_EQ(Px(focused, x, RowTop(0) + 1), kBackground);
    // Only the current row, 1, gets the focus fill.
    EXPECT_EQ(Px(focused, x, RowTop(1) + 1), kFocusFill);
}

TEST_F(DownLoadListDrawing, BackgroundBelowTheHeaderAndRowsHasTheListColour) {
    list.AddRow(Row("a.exe", 150, 75));
    const QImage image = Grab();
    // With a single row, 40 pixels below its top lies in the empty part of the viewport.
    const int below = RowTop(0) + 40;
    EXPECT_EQ(Px(image, 10, below), kBackground);
    EXPECT_EQ(Px(image, 490, below), kBackground);
    EXPECT_EQ(Px(image, 490, RowTop(0) + 3), kBackground) << "right of the last column";
    // y=1 lies inside the header, which shows the header band's fill.
    EXPECT_EQ(Px(image, 10, 1), 0xBAC3D2u) << "header band";
}

TEST_F(DownLoadListDrawing, HeaderBandAndFramesInTheList) {
    const QImage image = Grab();
    const int h = list.HeaderCtrl()->height();
    EXPECT_EQ(Px(image, 80, h / 2), 0xBAC3D2u);
    EXPECT_EQ(Px(image, 0, h / 2), 0x7D7D7Du) << "first item's left edge";
    EXPECT_EQ(Px(image, 159, h / 2), kBlack) << "first item's right edge";
    // x=488 lies past the last section, so it shows the band's own frame.
    EXPECT_EQ(Px(image, 488, 0), 0x7D7D7Du) << "band's top edge past the last item";
    EXPECT_EQ(Px(image, 488, h - 1), kBlack) << "band's bottom edge past the last item";
    EXPECT_EQ(Px(image, 495, h / 2), kBlack) << "band's right edge";
}

TEST_F(DownLoadListDrawing, LongNameIsDrawnFromItsFirst127Bytes) {
    // A first column wide enough to show more than 127 narrow characters, drawn row by row.
    list.HeaderCtrl()->resizeSection(0, 2000);
    // Row 0 is 127 bytes plus wide characters, row 1 exactly 127 bytes, row 2 126 bytes. If rows 0
    // and 1 draw alike, nothing after the 127th byte is drawn.
    const std::string head(127, 'i');
    list.AddRow(Row(head + "WWWW", 0, 0));
    list.AddRow(Row(head, 0, 0));
    list.AddRow(Row(head.substr(0, 126), 0, 0));
    // Draws `item` in state 0 into an image as wide as the 2000-pixel first column.
    auto draw = [this](int item) {
        QImage image(2000, 17, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        list.DrawItem(item, 0, painter, QRect(0, 0, 2000, 17));
        return image;
    };
    EXPECT_EQ(draw(0), draw(1));
    EXPECT_NE(draw(1), draw(2)) << "the 127th byte is drawn, so the column is wide enough";
}

TEST_F(DownLoadListDrawing, WritesAPictureOfAListForPeopleToLookAt) {
    list.AddRow(Row("patch1.exe", 0, 0));
    // A non-ASCII name with a directory part, and a partly done size, give the saved picture
    // varied rows.
    list.AddRow(Row("地图数据/新手村.pak", 2048, 819));
    list.AddRow(Row("client-update-2.0.exe", 5120, 5120));
    list.AddRow(Row("tiny.txt", 0, 0));
    list.AddRow(Row("a-very-long-file-name-that-does-not-fit-the-first-column.dat", 300, 299));
    list.Window()->setCurrentIndex(list.Window()->model()->index(1, 0));
    parent.show();
    parent.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&parent));
    list.Window()->setFocus();
    // The output directory macro must be defined at compile time. The test checks only that the
    // PNG is saved; it compares no pixels.
    const QString path = QString(PLOVERMIST_TEST_OUTPUT_DIR) + "/download-list.png";
    ASSERT_TRUE(Grab().save(path, "PNG"));
}

}  // namespace
}  // namespace plovermist
