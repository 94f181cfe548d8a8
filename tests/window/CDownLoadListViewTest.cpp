/*
 * Tests CDownLoadListView, a four-column list of downloads. It checks the text FormatCell gives
 * for each column, the header that InitColumns sets up, and how AddRow and UpdateRowByName behave
 * with a window, without one, and after the window is gone. Row builds the DownLoadRow values. The
 * DownLoadList fixture creates the window under a parent QWidget and adds the columns; the plain
 * TESTs use a list without that setup. UpdateRowByName finds its row by comparing names byte for
 * byte, case included, and changes only the first match.
 */
#include "window/CDownLoadListView.h"

#include <gtest/gtest.h>

#include <ostream>

#include <QHeaderView>
#include <QTreeView>
#include <QWidget>

#include <cstring>
#include <string>

#include "window/CSkinHeaderCtrl.h"

namespace plovermist {
namespace {

// The row starts zeroed and strncpy copies at most sizeof name - 1 bytes, so the name stays
// terminated and longer names are cut.
DownLoadRow Row(const std::string& name, std::uint32_t sizeKB, std::uint32_t doneKB) {
    DownLoadRow row{};
    std::strncpy(row.name, name.c_str(), sizeof row.name - 1);
    row.sizeKB = sizeKB;
    row.doneKB = doneKB;
    return row;
}

// A list with its window and its four columns, as the updater window sets it up.
class DownLoadList : public ::testing::Test {
protected:
    // Create must come first: the columns are added to the window it makes.
    void SetUp() override {
        ASSERT_TRUE(list.Create(&parent));
        ASSERT_TRUE(list.InitColumns());
    }

