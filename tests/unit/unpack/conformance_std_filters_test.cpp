// Conformance of the seven standard filters with the format: recognition by
// length and CRC-32, and each native routine bit by bit, against hand-made
// blocks and against plain models written here from the routines'
// descriptions (simple per-bit and per-byte code, no shared helpers).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "conformance_bits.h"
#include "crypto/crc32.h"
#include "unpack/filter_vm.h"
#include "unpack/std_filters.h"
#include "unpack/vm_memory.h"

namespace {

using namespace conf;

// ---- Recognition ------------------------------------------------------

uint32_t crcTable(uint32_t i) {
  uint32_t c = i;
  for (int k = 0; k < 8; k++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
  return c;
}

// Appends four bytes that bring the code's CRC-32 to `target`: the table
// entries are told apart by their top byte, so the four table indexes can be
// found backwards from the wanted register and the bytes forwards.
void forceCrc(Bytes& code, uint32_t target) {
  uint32_t reg = 0xFFFFFFFF;
  for (uint8_t b : code) reg = (reg >> 8) ^ crcTable((reg ^ b) & 0xFF);
  uint32_t byTop[256];
  for (uint32_t i = 0; i < 256; i++) byTop[crcTable(i) >> 24] = i;
  uint32_t index[4];
  uint32_t x = ~target;
  for (int k = 3; k >= 0; k--) {
    index[k] = byTop[x >> 24];
    x = (x ^ crcTable(index[k])) << 8;
  }
  for (int k = 0; k < 4; k++) {
    code.push_back(uint8_t((reg ^ index[k]) & 0xFF));
    reg = (reg >> 8) ^ crcTable(index[k]);
  }
}

// Code of the given length and CRC-32 whose first byte is the XOR of the
// others, as filter code must be.
Bytes forgedCode(uint32_t length, uint32_t crc) {
  for (uint32_t seed = 0;; seed++) {
    Bytes code(length - 4);
    for (uint32_t i = 1; i < code.size(); i++) code[i] = uint8_t(i * 37 + seed * 11 + (seed >> 8));
    code[0] = uint8_t(seed);
    forceCrc(code, crc);
    uint8_t sum = 0;
    for (size_t i = 1; i < code.size(); i++) sum ^= code[i];
    if (sum == code[0]) return code;
  }
}

struct Row {
  uint32_t length, crc;
  StdFilterKind kind;
};
const Row kRows[] = {
    {53, 0xAD576887, StdFilterKind::X86Call},     {57, 0x3CD7E57E, StdFilterKind::X86CallJump},
    {120, 0x3769893F, StdFilterKind::ItaniumBranch}, {29, 0x0E06077D, StdFilterKind::DeltaChannels},
    {149, 0x1C2C5DC8, StdFilterKind::RgbPredict}, {216, 0xBC85E701, StdFilterKind::AudioPredict},
    {40, 0x46B9C560, StdFilterKind::CaseRestore},
};

TEST(StdFilterConformance, RecognitionByLengthAndCrc) {
  FilterVm vm;
  for (const Row& row : kRows) {
    Bytes code = forgedCode(row.length, row.crc);
    ASSERT_EQ(crc32Of(code.data(), code.size()), row.crc);
    EXPECT_EQ(recognizeStandardFilter(code.data(), row.length), row.kind);
    VmProgram p;
    vm.prepare(code.data(), row.length, p);
    ASSERT_EQ(p.commandCount, 2u);
    EXPECT_EQ(p.commands[0].opcode, uint32_t(kOpStdFilter));
    EXPECT_EQ(p.commands[0].operand1.value, uint32_t(row.kind));
    EXPECT_EQ(p.commands[1].opcode, uint32_t(kOpRet));
    EXPECT_EQ(p.staticData.size(), 0u);  // the static-data bit is read, no bytes
    // The same CRC at another row's length is not recognised.
    for (const Row& other : kRows) {
      if (other.length == row.length) continue;
      Bytes wrong = forgedCode(other.length, row.crc);
      EXPECT_EQ(recognizeStandardFilter(wrong.data(), other.length), StdFilterKind::None);
    }
  }
}

// ---- Native routines over a machine memory -------------------------------

class Routine : public ::testing::Test {
 protected:
  Routine() : mem(vm::kMemorySize + 4, 0) {}
  // Block at 0, result words as a record leaves them (block length, 0).
  void run(StdFilterKind kind, const Bytes& block, uint32_t r0 = 0, uint32_t r1 = 0, uint32_t r6 = 0,
           uint32_t size = ~0u) {
    if (size == ~0u) size = uint32_t(block.size());
    if (!block.empty()) std::memcpy(mem.data(), block.data(), block.size());
    vm::store32(mem.data() + 0x3C01C, size);
    vm::store32(mem.data() + 0x3C020, 0);
    const uint32_t regs[8] = {r0, r1, 0, 0x3C000, size, 0, r6, 0x40000};
    runStandardFilter(uint32_t(kind), mem.data(), regs);
  }
  Bytes at(uint32_t pos, uint32_t n) const { return Bytes(mem.begin() + pos, mem.begin() + pos + n); }
  uint32_t resultLength() const { return vm::load32(mem.data() + 0x3C01C); }
  uint32_t resultPos() const { return vm::load32(mem.data() + 0x3C020); }
  Bytes mem;
};

Bytes randomBytes(uint32_t n, uint32_t seed) {
  Bytes b(n);
  uint32_t s = seed * 2654435761u + 1;
  for (uint32_t i = 0; i < n; i++) {
    s = s * 1103515245u + 12345u;
    b[i] = uint8_t(s >> 16);
  }
  return b;
}

TEST_F(Routine, X86Translation) {
  struct Case {
    const char* name;
    StdFilterKind kind;
    Bytes in;
    uint32_t r6;
    Bytes out;
  } cases[] = {
      {"relative to absolute", StdFilterKind::X86Call, {0xE8, 0x10, 0, 0, 0}, 0, {0xE8, 0x0F, 0, 0, 0}},
      {"negative, before the file start", StdFilterKind::X86Call, {0xE8, 0xFB, 0xFF, 0xFF, 0xFF}, 0,
       {0xE8, 0xFB, 0xFF, 0xFF, 0xFF}},
      {"negative, inside the file", StdFilterKind::X86Call, {0xE8, 0xFB, 0xFF, 0xFF, 0xFF}, 100,
       {0xE8, 0xFB, 0xFF, 0xFF, 0x00}},
      {"negative reaching exactly 0", StdFilterKind::X86Call, {0x90, 0xE8, 0xFE, 0xFF, 0xFF, 0xFF}, 0,
       {0x90, 0xE8, 0xFE, 0xFF, 0xFF, 0x00}},
      {"largest translated address", StdFilterKind::X86Call, {0xE8, 0xFF, 0xFF, 0xFF, 0x00}, 0,
       {0xE8, 0xFE, 0xFF, 0xFF, 0x00}},
      {"0x1000000 stays", StdFilterKind::X86Call, {0xE8, 0x00, 0x00, 0x00, 0x01}, 0, {0xE8, 0x00, 0x00, 0x00, 0x01}},
      {"offset wraps in 32 bits", StdFilterKind::X86Call, {0xE8, 0x10, 0, 0, 0}, 0xFFFFFFFF, {0xE8, 0x10, 0, 0, 0}},
      {"address bytes are not markers", StdFilterKind::X86Call, {0xE8, 0xE8, 0, 0, 0, 0xE8, 0x20, 0, 0, 0}, 0,
       {0xE8, 0xE7, 0, 0, 0, 0xE8, 0x1A, 0, 0, 0}},
      {"marker in the last four bytes", StdFilterKind::X86Call, {0, 0xE8, 0x10, 0, 0}, 0, {0, 0xE8, 0x10, 0, 0}},
      {"block of four", StdFilterKind::X86Call, {0xE8, 0x10, 0, 0}, 0, {0xE8, 0x10, 0, 0}},
      {"E9 ignored by calls only", StdFilterKind::X86Call, {0xE9, 0x10, 0, 0, 0}, 0, {0xE9, 0x10, 0, 0, 0}},
      {"E9 translated with jumps", StdFilterKind::X86CallJump, {0xE9, 0x10, 0, 0, 0}, 0, {0xE9, 0x0F, 0, 0, 0}},
      {"E8 with jumps", StdFilterKind::X86CallJump, {0xE8, 0x10, 0, 0, 0}, 7, {0xE8, 0x08, 0, 0, 0}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Bytes block = k.in;
    block.push_back(0xE8);  // beyond the block: must not be read as a marker
    block.push_back(0x55);
    run(k.kind, block, 0, 0, k.r6, uint32_t(k.in.size()));
    EXPECT_EQ(at(0, uint32_t(k.in.size())), k.out);
    EXPECT_EQ(resultLength(), k.in.size());
    EXPECT_EQ(resultPos(), 0u);
  }
}

TEST_F(Routine, X86BlockSizeLimit) {
  Bytes block(0x3C000, 0);
  block[0x3BFF0] = 0xE8;
  block[0x3BFF1] = 0x10;
  run(StdFilterKind::X86CallJump, block, 0, 0, 0, 0x3BFFF);
  // The address after the marker is at offset 0x3BFF1.
  EXPECT_EQ(vm::load32(mem.data() + 0x3BFF1), 0x10u - 0x3BFF1u);
  run(StdFilterKind::X86CallJump, block, 0, 0, 0, 0x3C000);
  EXPECT_EQ(vm::load32(mem.data() + 0x3BFF1), 0x10u);
}

// The Itanium routine as described, over single bits.
void itaniumModel(uint8_t* m, uint32_t size, uint32_t r6) {
  static const uint8_t kSlots[16] = {4, 4, 6, 6, 0, 0, 7, 7, 4, 4, 0, 0, 4, 4, 0, 0};
  auto bit = [](uint8_t* b, uint32_t p) { return (b[p / 8] >> (p % 8)) & 1u; };
  auto field = [&](uint8_t* b, uint32_t p, uint32_t n) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < n; i++) v |= bit(b, p + i) << i;
    return v;
  };
  auto setField = [](uint8_t* b, uint32_t p, uint32_t n, uint32_t v) {
    for (uint32_t i = 0; i < n; i++) {
      uint32_t q = p + i;
      b[q / 8] = uint8_t((b[q / 8] & ~(1u << (q % 8))) | (((v >> i) & 1u) << (q % 8)));
    }
  };
  if (size >= 0x3C000) return;
  uint32_t f = r6 >> 4;
  for (uint32_t pos = 0; pos + 21 < size; pos += 16, f++) {
    uint8_t* b = m + pos;
    uint32_t t = b[0] & 0x1F;
    if (t < 16 || kSlots[t - 16] == 0) continue;
    for (uint32_t i = 0; i < 3; i++) {
      if (!((kSlots[t - 16] >> i) & 1)) continue;
      uint32_t s = 41 * i + 5;
      if (field(b, s + 37, 4) != 5) continue;
      setField(b, s + 13, 20, (field(b, s + 13, 20) - f) & 0xFFFFF);
    }
  }
}

TEST_F(Routine, ItaniumBranchHandMade) {
  // Template 16 allows slot 2 only: s = 87, opcode field at bit 124 (the
  // high nibble of byte 15), address field at bits 100..119.
  Bytes bundle(22, 0xFF);
  bundle[0] = 0xF0;  // template 16, other bits set
  bundle[15] = 0x5F;  // opcode 5 at bits 124..127
  // Address field: bits 100..119 = byte 12 high nibble, bytes 13 and 14.
  bundle[12] = 0x3F;  // field bits 0..3 = 3
  bundle[13] = 0x00;
  bundle[14] = 0x00;  // field value 3
  run(StdFilterKind::ItaniumBranch, bundle, 0, 0, 0x20);  // f = 2
  Bytes want = bundle;
  want[12] = 0x1F;  // 3 - 2 = 1
  EXPECT_EQ(at(0, 22), want);

  // Underflow wraps in 20 bits; 21 bytes are not scanned at all.
  run(StdFilterKind::ItaniumBranch, bundle, 0, 0, 0x40);  // f = 4: 3 - 4 = 0xFFFFF
  want[12] = 0xFF;
  want[13] = 0xFF;
  want[14] = 0xFF;
  EXPECT_EQ(at(0, 22), want);
  Bytes shortBlock(bundle.begin(), bundle.begin() + 21);
  run(StdFilterKind::ItaniumBranch, shortBlock, 0, 0, 0x40);
  EXPECT_EQ(at(0, 21), shortBlock);
}

TEST_F(Routine, ItaniumBranchAgainstTheModel) {
  for (uint32_t seed = 0; seed < 40; seed++) {
    uint32_t size = 22 + seed * 13;
    Bytes block = randomBytes(size + 8, seed);
    // Make branch opcodes common so that many slots are translated.
    for (uint32_t pos = 0; pos + 16 <= block.size(); pos += 16) {
      block[pos] = uint8_t((block[pos] & 0xE0) | (16 + (seed + pos / 16) % 16));
      if ((seed + pos / 16) % 3 == 0) continue;
      // Opcode 5 in every slot: bits 42, 83 and 124 of the bundle.
      block[pos + 5] = uint8_t((block[pos + 5] & ~0x3C) | (5 << 2));
      block[pos + 10] = uint8_t((block[pos + 10] & ~0x78) | (5 << 3));
      block[pos + 15] = uint8_t((block[pos + 15] & 0x0F) | 0x50);
    }
    Bytes want = block;
    uint32_t r6 = seed * 0x01234567u;
    itaniumModel(want.data(), size, r6);
    run(StdFilterKind::ItaniumBranch, block, 0, 0, r6, size);
    ASSERT_EQ(at(0, uint32_t(block.size())), want) << seed;
  }
}

TEST_F(Routine, DeltaChannels) {
  run(StdFilterKind::DeltaChannels, {1, 2, 3, 4, 5, 6}, 2);
  EXPECT_EQ(at(6, 6), (Bytes{0xFF, 0xFC, 0xFD, 0xF7, 0xFA, 0xF1}));
  EXPECT_EQ(resultPos(), 6u);
  EXPECT_EQ(resultLength(), 6u);
  // More channels than bytes: one byte each, the rest own nothing.
  mem.assign(mem.size(), 0xEE);
  run(StdFilterKind::DeltaChannels, {1, 2, 3}, 5);
  EXPECT_EQ(at(3, 4), (Bytes{0xFF, 0xFE, 0xFD, 0xEE}));
  run(StdFilterKind::DeltaChannels, {1, 2, 3}, 0xFFFFFFFF);
  EXPECT_EQ(at(3, 4), (Bytes{0xFF, 0xFE, 0xFD, 0xEE}));
  // No channels: nothing written, the position still moves.
  mem.assign(mem.size(), 0xEE);
  run(StdFilterKind::DeltaChannels, {9, 9}, 0);
  EXPECT_EQ(at(2, 2), (Bytes{0xEE, 0xEE}));
  EXPECT_EQ(resultPos(), 2u);
  // Too large: the position is set first all the same.
  run(StdFilterKind::DeltaChannels, {}, 1, 0, 0, 0x1E000);
  EXPECT_EQ(resultPos(), 0x1E000u);
  EXPECT_EQ(mem[0x1E000], 0xEE);
}

// The colour routine as described, with 32-bit signed arithmetic throughout.
void rgbModel(uint8_t* m, uint32_t size, uint32_t r0, uint32_t r1) {
  vm::store32(m + 0x3C020, size);
  int32_t width = int32_t(r0 - 3);
  int32_t posR = int32_t(r1);
  if (size >= 0x1E000 || posR < 0) return;
  uint8_t* o = m + size;
  uint32_t src = 0;
  for (uint32_t c = 0; c < 3; c++) {
    uint32_t prev = 0;
    for (uint32_t i = c; i < size; i += 3) {
      int32_t u = int32_t(i - uint32_t(width));
      uint32_t prediction = prev;
      if (u >= 3) {
        // Neighbours are read in the machine's memory, addresses taken
        // modulo its size (odd widths point them past the decoded part).
        int a = m[(size + uint32_t(u)) & 0x3FFFF], b = m[(size + uint32_t(u) - 3) & 0x3FFFF];
        int p = int(prev) + a - b;
        int pa = std::abs(p - int(prev)), pb = std::abs(p - a), pc = std::abs(p - b);
        prediction = pa <= pb && pa <= pc ? prev : pb <= pc ? uint32_t(a) : uint32_t(b);
      }
      prev = (prediction - m[src++]) & 0xFF;
      o[i] = uint8_t(prev);
    }
  }
  for (int32_t i = posR; i < int32_t(size) - 2; i += 3) {
    uint8_t g = o[i + 1];
    o[i] = uint8_t(o[i] + g);
    o[i + 2] = uint8_t(o[i + 2] + g);
  }
}

TEST_F(Routine, RgbHandMade) {
  // Width 6 with 6 bytes: no neighbour above, every prediction is the
  // previous byte of the channel; then green is added to red and blue.
  run(StdFilterKind::RgbPredict, {1, 2, 3, 4, 5, 6}, 9, 0);
  EXPECT_EQ(at(6, 6), (Bytes{0xFC, 0xFD, 0xF8, 0xF6, 0xF9, 0xEE}));
  EXPECT_EQ(resultPos(), 6u);
  // A negative red position stops before decoding.
  mem.assign(mem.size(), 0xEE);
  run(StdFilterKind::RgbPredict, {1, 2, 3, 4, 5, 6}, 9, 0x80000000u);
  EXPECT_EQ(at(6, 6), Bytes(6, 0xEE));
  EXPECT_EQ(resultPos(), 6u);
}

TEST_F(Routine, RgbAgainstTheModel) {
  struct Case {
    uint32_t size, r0, r1;
  } cases[] = {
      {300, 3 + 30, 0},  {301, 3 + 30, 1},  {302, 3 + 33, 2},  {299, 3 + 3, 0},   {64, 3 + 4, 5},
      {90, 3, 0},        {90, 2, 0},        {90, 0, 0},        {600, 3 + 90, 400}, {3, 6, 0},
      {2, 6, 0},         {1, 6, 0},         {0, 6, 0},
      // Widths whose difference to the index overflows 32 bits: the
      // prediction then has no neighbour.
      {200, 0x80000003u, 0}, {200, 0x80000010u, 1}, {200, 0x7FFFFFF0u, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.size << " " << k.r0 << " " << k.r1);
    Bytes block = randomBytes(k.size, k.size + k.r0);
    Bytes want(mem.size(), 0x5A);
    mem.assign(mem.size(), 0x5A);
    if (!block.empty()) std::memcpy(want.data(), block.data(), block.size());
    vm::store32(want.data() + 0x3C01C, k.size);
    rgbModel(want.data(), k.size, k.r0, k.r1);
    run(StdFilterKind::RgbPredict, block, k.r0, k.r1);
    ASSERT_EQ(at(0, 2 * k.size + 8), Bytes(want.begin(), want.begin() + 2 * k.size + 8));
    EXPECT_EQ(resultPos(), k.size);
  }
}

// The audio routine as described.
void audioModel(uint8_t* m, uint32_t size, uint32_t channels) {
  vm::store32(m + 0x3C020, size);
  if (size >= 0x1E000) return;
  uint8_t* o = m + size;
  uint32_t src = 0;
  for (uint64_t c = 0; c < channels && c < size; c++) {  // later channels own no byte
    uint32_t prevByte = 0;
    int32_t prevDelta = 0, d1 = 0, d2 = 0, d3 = 0, k1 = 0, k2 = 0, k3 = 0;
    int32_t e[7] = {};
    uint32_t n = 0;
    for (uint64_t i = c; i < size; i += channels) {
      d3 = d2;
      d2 = prevDelta - d1;
      d1 = prevDelta;
      uint32_t predicted = uint32_t((int32_t(8 * prevByte) + k1 * d1 + k2 * d2 + k3 * d3) >> 3) & 0xFF;
      uint32_t cur = m[src++];
      uint32_t out = (predicted - cur) & 0xFF;
      o[i] = uint8_t(out);
      prevDelta = int32_t(int8_t(uint8_t(out - prevByte)));
      prevByte = out;
      int32_t D = int32_t(int8_t(uint8_t(cur))) * 8;
      e[0] += std::abs(D);
      e[1] += std::abs(D - d1);
      e[2] += std::abs(D + d1);
      e[3] += std::abs(D - d2);
      e[4] += std::abs(D + d2);
      e[5] += std::abs(D - d3);
      e[6] += std::abs(D + d3);
      if (n % 32 == 0) {
        int best = 0;
        for (int j = 1; j < 7; j++)
          if (e[j] < e[best]) best = j;
        for (int32_t& s : e) s = 0;
        if (best == 1 && k1 >= -16) k1--;
        if (best == 2 && k1 < 16) k1++;
        if (best == 3 && k2 >= -16) k2--;
        if (best == 4 && k2 < 16) k2++;
        if (best == 5 && k3 >= -16) k3--;
        if (best == 6 && k3 < 16) k3++;
      }
      n++;
    }
  }
}

TEST_F(Routine, AudioHandMade) {
  // First byte of a channel: every difference is 0 and the prediction is 0,
  // so the output is the negated source byte.
  run(StdFilterKind::AudioPredict, {0x10, 0x20}, 2);
  EXPECT_EQ(at(2, 2), (Bytes{0xF0, 0xE0}));
  EXPECT_EQ(resultPos(), 2u);
  // Second byte of one channel: prevByte 0xF0, prevDelta = -16, d1 = -16,
  // d2 = -16, k all 0: prediction (8 * 0xF0) >> 3 = 0xF0.
  run(StdFilterKind::AudioPredict, {0x10, 0x05}, 1);
  EXPECT_EQ(at(2, 2), (Bytes{0xF0, 0xEB}));
}

TEST_F(Routine, AudioAgainstTheModel) {
  struct Case {
    uint32_t size, channels;
  } cases[] = {{1000, 1}, {1001, 2}, {999, 3}, {4000, 4}, {500, 7}, {5, 9}, {0, 1}, {100, 0}, {40, 0xFFFFFFFF}};
  for (const Case& k : cases) {
    for (uint32_t variant = 0; variant < 3; variant++) {
      SCOPED_TRACE(testing::Message() << k.size << " " << k.channels << " " << variant);
      Bytes block = randomBytes(k.size, k.size * 3 + variant);
      // Smooth signals make the coefficients wander far; noisy ones less.
      if (variant == 1)
        for (uint32_t i = 0; i < k.size; i++) block[i] = uint8_t((i % 17) < 9 ? 1 : 0xFF);
      if (variant == 2)
        for (uint32_t i = 0; i < k.size; i++) block[i] = uint8_t(i / 7);
      Bytes want(mem.size(), 0x5A);
      mem.assign(mem.size(), 0x5A);
      if (!block.empty()) std::memcpy(want.data(), block.data(), block.size());
      vm::store32(want.data() + 0x3C01C, k.size);
      audioModel(want.data(), k.size, k.channels);
      run(StdFilterKind::AudioPredict, block, k.channels);
      ASSERT_EQ(at(0, 2 * k.size + 8), Bytes(want.begin(), want.begin() + 2 * k.size + 8));
    }
  }
}

TEST_F(Routine, CaseRestore) {
  run(StdFilterKind::CaseRestore, {0x02, 0x61, 0x02, 0x02, 0x41});
  EXPECT_EQ(at(5, 3), (Bytes{0x41, 0x02, 0x41}));
  EXPECT_EQ(resultLength(), 3u);
  EXPECT_EQ(resultPos(), 5u);
  // Subtraction wraps: 02 10 gives 0xF0.
  run(StdFilterKind::CaseRestore, {0x02, 0x10, 0x7A});
  EXPECT_EQ(at(3, 2), (Bytes{0xF0, 0x7A}));
  EXPECT_EQ(resultLength(), 2u);
  // Too large: nothing changes, not even the result words.
  run(StdFilterKind::CaseRestore, {}, 0, 0, 0, 0x1E000);
  EXPECT_EQ(resultLength(), 0x1E000u);
  EXPECT_EQ(resultPos(), 0u);
}

TEST_F(Routine, OtherKindsDoNothing) {
  for (uint32_t kind : {0u, 8u, 0xFFFFFFFFu}) {
    run(StdFilterKind(kind), {0xE8, 0x10, 0, 0, 0, 0x02, 0x61});
    EXPECT_EQ(at(0, 7), (Bytes{0xE8, 0x10, 0, 0, 0, 0x02, 0x61}));
    EXPECT_EQ(resultLength(), 7u);
    EXPECT_EQ(resultPos(), 0u);
  }
}

// Through the machine: the routine takes the block length from R4 and the
// file offset from R6 as the record and the run left them.
TEST(StdFilterConformance, MachineRunsTheRoutineWithItsRegisters) {
  FilterVm vm;
  vm.ensureMemory();
  Bytes code = forgedCode(53, 0xAD576887);
  VmProgram p;
  vm.prepare(code.data(), uint32_t(code.size()), p);
  p.globals.resize(64);
  vm::store32(p.globals.data() + 0x1C, 10);
  p.initRegs[4] = 10;
  p.initRegs[6] = 0x100;
  const uint8_t block[10] = {0x00, 0xE8, 0x00, 0x02, 0x00, 0x00, 0xE8, 0x10, 0, 0};
  vm.setMemory(0, block, 10);
  vm.execute(p);
  ASSERT_EQ(p.outputSize, 10u);
  EXPECT_EQ(p.outputData, vm.memory());
  EXPECT_EQ(vm::load32(vm.memory() + 2), 0x200u - 0x102u);
  EXPECT_EQ(vm.memory()[7], 0x10);  // second E8 lies in the last four bytes
}

}  // namespace
