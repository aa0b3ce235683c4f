// Our own filter programs run natively: the exact code the encoder emits is
// recognised, and a native run leaves the machine exactly as interpreting
// the program does (memory including working words and spare bytes, result,
// kept globals, a definition disabled by the step budget), for whatever
// registers, lengths and globals an archive may give the program.
#include "unpack/own_filters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "crypto/crc32.h"
#include "pack/filter_programs.h"
#include "pack/filter_select.h"
#include "pack/stream_encoder.h"
#include "support/corpus.h"
#include "support/memory_unpack_io.h"
#include "unpack/filter_vm.h"
#include "unpack/lz_decoder.h"
#include "unpack/std_filters.h"
#include "unpack/vm_memory.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t kImageSize = vm::kMemorySize + vm::kMemorySpare;
constexpr FilterProgram kPrograms[] = {FilterProgram::X86, FilterProgram::Delta, FilterProgram::Rgb,
                                       FilterProgram::Audio};

OwnFilterKind kindOf(FilterProgram p) {
  switch (p) {
    case FilterProgram::X86: return OwnFilterKind::X86;
    case FilterProgram::Delta: return OwnFilterKind::Delta;
    case FilterProgram::Rgb: return OwnFilterKind::Rgb;
    default: return OwnFilterKind::Audio;
  }
}

const char* nameOf(FilterProgram p) {
  static const char* const kNames[] = {"x86", "delta", "rgb", "audio"};
  return kNames[uint32_t(p)];
}

// One run as the filter stack sets it up: registers R0..R6 (R6 the block's
// offset in the entry), the fixed globals with their block length word, data
// after them, and the whole memory image before the run.
struct RunSetup {
  FilterProgram program = FilterProgram::X86;
  uint32_t regs[7] = {};
  uint32_t blockLength = 0;
  uint32_t runCount = 0;
  Bytes userGlobals;
  Bytes image = Bytes(kImageSize);

  Bytes globals() const {
    Bytes g(vm::kFixedGlobals);
    for (uint32_t i = 0; i < 7; i++) vm::store32(g.data() + 4 * i, regs[i]);
    vm::store32(g.data() + vm::kGlobalBlockLength, blockLength);
    vm::store32(g.data() + vm::kGlobalProducedLow, regs[6]);
    vm::store32(g.data() + vm::kGlobalRunCount, runCount);
    g.insert(g.end(), userGlobals.begin(), userGlobals.end());
    return g;
  }
  // The image as the run sees it: execute copies the globals in.
  void placeGlobals() {
    Bytes g = globals();
    std::memcpy(image.data() + vm::kGlobalAddress, g.data(), g.size());
  }
  std::string describe() const {
    char buf[200];
    std::snprintf(buf, sizeof buf, "%s R0=%#x R1=%#x R4=%#x R6=%#x length=%#x user=%u", nameOf(program),
                  regs[0], regs[1], regs[4], regs[6], blockLength, unsigned(userGlobals.size()));
    return buf;
  }
};

struct Outcome {
  Bytes memory;
  uint32_t outputPos = 0;
  uint32_t outputSize = 0;
  Bytes globals;
  bool disabled = false;
};

// Two runs of one definition (the second sees what the first left), either
// natively where the routine takes the run or always interpreted.
Outcome runTwice(const RunSetup& s, bool native) {
  FilterVm machine;
  machine.ensureMemory();
  std::memcpy(machine.memory(), s.image.data(), kImageSize);
  const Bytes& code = filterProgramCode(s.program);
  VmProgram def;
  machine.prepare(code.data(), uint32_t(code.size()), def);
  if (!native) def.commands[0].ownKind = 0;
  Bytes g = s.globals();
  Outcome o;
  for (int run = 0; run < 2; run++) {
    VmProgram p;
    p.sharedCommands = &def.commands;
    p.commandCount = def.commandCount;
    std::memcpy(p.initRegs, s.regs, sizeof(p.initRegs));
    p.globals.assign(g.data(), uint32_t(g.size()));
    machine.execute(p);
    o.outputPos = uint32_t(p.outputData - machine.memory());
    o.outputSize = p.outputSize;
    o.globals.assign(p.globals.data(), p.globals.data() + p.globals.size());
  }
  o.memory.assign(machine.memory(), machine.memory() + kImageSize);
  o.disabled = def.commands[0].opcode == kOpRet;
  return o;
}

