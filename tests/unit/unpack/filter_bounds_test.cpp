// Bounds on the filters' work and memory and on the output of an entry:
// hostile filter programs spend only the step credit their blocks earn,
// waiting records are placed without rescanning the list, parsed programs
// hold a bounded amount of code and commands, and no stream writes past the declared size.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "crypto/crc32.h"
#include "support/archive_fixtures.h"
#include "support/hostile_filters.h"
#include "support/lz_stream_builder.h"
#include "support/memory_unpack_io.h"
#include "unpack/filter_stack.h"
#include "unpack/lz_decoder.h"
#include "unpack/vm_memory.h"
#include "vm_program_writer.h"

namespace {

using namespace vmw;

Bytes endlessProgram() {
  Writer w;
  int top = w.label();
  w.bind(top);
  w.op(kOpInc, R(0));
  w.op(kOpJmp, L(top));
  return w.code();
}

// Adds `delta` to every byte of the block, in place.
Bytes addProgram(uint32_t delta) {
  Writer w;
  int loop = w.label(), done = w.label();
  w.op(kOpMov, R(0), I(0));
  w.bind(loop);
  w.op(kOpCmp, R(0), R(4));
  w.op(kOpJae, L(done));
  w.opb(kOpAdd, M(0), I(delta));
  w.op(kOpInc, R(0));
  w.op(kOpJmp, L(loop));
  w.bind(done);
  return w.code();
}

// Record of filter `number` (a new one when code is given) over
// [writePos + start, + length).
Bytes record(uint32_t number, uint32_t start, uint32_t length, const Bytes& code = {}) {
  RecordWriter w;
  w.number(number);
  w.number(start);
  w.number(length);
  if (!code.empty()) {
    w.number(uint32_t(code.size()));
    w.bytes(code);
  }
  return w.finish();
}

class FilterBounds : public ::testing::Test {
 protected:
  FilterBounds() : window(1u << 22, 0) {
    win.data = window.data();
    win.io = &io;
    win.expectedSize = 1ull << 40;
  }
  bool add(const Bytes& r) { return stack.addFilter(0xA0, r.data(), uint32_t(r.size()), win); }
  // Writes `text` at writePos and flushes.
  void write(const std::string& text) {
    std::memcpy(window.data() + win.writePos, text.data(), text.size());
    win.writePos += uint32_t(text.size());
    stack.flushWindow(win);
  }

