/*
 * Checks the allocation layer, from the growing array and the name list down to raw heap blocks
 * and the global operator new. The array tests pin exact capacities, so a change in the growth
 * rule fails here even when the contents stay right. The name list is read through a cursor that
 * moves on with each successful read and goes back on rewind or clear. Tests that expect memory to
 * run out use a fixture with scripted services, because the failure shows as a reported text plus
 * an exit code, not as an exception.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/memory.h"
#include "platform/strings.h"
#include "platform_fixture.h"

namespace {

// A full block of capacity c grows to c + c / 4 + 32 with integer division: 0 gives 32, then 32 +
// 8 + 32 = 72, 72 + 18 + 32 = 122, 122 + 30 + 32 = 184 and 184 + 46 + 32 = 262, which holds all
// 200 items.
TEST(DynArray, OneAtATimeGrowthFollowsTheQuarterPlus32Rule) {
  DynArray<uint8_t> a;
  std::vector<int32_t> capacities;
  for (int i = 0; i < 200; ++i) {
    int32_t before = a.capacity;
    a.append(uint8_t(i));
    if (a.capacity != before) capacities.push_back(a.capacity);
  }
  EXPECT_EQ(capacities, (std::vector<int32_t>{32, 72, 122, 184, 262}));
  for (int i = 0; i < 200; ++i) ASSERT_EQ(a[i], uint8_t(i));
}

TEST(DynArray, HundredBytesNeedThreeBlocks) {
  DynArray<uint8_t> a;
  int changes = 0;
  for (int i = 0; i < 100; ++i) {
    int32_t before = a.capacity;
    a.append(1);
    changes += a.capacity != before;
  }
  EXPECT_EQ(changes, 3);
  EXPECT_EQ(a.capacity, 122);
}

TEST(DynArray, ResizeRules) {
  DynArray<int32_t> a;
  a.resize(10);
  EXPECT_EQ(a.size, 10);
  EXPECT_EQ(a.capacity, 32);  // grown by the rule, not to the exact size
  int32_t* block = a.items;
  // Shrinking lowers only the size. The unchanged pointer shows that the block was neither
  // replaced nor trimmed.
  a.resize(3);
  EXPECT_EQ(a.size, 3);
  EXPECT_EQ(a.capacity, 32);
  EXPECT_EQ(a.items, block);
  // Exactly the capacity still fits, so this is the largest size that must not grow.
  a.resize(32);
  EXPECT_EQ(a.capacity, 32);
  // The rule would give only 32 + 8 + 32 = 72 here, less than the 500 asked for.
  a.resize(500);  // beyond capacity + capacity / 4 + 32: exactly the size
  EXPECT_EQ(a.capacity, 500);
  // The block is full at 500, so a single further item brings the growth rule back.
  a.addItems(1);
  EXPECT_EQ(a.capacity, 500 + 125 + 32);
}

TEST(DynArray, ExactConstructionAssignAndClear) {
  // A size given at construction is taken exactly, without the minimum of 32 that growth gives.
  DynArray<char16_t> a(5);
  EXPECT_EQ(a.size, 5);
  EXPECT_EQ(a.capacity, 5);
  for (int i = 0; i < 5; ++i) a[i] = char16_t('a' + i);
  DynArray<char16_t> b;
  // The item already in b shows that assign replaces the contents: the size becomes 5, not 6.
  b.append(u'z');
  b.assign(a);
  ASSERT_EQ(b.size, 5);
  EXPECT_EQ(b[4], u'e');
  b.clear();
  EXPECT_EQ(b.items, nullptr);
  EXPECT_EQ(b.size, 0);
  EXPECT_EQ(b.capacity, 0);
  DynArray<uint8_t> none(0);
  EXPECT_EQ(none.items, nullptr);
}

TEST(DynArray, AppendOfAnItemInsideTheArrayWhileItGrows) {
  DynArray<int64_t> a;
  // 32 items fill the first block exactly, so the next append has to grow.
  for (int i = 0; i < 32; ++i) a.append(i * 7);
  // The argument refers into the old block; if that block were released before the item was read,
  // the value would come from freed memory.
  a.append(a[31]);  // the block moves while the item is copied
  EXPECT_EQ(a[32], 31 * 7);
}

TEST(DynArray, MoveLeavesTheSourceEmpty) {
  DynArray<uint8_t> a;
  a.append(9);
  // The source has to give up its pointer, or two arrays would own one block.
  DynArray<uint8_t> b(std::move(a));
  EXPECT_EQ(a.items, nullptr);
  EXPECT_EQ(a.size, 0);
  ASSERT_EQ(b.size, 1);
  EXPECT_EQ(b[0], 9);
}

class DynArrayLimits : public PlatformTest {};

TEST_F(DynArrayLimits, SizesBeyondTheRangeAreOutOfMemory) {
  DynArray<uint8_t> a;
  a.append(1);
  // The array already holds one item, so the new size would be INT32_MAX + 1, which does not fit
  // in int32_t. It must be caught before it wraps to a negative size.
  int32_t code = QUILLO_EXIT_CODE_OF(a.addItems(INT32_MAX));
  EXPECT_EQ(code, NoMemory);
  EXPECT_EQ(ui.errors(), std::vector<std::string>{ansi("没有足够的内存")});
}

TEST(NameList, TwinsFollowTheirNames) {
  NameList list;
  // The results step by two, the length of a one-letter name with its terminator, whether or not a
  // twin is stored.
  EXPECT_EQ(list.addName("a", u"A"), 0);
  EXPECT_EQ(list.addName("b"), 2);
  EXPECT_EQ(list.addName("c", u"C"), 4);
  EXPECT_EQ(list.addName("d", u""), 6);  // an empty twin is none
  EXPECT_EQ(list.count, 4);
  // The second pass shows that rewind sets back the position among the twins as well as among the
  // names.
  for (int pass = 0; pass < 2; ++pass) {
    list.rewind();
    const char* name;
    const char16_t* twin;
    ASSERT_TRUE(list.getNext(&name, &twin));
    EXPECT_STREQ(name, "a");
    ASSERT_NE(twin, nullptr);
    EXPECT_EQ(std::u16string(twin), u"A");
    ASSERT_TRUE(list.getNext(&name, &twin));
    EXPECT_STREQ(name, "b");
    EXPECT_EQ(twin, nullptr);
    // If the twin stayed unread here, the next call would pair "d" with "C".
    ASSERT_TRUE(list.getNext(&name, nullptr));  // the twin is skipped even when not asked for
    EXPECT_STREQ(name, "c");
    ASSERT_TRUE(list.getNext(&name, &twin));
    EXPECT_STREQ(name, "d");
    EXPECT_EQ(twin, nullptr);
    EXPECT_FALSE(list.getNext(&name, &twin));
  }
}

TEST(NameList, CopiesAreBoundedAndClearEmpties) {
  NameList list;
  list.addName("abcdef", u"ABCDEF");
  list.addName("x");
  char name[4];
  char16_t twin[4];
  // The limit of 4 counts characters with the terminator and holds for both buffers, so three
  // characters of each form remain.
  ASSERT_TRUE(list.getNextCopy(name, twin, 4));
  EXPECT_STREQ(name, "abc");
  EXPECT_EQ(std::u16string(twin), u"ABC");
  // A shortened copy still moves past the whole stored name, so "x" follows and not "def". The
  // missing twin clears the buffer that held "ABC".
  ASSERT_TRUE(list.getNextCopy(name, twin, 4));
  EXPECT_STREQ(name, "x");
  EXPECT_EQ(std::u16string(twin), u"");
  EXPECT_FALSE(list.getNextCopy(name, nullptr, 4));

  list.clear();
  EXPECT_EQ(list.count, 0);
  const char* n;
  EXPECT_FALSE(list.getNext(&n, nullptr));
  list.addName("again");
  ASSERT_TRUE(list.getNext(&n, nullptr));
  EXPECT_STREQ(n, "again");
}

TEST(Heap, ReallocateKeepsContentsAndNullIsAllocate) {
  void* p = reallocate(nullptr, 8);
  ASSERT_NE(p, nullptr);
  copyBytes(p, "1234567", 8);
  p = reallocate(p, 4096);
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(static_cast<char*>(p), "1234567");
  release(p);
  release(nullptr);
}

#if defined(__linux__)
// The flags of the mapping holding `address`, from the process's own map.
std::string mappingFlags(const void* address) {
  std::ifstream maps("/proc/self/smaps");
  // The flags stand some lines below the address range they belong to, so `inside` remembers
  // whether the last range read holds the address.
  uintptr_t a = reinterpret_cast<uintptr_t>(address);
  bool inside = false;
  for (std::string line; std::getline(maps, line);) {
    unsigned long from = 0, to = 0;
    char dash = 0;
    std::istringstream range(line);
    // A range line has a space before its first colon, while a line such as "Size: 4 kB" has the
    // colon first. The test keeps such lines from being read as hexadecimal ranges.
    if (line.find(':') > line.find(' ') && range >> std::hex >> from >> dash >> to && dash == '-') {
      inside = a >= from && a < to;
    } else if (inside && line.rfind("VmFlags:", 0) == 0) {
      // The added space lets a search for " hg " find the flag even at the end of the line.
      return line + " ";
    }
  }
  return "";
}
#endif

TEST(Heap, LargePageAdviceKeepsTheContentsAndCoversTheAlignedMiddle) {
  const size_t size = size_t(8) << 20;
  auto* block = static_cast<uint8_t*>(allocate(size));
  ASSERT_NE(block, nullptr);
  // One byte in each 4 KiB page carries the page number modulo 256, enough to notice a page that
  // was dropped or cleared.
  for (size_t i = 0; i < size; i += 4096) block[i] = uint8_t(i >> 12);
  adviseLargePages(block, size);
  adviseLargePages(block, 4096);  // smaller than a large page: nothing to do
  adviseLargePages(nullptr, 0);
  for (size_t i = 0; i < size; i += 4096) ASSERT_EQ(block[i], uint8_t(i >> 12)) << i;
#if defined(__linux__)
  // Without this file the kernel has no transparent large pages, and the flags would say nothing.
  if (std::ifstream("/sys/kernel/mm/transparent_hugepage/enabled")) {
    constexpr uintptr_t kLarge = uintptr_t(2) << 20;
    // Rounds up to the next 2 MiB boundary: 0x1234000 becomes 0x1400000. Less than 2 MiB is
    // skipped, so the result lies inside the 8 MiB block.
    uintptr_t middle = (reinterpret_cast<uintptr_t>(block) + kLarge - 1) & ~(kLarge - 1);
    EXPECT_NE(mappingFlags(reinterpret_cast<void*>(middle)).find(" hg "), std::string::npos);
    // The part of a large page before the middle keeps the default.
    if (middle != reinterpret_cast<uintptr_t>(block)) {
      EXPECT_EQ(mappingFlags(block).find(" hg "), std::string::npos);
    }
  }
#endif
  release(block);
}

// Keeps the number of living objects in a counter owned by the test, which must outlive them.
struct Counted {
  explicit Counted(int* counter) : counter_(counter) { ++*counter_; }
  ~Counted() { --*counter_; }
  int* counter_;
};

TEST(Heap, ObjectsMadeAndDestroyedOnTheHeap) {
  int alive = 0;
  auto c = std::make_unique<Counted>(&alive);
  EXPECT_EQ(alive, 1);
  c.reset();
  EXPECT_EQ(alive, 0);
}

// A held block goes back to the heap when its holder goes or takes another.
TEST(Heap, HeapBlockGivesItsBlockBack) {
  HeapBlock<char> held(static_cast<char*>(allocateOrExit(16)));
  held.reset(static_cast<char*>(allocateOrExit(32)));
  HeapBlock<char> moved = std::move(held);
  EXPECT_EQ(held, nullptr);
  ASSERT_NE(moved, nullptr);
  // Index 31 exists only in the 32-byte block, the one taken by the reset.
  moved.get()[31] = 1;
}

TEST_F(DynArrayLimits, RefusedPlainNewIsOutOfMemoryAndNothrowNewGivesNull) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer brings its own allocation functions";
#endif
  // More than any heap can give, on 32 and 64 bits alike.
  // volatile: the compiler must not see the size and refuse the call itself.
  volatile size_t hugeSize = SIZE_MAX - 4096;
  size_t huge = hugeSize;
  void* none = ::operator new(huge, std::nothrow);
  EXPECT_EQ(none, nullptr);
  void* got = nullptr;
  // The plain form reports and exits instead of throwing, so the assignment never happens and
  // `got` stays null.
  int32_t code = QUILLO_EXIT_CODE_OF(got = ::operator new(huge));
  EXPECT_EQ(got, nullptr);
  EXPECT_EQ(code, NoMemory);
  EXPECT_EQ(ui.errors(), std::vector<std::string>{ansi("没有足够的内存")});
}

}  // namespace