// Whether the native routine takes the run (on a copy of the image); one
// that declines must not have touched the memory.
bool nativeTakes(const RunSetup& s) {
  Bytes m = s.image;
  uint32_t regs[8];
  std::memcpy(regs, s.regs, sizeof(s.regs));
  regs[7] = vm::kMemorySize;
  bool taken = runOwnFilter(kindOf(s.program), m.data(), regs);
  EXPECT_TRUE(taken || m == s.image) << s.describe() << ": declined after writing";
  return taken;
}

// Runs both ways and compares everything; returns whether the native
// routine took the run. A declined run is interpreted both ways, the same
// code path twice, so by default it is not repeated.
bool expectSameAsMachine(RunSetup s, bool alsoDeclined = true) {
  s.placeGlobals();
  bool taken = nativeTakes(s);
  if (!taken && !alsoDeclined) return false;
  Outcome vmRun = runTwice(s, false);
  Outcome nativeRun = runTwice(s, true);
  EXPECT_EQ(nativeRun.outputPos, vmRun.outputPos) << s.describe();
  EXPECT_EQ(nativeRun.outputSize, vmRun.outputSize) << s.describe();
  EXPECT_EQ(nativeRun.globals, vmRun.globals) << s.describe();
  EXPECT_EQ(nativeRun.disabled, vmRun.disabled) << s.describe();
  if (nativeRun.memory != vmRun.memory) {
    uint32_t at = 0;
    while (nativeRun.memory[at] == vmRun.memory[at]) at++;
    ADD_FAILURE() << s.describe() << ": memory differs first at " << at << " (native " << int(nativeRun.memory[at])
                  << ", machine " << int(vmRun.memory[at]) << ")";
  }
  return taken;
}

struct Rng {
  std::mt19937 engine;
  explicit Rng(uint32_t seed) : engine(seed) {}
  uint32_t operator()() { return uint32_t(engine()); }
};

// Memory of random bytes; for x86, dense with call and jump markers
// followed by addresses near the translated range's edges.
void fillImage(RunSetup& s, Rng& rng) {
  for (uint8_t& b : s.image) b = uint8_t(rng());
  if (s.program != FilterProgram::X86) return;
  static const uint32_t kAddresses[] = {0, 1, 0x00FFFFFF, 0x01000000, 0xFF000000, 0xFEFFFFFF, 0xFFFFFFFF};
  for (uint32_t pos = 0; pos + 5 <= vm::kMemorySize; pos += 1 + rng() % 8) {
    if (rng() % 3) continue;
    s.image[pos] = uint8_t(0xE8 + rng() % 2);
    uint32_t a = rng() % 2 ? kAddresses[rng() % 7] : (rng() % 2 ? rng() % 0x2000000 : 0u - rng() % 0x2000000);
    vm::store32(s.image.data() + pos + 1, a);
    pos += 4;
  }
}

uint32_t pick(Rng& rng, std::initializer_list<uint32_t> values) {
  return *(values.begin() + rng() % values.size());
}

// A run of the program with lengths, registers and globals from the whole
// range an archive can give: mostly what our encoder sends, often edges and
// values no encoder would send.
RunSetup randomSetup(FilterProgram p, Rng& rng) {
  RunSetup s;
  s.program = p;
  fillImage(s, rng);
  uint32_t limit = p == FilterProgram::X86 ? kMaxInPlaceBlock : kMaxOutsideBlock;
  uint32_t length;
  switch (rng() % 8) {
    case 0: length = rng() % 10; break;
    case 1: length = rng() % 64; break;
    case 2: case 3: length = rng() % 4096; break;
    case 4: length = rng() % (limit + 1); break;
    case 5: length = limit - 3 + rng() % 7; break;
    case 6: length = pick(rng, {0x1E000, 0x1E001, 0x20000, 0x20001, 0x3C000, 0x40000, 0x40001}); break;
    default: length = rng() % 0x41000; break;
  }
  s.blockLength = length;
  for (uint32_t& r : s.regs) r = rng();
  s.regs[3] = vm::kGlobalAddress;
  s.regs[4] = length;
  s.regs[5] = s.runCount = rng() % 4;
  s.regs[6] = pick(rng, {0, 1, rng(), 0xFFFFFFFF - rng() % 0x100000, rng() % 0x1000000});
  // A record may set R4 apart from the block length.
  if (rng() % 8 == 0) s.regs[4] = pick(rng, {length + 1, length - 1, length / 2, rng() % 0x40000, 0});
  uint32_t typical;
  switch (p) {
    case FilterProgram::X86: typical = rng() % 2; break;
    case FilterProgram::Delta: typical = 1 + rng() % 32; break;
    case FilterProgram::Rgb: typical = pick(rng, {3, 4, 6, 12, 48, 300, 3 * (1 + rng() % 2000)}); break;
    default: typical = 1 + rng() % 16; break;
  }
  s.regs[0] = rng() % 3 ? typical
                        : pick(rng, {0, 1, 2, 3, 4, 5, 0xFF, 0x17, length, length + 1, 0x1E000, 0x1E001, 0x40000,
                                     0x40001, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFD - length, 0xFFFFFFFC - length,
                                     0xFFFFFFFF, rng()});
  s.regs[1] = pick(rng, {0, 0, 1, 1, 2, 3, rng()});
  if (rng() % 5 == 0) {
    s.userGlobals.resize(rng() % 200);
    for (uint8_t& b : s.userGlobals) b = uint8_t(rng());
  }
  return s;
}

