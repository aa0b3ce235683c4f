#include "unpack/ppmd_alloc.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr uint32_t kU = UnitAllocator::kUnitSize;

class UnitAllocatorTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(a.reserveHeap(1)); }

  // Uses up the never-used gap, so that the next request takes the slow path;
  // as if contexts had been taken down to lowUnit (their first bytes are a
  // small numStats, never a merge stamp).
  void closeGap() {
    a.highUnit = a.lowUnit;
    a.base[a.lowUnit] = 1;
    a.base[a.lowUnit + 1] = 0;
  }
  // Free blocks in list k, front first.
  std::vector<uint32_t> list(int k) {
    std::vector<uint32_t> out;
    for (uint32_t b = a.freeLists[k]; b; std::memcpy(&b, a.base + b, 4)) out.push_back(b);
    return out;
  }
  int nonEmptyLists() {
    int n = 0;
    for (uint32_t head : a.freeLists) n += head != 0;
    return n;
  }

  UnitAllocator a;
};

TEST_F(UnitAllocatorTest, OneMebibyteLayout) {
  EXPECT_EQ(a.heapSize, 1u << 20);
  EXPECT_EQ(a.allocSize(), 1048584u);
  EXPECT_EQ(a.heapEnd, 1048572u);
  EXPECT_EQ(a.textPos, 0u);
  EXPECT_EQ(a.unitsBase, 131128u);
  EXPECT_EQ(a.textLimit, 131128u);
  EXPECT_EQ(a.lowUnit, 131128u);
  EXPECT_EQ(a.highUnit - a.lowUnit, 917448u);  // 76,454 units
  EXPECT_EQ(a.highUnit, a.heapSize);
  EXPECT_EQ(a.glueCountdown, 0);
}

TEST_F(UnitAllocatorTest, ClassTables) {
  const uint8_t expected[] = {1,  2,  3,  4,  6,  8,  10, 12, 15, 18, 21, 24, 28,  32,  36,  40,  44,  48,  52,
                              56, 60, 64, 68, 72, 76, 80, 84, 88, 92, 96, 100, 104, 108, 112, 116, 120, 124, 128};
  for (int k = 0; k < UnitAllocator::kClasses; k++) EXPECT_EQ(UnitAllocator::unitsOfClass(k), expected[k]) << k;
  for (uint32_t n = 1; n <= 128; n++) {
    int k = UnitAllocator::classOfUnits(n);
    EXPECT_GE(UnitAllocator::unitsOfClass(k), n);
    if (k > 0) {
      EXPECT_LT(UnitAllocator::unitsOfClass(k - 1), n);
    }
  }
}

TEST_F(UnitAllocatorTest, RequestsAreRoundedUpToTheirClass) {
  struct Case {
    uint32_t units, taken;
  } cases[] = {{1, 1}, {5, 6}, {13, 15}, {25, 28}, {127, 128}, {128, 128}};
  for (const Case& c : cases) {
    uint32_t before = a.lowUnit;
    EXPECT_EQ(a.takeUnits(c.units), before) << c.units;
    EXPECT_EQ(a.lowUnit - before, c.taken * kU) << c.units;
  }
}

TEST_F(UnitAllocatorTest, ContextsFromTheTopStateArraysFromTheBottomUntilTheyMeet) {
  uint32_t top = a.highUnit, bottom = a.lowUnit;
  EXPECT_EQ(a.takeContextUnit(), top - kU);
  EXPECT_EQ(a.takeUnits(2), bottom);
  EXPECT_EQ(a.takeContextUnit(), top - 2 * kU);
  EXPECT_EQ(a.takeUnits(1), bottom + 2 * kU);
  // Leave exactly one unit between them: a 2-unit array no longer fits and
  // goes to the text area, a context still takes the last gap unit.
  a.lowUnit = a.highUnit - kU;
  a.glueCountdown = 1;
  uint32_t textLimit = a.textLimit;
  EXPECT_EQ(a.takeUnits(2), textLimit - 2 * kU);
  EXPECT_EQ(a.unitsBase, textLimit - 2 * kU);
  EXPECT_EQ(a.takeContextUnit(), a.lowUnit);
  EXPECT_EQ(a.lowUnit, a.highUnit);
}

TEST_F(UnitAllocatorTest, FreeListsAreLastInFirstOut) {
  uint32_t b1 = a.takeUnits(4), b2 = a.takeUnits(4);
  a.releaseUnits(b1, 4);
  a.releaseUnits(b2, 3);  // 3 and 4 units are different classes
  EXPECT_EQ(list(3), std::vector<uint32_t>{b1});
  EXPECT_EQ(list(2), std::vector<uint32_t>{b2});
  uint32_t b3 = a.takeUnits(1);
  a.releaseUnits(b3, 4);
  EXPECT_EQ(list(3), (std::vector<uint32_t>{b3, b1}));
  EXPECT_EQ(a.takeUnits(4), b3);
  EXPECT_EQ(a.takeUnits(4), b1);
  EXPECT_EQ(a.freeLists[3], 0u);
}