  Bytes window;
  MemoryUnpackIo io;
  LzWindow win;
  FilterStack stack;
};

TEST_F(FilterBounds, EndlessProgramsSpendOnlyTheCreditTheirBlocksEarn) {
  const uint64_t perBlock = FilterStack::kStepsPerRun + FilterStack::kStepsPerByte;
  for (uint32_t n = 1; n <= 4; n++) {
    ASSERT_TRUE(add(record(n, 0, 1, endlessProgram())));
    write("x");
    // The first run may spend the starting credit, each later one only what
    // its own block earned: never the machine's whole budget per run.
    uint64_t allowed = perBlock + (n == 1 ? FilterStack::kInitialSteps : 0);
    EXPECT_LE(stack.vm.lastSteps, allowed) << n;
    EXPECT_GE(stack.vm.lastSteps + 8, allowed) << n;  // it ran as far as it could
    EXPECT_LT(stack.stepCredit(), 8u) << n;
  }
  // The block passed through each time: a program cut short is disabled.
  EXPECT_EQ(io.output, toBytes("xxxx"));
  // Programs that finish leave the rest of their credit for later runs.
  const uint64_t before = stack.stepCredit();
  ASSERT_TRUE(add(record(5, 0, 1000, addProgram(1))));
  write(std::string(1000, 'a'));
  EXPECT_GT(stack.vm.lastSteps, 3000u);
  EXPECT_EQ(stack.stepCredit(),
            before + FilterStack::kStepsPerRun + 1000 * FilterStack::kStepsPerByte - stack.vm.lastSteps);
  EXPECT_EQ(std::string(io.output.begin() + 4, io.output.end()), std::string(1000, 'b'));
}

// A stack that starts on an unrelated stream gets a new stack's credit
// again (clearing the filters does not give it), or a smaller allowance.
TEST_F(FilterBounds, ResettingTheCreditDividesEveryAllowance) {
  ASSERT_TRUE(add(record(1, 0, 1, endlessProgram())));
  write("x");
  stack.clearFilters();
  EXPECT_LT(stack.stepCredit(), 8u);
  stack.resetStepCredit();
  EXPECT_EQ(stack.stepCredit(), FilterStack::kInitialSteps);
  stack.resetStepCredit(16);
  EXPECT_EQ(stack.stepCredit(), FilterStack::kInitialSteps / 16);
  ASSERT_TRUE(add(record(1, 0, 1, endlessProgram())));
  write("y");
  const uint64_t allowed =
      FilterStack::kInitialSteps / 16 + (FilterStack::kStepsPerRun + FilterStack::kStepsPerByte) / 16;
  EXPECT_LE(stack.vm.lastSteps, allowed);
  EXPECT_GE(stack.vm.lastSteps + 8, allowed);
  EXPECT_EQ(io.output, toBytes("xy"));
}

// 1,025 definitions that loop for ever, each over one byte, used to take
// 1,025 full budgets of the machine (minutes); now their blocks' credit.
TEST(FilterBoundsStream, ManyEndlessDefinitionsDecodeAtOnce) {
  MemoryUnpackIo io(hostile::endlessLoops(1025));
  LzDecoder d(io);
  d.initWindow();
  d.expectedSize = 1025;
  d.decode(29, false);
  EXPECT_EQ(io.output, Bytes(1025, 'a'));
}

// Placing a record moves only the entries behind the first hole, but still
// packs them so that a record for a waiting block chains onto it.
TEST_F(FilterBounds, PlacementAfterHolesKeepsOrderAndChains) {
  ASSERT_TRUE(add(record(1, 0, 2, addProgram(1))));
  ASSERT_TRUE(add(record(2, 6, 3, addProgram(10))));
  write("ab---");  // runs filter 1; filter 2 waits for its block
  EXPECT_EQ(stack.pendingCount(), 1u);
  // Filter 1 again, for filter 2's block and with its result length: a chain.
  win.writePos = 5;
  ASSERT_TRUE(add(record(1, 1, 3)));
  EXPECT_EQ(stack.pendingCount(), 2u);
  write("!xyz.");
  EXPECT_EQ(stack.pendingCount(), 0u);
  EXPECT_EQ(io.output, toBytes("bc---!\x83\x84\x85."));
}

// Records that all wait: up to the limit they are placed (in linear time)
// and the entry decodes; one more is damage, and decoding stops there
// instead of holding 100,000 of them.
TEST(FilterBoundsStream, WaitingRecordsAreBoundedInNumber) {
  struct Case {
    uint32_t records;
    Bytes output;
  };
  const Case cases[] = {
      {FilterStack::kMaxPending, toBytes("a")},
      {FilterStack::kMaxPending + 1, {}},
      {100000, {}},
  };
  for (const Case& c : cases) {
    MemoryUnpackIo io(hostile::waitingRecords(c.records));
    LzDecoder d(io);
    d.initWindow();
    d.expectedSize = 1;
    d.decode(29, false);
    EXPECT_EQ(io.output, c.output) << c.records;
  }
}

// Record of filter `number` over [writePos, + 1) carrying `size` bytes of
// user global data.
Bytes recordWithGlobals(uint32_t number, uint32_t size, const Bytes& code = {}) {
  RecordWriter w;
  w.number(number);
  w.number(0);
  w.number(1);
  if (!code.empty()) {
    w.number(uint32_t(code.size()));
    w.bytes(code);
  }
  w.number(size);
  w.bytes(Bytes(size, 0x5A));
  return w.finish();
}

// Waiting filters keep their records' user data, up to a total: beyond it a
// record fails; running the filters gives the room back, and a run still
// sees the data its record brought.
TEST_F(FilterBounds, UserDataOfWaitingFiltersIsBoundedInTotal) {
  const uint32_t size = vm::kMaxUserGlobals;
  const uint32_t fit = FilterStack::kMaxPendingGlobals / size;
  const Bytes first = recordWithGlobals(1, size, {0x00});
  ASSERT_TRUE(stack.addFilter(0xA8, first.data(), uint32_t(first.size()), win));
  for (uint32_t i = 1; i < fit; i++) {
    Bytes r = recordWithGlobals(1, size);
    ASSERT_TRUE(stack.addFilter(0xA8, r.data(), uint32_t(r.size()), win)) << i;
  }
  EXPECT_EQ(stack.pendingGlobalBytes(), fit * size);
  Bytes more = recordWithGlobals(1, size);
  EXPECT_FALSE(stack.addFilter(0xA8, more.data(), uint32_t(more.size()), win));
  EXPECT_EQ(stack.pendingCount(), fit);
  write("x");  // every filter runs over the same byte (the first one's block)
  EXPECT_EQ(stack.pendingGlobalBytes(), 0u);
  EXPECT_EQ(stack.pendingCount(), 0u);
  EXPECT_TRUE(stack.addFilter(0xA8, more.data(), uint32_t(more.size()), win));

  // A program that copies its first user global byte into the block.
  Writer w;
  w.opb(kOpMov, M(0), A(0x3C040));
  Bytes r = recordWithGlobals(2, 3, w.code());
  ASSERT_TRUE(stack.addFilter(0xA8, r.data(), uint32_t(r.size()), win));
  io.output.clear();
  write("y");
  EXPECT_EQ(io.output, toBytes("Z"));
}

// Live definitions are bounded twice: by their code and by the commands it
// parses into. Code that is mostly static data meets the first, code of
// dense commands the second (over 20 MiB of commands before that limit).
TEST_F(FilterBounds, LiveDefinitionsHoldABoundedAmountOfCodeAndCommands) {
  struct Case {
    const char* what;
    Bytes code;
    bool commandsBind;
  };
  Writer ret;
  ret.op(kOpRet);
  const Case cases[] = {
      {"static data", ret.code(Bytes(29990, 0x5A)), false},
      {"dense commands", Bytes(30000, 0), true},  // checksum 0 over zeros
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(add(record(0, 0, 1, c.code)));  // number 0 clears first
    const uint32_t perProgram = stack.liveCommands();
    uint32_t n = 2;
    while (add(record(n, 0, 1, c.code))) n++;
    EXPECT_LE(stack.codeBytes(), FilterStack::kMaxTotalCode);
    EXPECT_LE(stack.liveCommands(), FilterStack::kMaxTotalCommands);
    if (c.commandsBind) {
      EXPECT_GT(stack.liveCommands() + perProgram, FilterStack::kMaxTotalCommands);
      EXPECT_LE(stack.codeBytes() + c.code.size(), FilterStack::kMaxTotalCode);
    } else {
      EXPECT_EQ(n - 1, FilterStack::kMaxTotalCode / c.code.size());  // definitions accepted
    }
    // The refused definition stays without commands; small programs still
    // fit in what is left, and a new set after a clear.
    const uint32_t live = stack.liveCommands();
    ASSERT_TRUE(add(record(n + 1, 0, 1, {0x00})));
    EXPECT_LE(stack.liveCommands(), live + 2);
    ASSERT_TRUE(add(record(0, 0, 1, c.code)));
    EXPECT_EQ(stack.definitionCount(), 1u);
    EXPECT_EQ(stack.codeBytes(), c.code.size());
    EXPECT_EQ(stack.liveCommands(), perProgram);
  }
}

// A filter that makes 0x3FFF0 bytes of every byte: the output stops at the
// declared size, the excess is counted (the caller's sign of damage), and
// decoding stops instead of running the filter over every later block.
TEST(FilterBoundsStream, OutputStopsAtTheDeclaredSize) {
  const uint64_t kResult = 0x3FFF0;
  struct Case {
    uint32_t blocks;
    uint64_t declared;
    uint64_t written;
    bool overran;
  };
  const Case cases[] = {
      {1000, 1000, 1000, true},
      {3, 2 * kResult + 5, 2 * kResult + 5, true},
      {3, 3 * kResult, 3 * kResult, false},
      // A flush that starts at the declared size is excess too, not dropped uncounted.
      {3, kResult, kResult, true},
      {3, 0, 0, true},
      {3, 0x7FFFFFFF00000000ull, 3 * kResult, false},  // the size was not recorded
  };
  for (const Case& c : cases) {
    MemoryUnpackIo io(hostile::expandingBlocks(c.blocks));
    LzDecoder d(io);
    d.initWindow();
    d.expectedSize = c.declared;
    d.decode(29, false);
    EXPECT_EQ(io.output.size(), c.written) << c.blocks << " " << c.declared;
    EXPECT_EQ(d.producedSize() > c.declared, c.overran) << c.blocks << " " << c.declared;
    // At most one filter result past the declared size was made.
    EXPECT_LE(d.producedSize(), c.declared + kResult) << c.blocks << " " << c.declared;
  }
}

// Writes the hostile archives for the measurements of scripts/filter-bounds.sh
// into $QUILLO_HOSTILE_DIR (run with --gtest_also_run_disabled_tests).
TEST(FilterBoundsStream, DISABLED_WriteHostileArchives) {
  const char* dir = std::getenv("QUILLO_HOSTILE_DIR");
  ASSERT_NE(dir, nullptr);
  std::string d = dir;
  auto put = [&](const std::string& name, const Bytes& stream, uint64_t size) {
    writeBytes(d + "/" + name, hostile::archiveOf(stream, size, 0));
  };
  put("endless-1025.jox", hostile::endlessLoops(1025), 1025);
  for (uint32_t n : {25000u, 50000u, 100000u, 200000u})
    put("waiting-" + std::to_string(n) + ".jox", hostile::waitingRecords(n), 1);
  put("code-1025x32k.jox", hostile::largePrograms(1025, 32000), 1025);
  put("expanding-1000.jox", hostile::expandingBlocks(100000), 1000);
  put("ppm-restarts-1x2.jox", hostile::ppmRestarts(20000, 1, 2), 0);
  put("ppm-restarts-255x256.jox", hostile::ppmRestarts(20000, 255, 256), 0);
  put("window-block.jox", hostile::blockLongerThanTheWindow(400000), 400000 * 258 + 1);
}

}  // namespace