TEST(OwnFilters, EveryProgramOfTheEncoderIsRecognised) {
  FilterVm machine;
  for (FilterProgram p : kPrograms) {
    const Bytes& code = filterProgramCode(p);
    SCOPED_TRACE(nameOf(p));
    EXPECT_EQ(recognizeOwnFilter(code.data(), uint32_t(code.size())), kindOf(p));
    EXPECT_EQ(recognizeStandardFilter(code.data(), uint32_t(code.size())), StdFilterKind::None);
    VmProgram def;
    machine.prepare(code.data(), uint32_t(code.size()), def);
    ASSERT_GT(def.commandCount, 1u);
    EXPECT_EQ(def.commands[0].ownKind, uint8_t(kindOf(p)));
    EXPECT_NE(def.commands[0].opcode, uint32_t(kOpStdFilter)) << "the program must stay interpretable";

    // Any other code of the same length, checksum intact, is interpreted.
    Bytes other = code;
    other[other.size() / 2] ^= 0x10;
    other[0] ^= 0x10;
    EXPECT_EQ(recognizeOwnFilter(other.data(), uint32_t(other.size())), OwnFilterKind::None);
    machine.prepare(other.data(), uint32_t(other.size()), def);
    EXPECT_EQ(def.commands[0].ownKind, 0);
  }
}

// Every parameter the encoder can send lies where the native routine runs.
TEST(OwnFilters, NativeRoutinesTakeEveryRunTheEncoderCanAsk) {
  struct Corner {
    FilterProgram program;
    uint32_t r0, r1, length;
  };
  std::vector<Corner> corners;
  for (uint32_t r0 : {0u, 1u})
    for (uint32_t length : {0u, 1u, 4u, 5u, 6u, 4096u, kMaxInPlaceBlock}) corners.push_back({FilterProgram::X86, r0, 0, length});
  for (uint32_t ch : {1u, 2u, 3u, 4u, 6u, 8u, 12u, 16u, 24u, 32u})
    for (uint32_t length : {ch, kMaxOutsideBlock / ch * ch, kMaxOutsideBlock})
      corners.push_back({FilterProgram::Delta, ch, 0, length});
  for (uint32_t stride : {3u, 48u, 3u * 2048u, kMaxOutsideBlock, 0x300000u})
    for (uint32_t r1 : {0u, 1u})
      for (uint32_t length : {3u, stride <= kMaxOutsideBlock ? stride : 3u, kMaxOutsideBlock / 3 * 3})
        corners.push_back({FilterProgram::Rgb, stride, r1, length});
  for (uint32_t ch = 1; ch <= 16; ch++)
    for (uint32_t order : {kAudioOrder2, kAudioOrder1, kAudioOrder3})
      for (uint32_t length : {2 * ch, kMaxOutsideBlock / (2 * ch) * (2 * ch)})
        corners.push_back({FilterProgram::Audio, ch, order, length});
  for (const Corner& c : corners) {
    RunSetup s;
    s.program = c.program;
    s.regs[0] = c.r0;
    s.regs[1] = c.r1;
    s.regs[3] = vm::kGlobalAddress;
    s.regs[4] = s.blockLength = c.length;
    s.regs[6] = 0xFFFFFF00u;
    s.placeGlobals();
    EXPECT_TRUE(nativeTakes(s)) << s.describe();
  }

  // And the blocks the encoder really plans for each kind of content.
  struct Content {
    const char* name;
    Bytes data;
    FilterMode mode;
  };
  const Content contents[] = {
      {"code", corpus::x86Code(300000), FilterMode::Auto},    {"bitmap", corpus::bmp24(300, 200, 4), FilterMode::Auto},
      {"audio", corpus::wav16(2, 40000, 5), FilterMode::Auto}, {"mono", corpus::pcm16(1, 30000, 6), FilterMode::Audio},
      {"table", corpus::recordTable(20000, 7), FilterMode::Auto}, {"bitmap delta", corpus::bmp24(90, 90, 8), FilterMode::Delta},
  };
  for (const Content& c : contents) {
    std::vector<FilterBlock> blocks;
    Bytes transformed;
    planFilters(c.data.data(), c.data.size(), c.mode, blocks, transformed);
    EXPECT_FALSE(blocks.empty()) << c.name;
    for (const FilterBlock& b : blocks) {
      RunSetup s;
      s.program = b.program;
      for (uint32_t i = 0; i < 7; i++) s.regs[i] = (b.regMask >> i) & 1 ? b.regs[i] : 0;
      s.regs[3] = vm::kGlobalAddress;
      s.regs[4] = s.blockLength = b.length;
      s.regs[6] = uint32_t(b.start);
      s.placeGlobals();
      EXPECT_TRUE(nativeTakes(s)) << c.name << ": " << s.describe();
    }
  }
}