TEST_F(UnitAllocatorTest, SplittingClass12DownToClass8) {
  uint32_t block = a.takeUnits(28);
  closeGap();
  a.glueCountdown = 5;  // no merge on this slow allocation
  a.releaseUnits(block, 28);
  EXPECT_EQ(a.takeUnits(13), block);
  // 13 units remain: 12 on list 7, then 1 on list 0.
  EXPECT_EQ(list(7), std::vector<uint32_t>{block + 15 * kU});
  EXPECT_EQ(list(0), std::vector<uint32_t>{block + 27 * kU});
  EXPECT_EQ(nonEmptyLists(), 2);
  EXPECT_EQ(a.glueCountdown, 5);
}

TEST_F(UnitAllocatorTest, SplittingClass37DownToOneUnit) {
  uint32_t block = a.takeUnits(128);
  closeGap();
  a.glueCountdown = 5;
  a.releaseUnits(block, 128);
  EXPECT_EQ(a.takeContextUnit(), block);
  EXPECT_EQ(list(36), std::vector<uint32_t>{block + kU});
  EXPECT_EQ(list(2), std::vector<uint32_t>{block + 125 * kU});
  EXPECT_EQ(nonEmptyLists(), 2);
}

TEST_F(UnitAllocatorTest, MergingTwoAdjacent64UnitBlocksGivesOne128UnitBlock) {
  uint32_t b1 = a.takeUnits(64), b2 = a.takeUnits(64);
  ASSERT_EQ(b2, b1 + 64 * kU);
  a.releaseUnits(b2, 64);
  a.releaseUnits(b1, 64);
  a.mergeFreeBlocks();
  EXPECT_EQ(list(37), std::vector<uint32_t>{b1});
  EXPECT_EQ(a.freeLists[21], 0u);
  EXPECT_EQ(nonEmptyLists(), 1);
}

TEST_F(UnitAllocatorTest, MergedRunsAreCutInto128UnitBlocksAndClassSizes) {
  // 64 + 64 + 64 = 192 units: 128 on list 37 and 64 on list 21.
  uint32_t b[3];
  for (uint32_t& x : b) x = a.takeUnits(64);
  uint32_t used = a.takeUnits(1);  // used blocks end the runs
  // 10 + 3 = 13 units elsewhere: 12 on list 7 and the last unit on list 0.
  uint32_t c1 = a.takeUnits(10), c2 = a.takeUnits(3);
  uint32_t used2 = a.takeUnits(1);
  a.base[used] = a.base[used2] = 7;
  for (uint32_t x : b) a.releaseUnits(x, 64);
  a.releaseUnits(c1, 10);
  a.releaseUnits(c2, 3);
  a.mergeFreeBlocks();
  EXPECT_EQ(list(37), std::vector<uint32_t>{b[0]});
  EXPECT_EQ(list(21), std::vector<uint32_t>{b[0] + 128 * kU});
  EXPECT_EQ(list(7), std::vector<uint32_t>{c1});
  EXPECT_EQ(list(0), std::vector<uint32_t>{c1 + 12 * kU});
  EXPECT_EQ(nonEmptyLists(), 4);
}

TEST_F(UnitAllocatorTest, MergeStopsAtUsedBlocksTheGapAndTheHeapEnd) {
  uint32_t used = a.takeUnits(2);
  uint32_t freeLow = a.takeUnits(4);  // followed by the never-used gap
  uint32_t top = a.takeContextUnit();  // ends exactly at the heap end
  a.releaseUnits(freeLow, 4);
  a.releaseUnits(top, 1);
  a.base[used] = 0xFF;  // a used block is never stamped: its states begin
  a.base[used + 1] = 3;  // with a symbol and a small count
  a.mergeFreeBlocks();
  EXPECT_EQ(list(3), std::vector<uint32_t>{freeLow});
  EXPECT_EQ(list(0), std::vector<uint32_t>{top});
  EXPECT_EQ(a.base[a.lowUnit], 0);
}

TEST_F(UnitAllocatorTest, FirstSlowAllocationMergesThenEvery255th) {
  uint32_t b1 = a.takeUnits(2), b2 = a.takeUnits(2);
  a.releaseUnits(b1, 2);
  a.releaseUnits(b2, 2);
  closeGap();
  // Merge at once: the two 2-unit blocks make the 4 units asked for.
  EXPECT_EQ(a.takeUnits(4), b1);
  EXPECT_EQ(a.glueCountdown, 255);
  // No free block and no gap: served by the text area, counting down.
  uint32_t limit = a.textLimit;
  EXPECT_EQ(a.takeUnits(1), limit - kU);
  EXPECT_EQ(a.glueCountdown, 254);
  EXPECT_EQ(a.textLimit, limit - kU);
  EXPECT_EQ(a.unitsBase, a.textLimit);
}