    // The parent is declared before the list, so the list is destroyed before the widget that owns
    // its window.
    QWidget parent;
    CDownLoadListView list;
};

struct CellCase {
    const char* name;
    std::uint16_t column;
    std::uint32_t sizeKB;
    std::uint32_t doneKB;
    const char* expected;
};

// Names the row in test names and failure messages.
void PrintTo(const CellCase& row, std::ostream* os) {
    *os << row.name;
}

class FormatCellTest : public DownLoadList, public ::testing::WithParamInterface<CellCase> {};

// Column 0 is the name, 1 the size, 2 the status and 3 the progress.
TEST_P(FormatCellTest, GivesTheCellText) {
    const CellCase& c = GetParam();
    EXPECT_STREQ(list.FormatCell(Row("patch1.exe", c.sizeKB, c.doneKB), c.column), c.expected);
}

// Status is "connecting" (正在连接) while doneKB is 0, checked before the size comparison, so size 0
// and done 0 still reads "connecting". doneKB equal to sizeKB is complete, and every other value
// reads as downloading, including a done past the size. Progress is doneKB * 150 / sizeKB in
// 32-bit unsigned arithmetic, with 0 for size 0. For example, 1 * 150 / 7 = 21, rounded down.
INSTANTIATE_TEST_SUITE_P(
    Rows, FormatCellTest,
    ::testing::Values(CellCase{"NameAsGiven", 0, 0, 0, "patch1.exe"},
                      CellCase{"SizeInKB", 1, 1234, 5, "1234"}, CellCase{"SizeZero", 1, 0, 0, "0"},
                      CellCase{"SizeAboveTwoToThe31", 1, 0x80000000u, 0, "2147483648"},
                      CellCase{"ConnectingWhileNothingArrived", 2, 10, 0, "正在连接"},
                      CellCase{"ConnectingForAFileBelowOneKB", 2, 0, 0, "正在连接"},
                      CellCase{"DownloadingInBetween", 2, 10, 4, "下载中.."},
                      CellCase{"CompleteOnWholeKB", 2, 10, 10, "下载完成"},
                      CellCase{"DownloadingPastTheSize", 2, 10, 11, "下载中.."},
                      CellCase{"ProgressZeroForSizeZero", 3, 0, 7, "0"},
                      CellCase{"ProgressZeroAtStart", 3, 3, 0, "0"},
                      CellCase{"ProgressThirdOfThree", 3, 3, 1, "50"},
                      CellCase{"ProgressFull", 3, 3, 3, "150"},
                      CellCase{"ProgressRoundsDown", 3, 7, 1, "21"},
                      CellCase{"ProgressPastFull", 3, 150, 200, "200"},
                      // 28633116 * 150 = 4294967400 wraps to 104 in 32 bits; 104 / 1000 = 0.
                      CellCase{"ProgressProductWraps", 3, 1000, 28633116, "0"},
                      CellCase{"ProgressWrapsToNonZero", 3, 1, 28633116, "104"},
                      CellCase{"ProgressPrintedUnsigned", 3, 1, 20000000, "3000000000"}),
    [](const auto& info) { return std::string(info.param.name); });

// kMaxColumns is one past the last valid column index, so the column has no kind and the text is
// empty.
TEST(DownLoadListFormat, UnknownColumnKindGivesEmptyText) {
    CDownLoadListView list;  // no columns: every kind is ColumnName, so use one past the table
    EXPECT_STREQ(list.FormatCell(Row("x", 1, 1), CDownLoadListView::kMaxColumns), "");
}

// All bytes of the name are 'a' and none is a terminator, yet the text stays within the array, one
// byte short of its size.
TEST(DownLoadListFormat, NameWithoutTerminatorIsCutToTheArray) {
    CDownLoadListView list;
    DownLoadRow row{};
    std::memset(row.name, 'a', sizeof row.name);
    EXPECT_EQ(std::strlen(list.FormatCell(row, 0)), sizeof row.name - 1);
}

// InitColumns gives four titled sections with widths 160, 80, 80 and 160, turns off section
// moving, and sets the background colour value checked at the end.
TEST_F(DownLoadList, InitColumnsMakesTheFourColumns) {
    EXPECT_EQ(list.ColumnCount(), 4);
    QHeaderView* header = list.Window()->header();
    EXPECT_EQ(header, list.HeaderCtrl());
    ASSERT_EQ(header->count(), 4);
    const char* titles[] = {"文件名", "大小(KB)", "当前状态", "进度"};
    const int widths[] = {160, 80, 80, 160};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(header->model()->headerData(i, Qt::Horizontal).toString(),
                  QString::fromUtf8(titles[i]));
        EXPECT_EQ(header->sectionSize(i), widths[i]);
    }
    EXPECT_FALSE(header->sectionsMovable()) << "header drag-and-drop is off after InitColumns";
    EXPECT_EQ(list.BackgroundColor(), 0xFFF9E6u);
}

// The stored texts are those of FormatCell. The progress is 1 * 150 / 3 = 50, and the status is
// downloading because 1 lies between 0 and 3.
TEST_F(DownLoadList, AddRowStoresTheCellTexts) {
    EXPECT_TRUE(list.AddRow(Row("patch1.exe", 3, 1)));
    ASSERT_EQ(list.RowCount(), 1);
    EXPECT_EQ(list.CellText(0, 0), "patch1.exe");
    EXPECT_EQ(list.CellText(0, 1), "3");
    EXPECT_EQ(list.CellText(0, 2), "下载中..");
    EXPECT_EQ(list.CellText(0, 3), "50");
}

// Without Create, InitColumns still succeeds, but rows cannot be added or updated.
TEST(DownLoadListWithoutWindow, AddRowAndUpdateAnswerFalse) {
    CDownLoadListView list;
    EXPECT_TRUE(list.InitColumns());
    EXPECT_FALSE(list.AddRow(Row("a", 1, 0)));
    EXPECT_FALSE(list.UpdateRowByName(Row("a", 1, 1)));
    EXPECT_EQ(list.RowCount(), 0);
    EXPECT_EQ(list.Window(), nullptr);
}

// Destroying the parent destroys the list's window too. Window() then gives nullptr and AddRow
// refuses, so the list must notice that its window is gone.
TEST(DownLoadListWithoutWindow, WindowGoneWithItsParentMeansNoWindow) {
    CDownLoadListView list;
    {
        QWidget parent;
        ASSERT_TRUE(list.Create(&parent));
        list.InitColumns();
        EXPECT_TRUE(list.AddRow(Row("a", 1, 0)));
    }
    EXPECT_EQ(list.Window(), nullptr);
    EXPECT_FALSE(list.AddRow(Row("a", 1, 0)));
}

// With a window but no columns, AddRow reports success yet stores no row.
TEST(DownLoadListWithoutColumns, AddRowAnswersTrueAndAddsNothing) {
    QWidget parent;
    CDownLoadListView list;
    ASSERT_TRUE(list.Create(&parent));
    EXPECT_TRUE(list.AddRow(Row("a", 1, 0)));
    EXPECT_EQ(list.RowCount(), 0);
}

// A second Create is refused and the first window stays.
TEST_F(DownLoadList, CreateTwiceKeepsTheFirstWindow) {
    QTreeView* first = list.Window();
    EXPECT_FALSE(list.Create(&parent));
    EXPECT_EQ(list.Window(), first);
}

// Only b.exe changes; a.exe keeps its status for doneKB 0. The new progress is 10 * 150 / 10 =
// 150.
TEST_F(DownLoadList, UpdateRewritesTheMatchingRow) {
    list.AddRow(Row("a.exe", 0, 0));
    list.AddRow(Row("b.exe", 0, 0));
    EXPECT_TRUE(list.UpdateRowByName(Row("b.exe", 10, 10)));
    EXPECT_EQ(list.CellText(0, 2), "正在连接");
    EXPECT_EQ(list.CellText(1, 1), "10");
    EXPECT_EQ(list.CellText(1, 2), "下载完成");
    EXPECT_EQ(list.CellText(1, 3), "150");
}

// 2 * 150 / 4 = 75 lands in the first row; the second keeps 0.
TEST_F(DownLoadList, UpdateRewritesOnlyTheFirstOfTwoEqualNames) {
    list.AddRow(Row("same.pak", 0, 0));
    list.AddRow(Row("same.pak", 0, 0));
    EXPECT_TRUE(list.UpdateRowByName(Row("same.pak", 4, 2)));
    EXPECT_EQ(list.CellText(0, 3), "75");
    EXPECT_EQ(list.CellText(1, 3), "0");
}

TEST_F(DownLoadList, UpdateComparesLetterCase) {
    list.AddRow(Row("Patch.exe", 0, 0));
    EXPECT_FALSE(list.UpdateRowByName(Row("patch.exe", 4, 2)));
    EXPECT_EQ(list.CellText(0, 3), "0");
}

TEST_F(DownLoadList, EmptyNameNeverMatches) {
    list.AddRow(Row("", 0, 0));
    EXPECT_EQ(list.RowCount(), 1);
    EXPECT_FALSE(list.UpdateRowByName(Row("", 4, 2)));
    EXPECT_EQ(list.CellText(0, 3), "0");
}

TEST_F(DownLoadList, UnknownNameUpdatesNothing) {
    list.AddRow(Row("a.exe", 0, 0));
    EXPECT_FALSE(list.UpdateRowByName(Row("b.exe", 4, 2)));
    EXPECT_EQ(list.CellText(0, 3), "0");
}

// The name has 204 characters. Its first 127 are not enough to match, so the whole name is the
// key.
TEST_F(DownLoadList, LongNameStaysTheWholeKey) {
    const std::string name = std::string(200, 'n') + ".exe";
    list.AddRow(Row(name, 0, 0));
    EXPECT_EQ(list.CellText(0, 0), name);
    EXPECT_FALSE(list.UpdateRowByName(Row(name.substr(0, 127), 4, 2)));
    EXPECT_TRUE(list.UpdateRowByName(Row(name, 4, 2)));
    EXPECT_EQ(list.CellText(0, 3), "75");
}

// The two names differ only in one byte that is not valid UTF-8, and they stay distinct keys.
TEST_F(DownLoadList, NamesCompareAsBytes) {
    const std::string name = "地图\xff.pak";  // not valid UTF-8: still a key of its own
    list.AddRow(Row(name, 0, 0));
    EXPECT_FALSE(list.UpdateRowByName(Row("地图\xfe.pak", 4, 2)));
    EXPECT_TRUE(list.UpdateRowByName(Row(name, 4, 2)));
}

}  // namespace
}  // namespace plovermist