TEST(OwnFilters, SameMachineStateAsInterpretingOnRandomRuns) {
  Rng rng(20240611);
  for (FilterProgram p : kPrograms) {
    uint32_t taken = 0, total = 120;
    for (uint32_t i = 0; i < total; i++) taken += expectSameAsMachine(randomSetup(p, rng), false);
    // The comparison must mostly be native against interpreted.
    EXPECT_GT(taken, total / 2) << nameOf(p);
  }
}

// The edges of each routine's domain, on both sides, and lengths 0 to 9.
TEST(OwnFilters, SameMachineStateAtTheEdgesOfTheNativeDomain) {
  struct Edge {
    FilterProgram program;
    uint32_t r0, r1, r4, blockLength;
    bool native;
  };
  const Edge edges[] = {
      {FilterProgram::X86, 0, 0, 0x40000, 0x40000, true},
      {FilterProgram::X86, 1, 0, 0x40001, 0x40001, false},
      {FilterProgram::X86, 0x17, 0, 4000, 4000, true},  // mask E8: E8..EF all markers
      {FilterProgram::X86, 2, 0, 4000, 4000, true},     // mask FD: no byte is a marker
      {FilterProgram::Delta, 3, 0, 0x20000, 0x20000, true},
      {FilterProgram::Delta, 3, 0, 0x20001, 0x20001, false},
      {FilterProgram::Delta, 0x40000, 0, 0x20000, 0x20000, true},
      {FilterProgram::Delta, 0x40001, 0, 100, 100, false},
      {FilterProgram::Delta, 0, 0, 100, 100, true},
      {FilterProgram::Rgb, 0, 0, 999, 999, true},  // the row above is the byte itself
      {FilterProgram::Rgb, 1, 0, 999, 999, true},
      {FilterProgram::Rgb, 0xFFFFFFFC - 999, 0, 999, 999, true},
      {FilterProgram::Rgb, 0xFFFFFFFD - 999, 0, 999, 999, false},  // R4 + R0 + 3 wraps
      {FilterProgram::Rgb, 30, 0, 0x1E000, 0x1E000, true},
      {FilterProgram::Rgb, 30, 0, 0x1E001, 0x1E001, false},
      {FilterProgram::Rgb, 30, 0, 600, 0, true},    // decorrelation from the length word, over the block
      {FilterProgram::Rgb, 30, 0, 600, 5000, true},
      {FilterProgram::Rgb, 30, 1, 0, 0, false},
      {FilterProgram::Audio, 0, 0, 5000, 5000, true},
      {FilterProgram::Audio, 2, 2, 0x3C000, 0, true},  // output over the planes
      {FilterProgram::Audio, 2, 1, 0x3C004, 0, false},
      {FilterProgram::Audio, 1, 7, 1000, 0x3C000 - 1000, true},
      {FilterProgram::Audio, 1, 0, 1000, 0x3C000 - 999, false},
      {FilterProgram::Audio, 0x1E000, 0, 0x1E000, 0x1E000, true},  // channels without a sample
      {FilterProgram::Audio, 0x1E001, 0, 0x1E000, 0x1E000, false},
      {FilterProgram::Audio, 0x80000000, 0, 1000, 1000, false},  // the frame size wraps to 0
  };
  Rng rng(77);
  for (const Edge& e : edges) {
    RunSetup s;
    s.program = e.program;
    fillImage(s, rng);
    s.regs[0] = e.r0;
    s.regs[1] = e.r1;
    s.regs[3] = vm::kGlobalAddress;
    s.regs[4] = e.r4;
    s.regs[6] = rng();
    s.blockLength = e.blockLength;
    EXPECT_EQ(expectSameAsMachine(s), e.native) << s.describe();
  }
  for (FilterProgram p : kPrograms)
    for (uint32_t length = 0; length < 10; length++)
      for (uint32_t r0 : {0u, 1u, 2u, 3u}) {
        RunSetup s;
        s.program = p;
        fillImage(s, rng);
        s.regs[0] = r0;
        s.regs[1] = r0 % 2;
        s.regs[3] = vm::kGlobalAddress;
        s.regs[4] = s.blockLength = length;
        s.regs[6] = rng();
        expectSameAsMachine(s);
      }
}