TEST_F(UnitAllocatorTest, TextAreaServesUnitsOnlyWhileTextFitsBelow) {
  closeGap();
  a.glueCountdown = 1;
  a.textPos = a.textLimit - 24;
  EXPECT_EQ(a.takeUnits(1), a.textPos + 12);  // 12 < 24 bytes
  a.glueCountdown = 1;
  EXPECT_EQ(a.takeUnits(1), 0u);  // 12 is not below 12
  EXPECT_EQ(a.glueCountdown, 0);
  EXPECT_EQ(a.takeContextUnit(), 0u);
}

TEST_F(UnitAllocatorTest, GrowCopiesWhenTheClassChanges) {
  uint32_t b = a.takeUnits(4);
  for (uint32_t i = 0; i < 4 * kU; i++) a.base[b + i] = uint8_t(i + 1);
  uint32_t g = a.growUnits(b, 4);  // 5 units: class 4 (6 units)
  ASSERT_NE(g, b);
  for (uint32_t i = 0; i < 4 * kU; i++) ASSERT_EQ(a.base[g + i], uint8_t(i + 1));
  EXPECT_EQ(list(3), std::vector<uint32_t>{b});
  EXPECT_EQ(a.growUnits(g, 5), g);  // 6 units: still class 4
}

TEST_F(UnitAllocatorTest, ReduceTakesAFreeBlockOrSplitsInPlace) {
  uint32_t big = a.takeUnits(8);
  for (uint32_t i = 0; i < 8 * kU; i++) a.base[big + i] = uint8_t(i + 1);
  // No 2-unit block free: split in place, 6 units freed behind it.
  EXPECT_EQ(a.reduceUnits(big, 8, 2), big);
  EXPECT_EQ(list(4), std::vector<uint32_t>{big + 2 * kU});
  // With one free, the contents move there and the old block is freed.
  uint32_t spare = a.takeUnits(2);
  uint32_t other = a.takeUnits(4);
  for (uint32_t i = 0; i < 4 * kU; i++) a.base[other + i] = uint8_t(100 + i);
  a.releaseUnits(spare, 2);
  EXPECT_EQ(a.reduceUnits(other, 4, 2), spare);
  for (uint32_t i = 0; i < 2 * kU; i++) ASSERT_EQ(a.base[spare + i], uint8_t(100 + i));
  EXPECT_EQ(list(3), std::vector<uint32_t>{other});
  uint32_t six = a.takeUnits(6);
  EXPECT_EQ(a.reduceUnits(six, 6, 5), six) << "5 and 6 units are one class";
}

TEST(UnitAllocator, SameSizeKeepsTheHeapLargerSizesReplaceIt) {
  UnitAllocator a;
  EXPECT_EQ(a.allocSize(), 0u);
  ASSERT_TRUE(a.reserveHeap(2));
  uint8_t* first = a.base;
  a.takeUnits(7);
  ASSERT_TRUE(a.reserveHeap(2));
  EXPECT_EQ(a.base, first);
  EXPECT_NE(a.lowUnit, a.unitsBase) << "a kept heap is not laid out again";
  ASSERT_TRUE(a.reserveHeap(3));
  EXPECT_EQ(a.heapSize, 3u << 20);
  EXPECT_EQ(a.allocSize(), (3u << 20) / 12 * 12 + 12);
  // A smaller heap after it is laid out afresh in the same block, with the
  // spare bytes past its end cleared, as in a new one.
  uint8_t* large = a.base;
  uint32_t largeUnits = a.lowUnit;
  a.takeUnits(7);
  ASSERT_TRUE(a.reserveHeap(1));
  EXPECT_EQ(a.base, large);
  EXPECT_EQ(a.heapSize, 1u << 20);
  EXPECT_EQ(a.allocSize(), (1u << 20) / 12 * 12 + 12);
  EXPECT_EQ(a.lowUnit, a.unitsBase);
  EXPECT_NE(a.lowUnit, largeUnits);
  for (uint32_t i = a.heapSize; i < a.allocSize(); i++) EXPECT_EQ(a.base[i], 0) << i;
  EXPECT_FALSE(a.reserveHeap(0));
  EXPECT_FALSE(a.reserveHeap(257));
  a.releaseHeap();
  EXPECT_EQ(a.heapSize, 0u);
  EXPECT_EQ(a.base, nullptr);
}

}  // namespace
