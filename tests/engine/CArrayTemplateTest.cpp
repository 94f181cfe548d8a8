/*
 * Checks how the array template grows its storage, keeps elements through growth and removal, and
 * refuses bad indexes and sizes. Capacity is read after each step, which pins the growth rule down
 * exactly.
 */
#include "engine/CArrayTemplate.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace plovermist {
namespace {

using IntArray = CArrayTemplate<int, const int&>;

// The step is the size asked for divided by eight, but never less than four. The 41st append asks
// for 41, and 41 / 8 is 5, so capacity becomes 46. The 36th asks for 36, which gives a step of 4
// and a capacity of 40.
TEST(ArrayTemplate, GrowsByAStepOfAnEighthAtLeastFourFromTheSizeAskedFor) {
    // (appends made so far, capacity afterwards)
    const std::vector<std::pair<int, int>> expected = {
        {1, 5}, {5, 5}, {6, 10}, {11, 15}, {35, 35}, {36, 40}, {40, 40}, {41, 46}, {47, 52}};
    IntArray array;
    EXPECT_EQ(array.GetCapacity(), 0);
    int appended = 0;
    for (const auto& [appends, capacity] : expected) {
        while (appended < appends) {
            // Append answers the index the value landed at, which equals the number of earlier
            // appends.
            EXPECT_EQ(array.Append(appended), appended);
            ++appended;
        }
        EXPECT_EQ(array.GetCapacity(), capacity) << "after " << appends << " appends";
    }
    for (int i = 0; i < appended; ++i) {
        ASSERT_EQ(array.GetAt(i), i) << "elements survive every growth";
    }
}

TEST(ArrayTemplate, FixedGrowthStepIsAddedToTheSizeAskedFor) {
    IntArray array;
    array.SetGrowBy(2);
    array.Append(1);
    // With a fixed step of 2, one element asks for size 1 and gets 1 + 2 = 3; SetSize(10) then
    // gets 12.
    EXPECT_EQ(array.GetCapacity(), 3);
    array.SetSize(10);
    EXPECT_EQ(array.GetCapacity(), 12);
    EXPECT_EQ(array.GetAt(9), 0) << "grown slots hold zero";
}

TEST(ArrayTemplate, RemoveAtMovesLaterElementsDownInOrder) {
    IntArray array;
    for (int v : {10, 20, 30, 40}) {
        array.Append(v);
    }
    array.RemoveAt(1);
    ASSERT_EQ(array.GetCount(), 3);
    EXPECT_EQ(array.GetAt(0), 10);
    EXPECT_EQ(array.GetAt(1), 30);
    EXPECT_EQ(array.GetAt(2), 40);
    array.RemoveAll();
    EXPECT_EQ(array.GetCount(), 0);
    // Four appends left a capacity of 5, and RemoveAll does not give that storage back.
    EXPECT_EQ(array.GetCapacity(), 5) << "RemoveAll keeps the storage";
}

TEST(ArrayTemplate, BadIndexesAndSizesRaiseInvalidArgument) {
    IntArray array;
    // An empty array has no valid index, so even 0 is refused.
    EXPECT_THROW(array.GetAt(0), InvalidArgException);
    EXPECT_THROW(array.RemoveAt(0), InvalidArgException);
    EXPECT_THROW(array.SetSize(-1), InvalidArgException);
    array.Append(7);
    EXPECT_THROW(array.GetAt(-1), InvalidArgException);
    EXPECT_THROW(array.GetAt(1), InvalidArgException);
    EXPECT_THROW(array.RemoveAt(1), InvalidArgException);
    EXPECT_EQ(array.GetAt(0), 7);
}

}  // namespace
}  // namespace plovermist