// Runs the interpreter would end in the step budget are left to it, and
// both ways leave the definition disabled for the next run.
TEST(OwnFilters, RunsThatUseUpTheStepBudgetAreInterpreted) {
  struct Runaway {
    FilterProgram program;
    uint32_t r0, r1, r4;
  } const cases[] = {
      {FilterProgram::X86, 0, 0, 0xFFFFFFFF},
      {FilterProgram::Delta, 0xFFFFFFFF, 0, 16},
      {FilterProgram::Rgb, 3, 0, 0},  // decorrelation loop up to 2^32 - 2
      {FilterProgram::Audio, 1, 0, 0x7FFFFFFF},
  };
  Rng rng(5);
  for (const Runaway& c : cases) {
    RunSetup s;
    s.program = c.program;
    fillImage(s, rng);
    s.regs[0] = c.r0;
    s.regs[1] = c.r1;
    s.regs[3] = vm::kGlobalAddress;
    s.regs[4] = s.blockLength = c.r4;
    s.placeGlobals();
    EXPECT_FALSE(nativeTakes(s)) << s.describe();
    EXPECT_TRUE(runTwice(s, true).disabled) << s.describe();
    expectSameAsMachine(s);
  }
}

TEST(OwnFilters, FilteredContentRoundTripsThroughTheDecoder) {
  struct Content {
    const char* name;
    Bytes data;
    FilterMode mode;
  };
  const Content contents[] = {
      {"code", corpus::x86Code(200000), FilterMode::Auto},
      {"code x86", corpus::x86Code(50000), FilterMode::X86},
      {"bitmap", corpus::bmp24(257, 150, 11), FilterMode::Auto},
      {"bitmap rgb", corpus::bmp24(64, 700, 12), FilterMode::Rgb},
      {"audio", corpus::wav16(2, 50000, 13), FilterMode::Auto},
      {"audio 5 channels", corpus::pcm16(5, 9000, 14), FilterMode::Audio},
      {"table", corpus::recordTable(15000, 15), FilterMode::Auto},
      {"audio delta", corpus::wav16(1, 30000, 16), FilterMode::Delta},
  };
  for (const Content& c : contents) {
    CompressOptions options;
    options.filters = c.mode;
    options.ppmd.enabled = false;
    options.ppmd.automatic = false;
    StreamEncoder encoder(options);
    Bytes packed = encoder.encodeEntry(c.data.data(), c.data.size(), false);
    MemoryUnpackIo io(packed);
    LzDecoder decoder(io);
    decoder.initWindow();
    decoder.expectedSize = c.data.size();
    decoder.decode(29, false);
    EXPECT_EQ(io.output.size(), c.data.size()) << c.name;
    EXPECT_TRUE(io.output == c.data) << c.name;
  }
}

}  // namespace
