/*
 * Recognises known filter programs by length and CRC-32 and runs native equivalents on a block at
 * address 0 of the filter machine's memory. The branch filters turn absolute call targets back
 * into relative ones and overwrite the block in place. The delta, RGB, audio and case filters
 * write their result directly behind the block, so the dispatcher records the block size as the
 * result position. Size, file offset and other parameters come from the registers, and no state
 * survives from one call to the next.
 */
#include "unpack/std_filters.h"

#include <cstdint>

#include "crypto/crc32.h"
#include "unpack/vm_memory.h"

namespace {

using vm::load32;
using vm::store32;

struct Signature {
  uint32_t length;
  uint32_t crc;
  StdFilterKind kind;
};

// Row order is free: the lengths all differ and each row names its own kind.
constexpr Signature kSignatures[] = {
    {53, 0xAD576887, StdFilterKind::X86Call},       {57, 0x3CD7E57E, StdFilterKind::X86CallJump},
    {120, 0x3769893F, StdFilterKind::ItaniumBranch}, {29, 0x0E06077D, StdFilterKind::DeltaChannels},
    {149, 0x1C2C5DC8, StdFilterKind::RgbPredict},    {216, 0xBC85E701, StdFilterKind::AudioPredict},
    {40, 0x46B9C560, StdFilterKind::CaseRestore},
};

// Blocks at or above these sizes have no room for their result and are left
// as they are.
constexpr uint32_t kInPlaceLimit = 0x3C000;
// Half of the in-place limit, because block and result lie side by side. The largest accepted
// size, 0x1DFFF, ends its result at 0x3BFFE, below the global area at 0x3C000.
constexpr uint32_t kOutputAfterLimit = 0x1E000;

// Converts the operand after each matching opcode from absolute to relative. With fileOffset
// 0x1000 and the opcode at 0x10, offset is 0x1011, so a stored 0x5011 becomes 0x4000.
void x86Translate(uint8_t* m, uint32_t size, uint32_t fileOffset, bool jumpsToo) {
  if (size >= kInPlaceLimit) return;
  // The opcode and its four operand bytes must all lie inside the block.
  for (uint32_t pos = 0; pos + 4 < size;) {
    uint8_t b = m[pos++];
    if (b != 0xE8 && !(jumpsToo && b == 0xE9)) continue;
    uint32_t offset = pos + fileOffset;
    int32_t a = int32_t(load32(m + pos));
    if (a < 0) {
      // Targets live in a 16 MB window, and this undoes the wrap below zero: with offset 0x1011, a
      // stored -0x11 becomes 0xFFFFEF. Other negative values stay unchanged.
      if (int32_t(uint32_t(a) + offset) >= 0) store32(m + pos, uint32_t(a) + 0x1000000);
    } else if (a < 0x1000000) {
      store32(m + pos, uint32_t(a) - offset);
    }
    // Skips the operand even when it was left unchanged, so its bytes are not taken for opcodes.
    pos += 4;
  }
}

// The bit offset within the first byte can reach 7, so one 32-bit load serves counts up to 25.
uint32_t readBits(const uint8_t* bundle, uint32_t bit, uint32_t count) {
  return (load32(bundle + bit / 8) >> (bit % 8)) & ((1u << count) - 1);
}

void writeBits(uint8_t* bundle, uint32_t bit, uint32_t count, uint32_t value) {
  uint8_t* p = bundle + bit / 8;
  uint32_t shift = bit % 8;
  uint32_t mask = ((1u << count) - 1) << shift;
  store32(p, (load32(p) & ~mask) | ((value << shift) & mask));
}

void itaniumTranslate(uint8_t* m, uint32_t size, uint32_t fileOffset) {
  // Bit i: slot i of a bundle with this template (16..31) may hold a branch.
  static constexpr uint8_t kSlots[16] = {4, 4, 6, 6, 0, 0, 7, 7, 4, 4, 0, 0, 4, 4, 0, 0};
  if (size >= kInPlaceLimit) return;
  uint32_t f = fileOffset >> 4;
  // f counts 16-byte bundles and advances in the loop header, so bundles skipped by continue still
  // count. The bound leaves the tail alone: in a 32-byte block only the first bundle is converted.
  for (uint32_t pos = 0; pos + 21 < size; pos += 16, f++) {
    uint8_t* bundle = m + pos;
    uint32_t t = bundle[0] & 0x1F;
    if (t < 16) continue;
    uint32_t slots = kSlots[t - 16];
    for (uint32_t i = 0; i < 3; i++) {
      if (!(slots & (1u << i))) continue;
      // Five template bits come first, then three 41-bit slots, starting at bits 5, 46 and 87.
      uint32_t s = 41 * i + 5;
      if (readBits(bundle, s + 37, 4) != 5) continue;
      uint32_t v = readBits(bundle, s + 13, 20);
      // The subtraction wraps within the 20-bit field: v = 5 with f = 8 gives 0xFFFFD.
      writeBits(bundle, s + 13, 20, (v - f) & 0xFFFFF);
    }
  }
}

// Channel loops run over 64-bit indexes: a channel count near 2^32 must not
// wrap an index back into the block. Channels at or beyond the block size
// own no byte, so they are not visited at all.
void deltaDecode(uint8_t* m, uint32_t size, uint32_t channels) {
  if (size >= kOutputAfterLimit) return;
  uint32_t src = 0;
  // Zero channels give zero visits, so the inner loop never runs with a step of 0.
  uint64_t visited = channels < size ? channels : size;
  for (uint64_t c = 0; c < visited; c++) {
    uint8_t prev = 0;
    // The source holds one channel after another, the output interleaves them. For size 6 and 2
    // channels, source bytes 0 to 2 go to 6, 8 and 10, and bytes 3 to 5 to 7, 9 and 11.
    for (uint64_t d = size + c; d < 2ull * size; d += channels) {
      prev = uint8_t(prev - m[src++]);
      m[d] = prev;
    }
  }
}

int absDiff(int a, int b) { return a > b ? a - b : b - a; }

void rgbDecode(uint8_t* m, uint32_t size, uint32_t r0, uint32_t r1) {
  int32_t width = int32_t(r0 - 3);
  int32_t posR = int32_t(r1);
  if (size >= kOutputAfterLimit || posR < 0) return;
  uint8_t* out = m + size;
  uint32_t src = 0;
  for (uint32_t c = 0; c < 3; c++) {
    uint32_t prev = 0;
    for (uint32_t i = c; i < size; i += 3) {
      // A 32-bit signed difference: a width near -2^31 wraps it negative,
      // and the pixel then has no neighbour above.
      int32_t u = int32_t(i - uint32_t(width));
      uint32_t predicted = prev;
      // Below 3 the upper-left neighbour at u - 3 would fall before the output.
      if (u >= 3) {
        // A negative width points the neighbours past the decoded part;
        // such reads stay inside the machine's memory.
        uint32_t a = m[(size + uint32_t(u)) & vm::kAddressMask];
        uint32_t b = m[(size + uint32_t(u) - 3) & vm::kAddressMask];
        // The Paeth predictor picks the neighbour closest to p, with ties going to left, then
        // above. For prev = 10, a = 20, b = 15, p is 15 and b wins.
        int p = int(prev) + int(a) - int(b);
        int pa = absDiff(p, int(prev));
        int pb = absDiff(p, int(a));
        int pc = absDiff(p, int(b));
        if (pa <= pb && pa <= pc)
          predicted = prev;
        else if (pb <= pc)
          predicted = a;
        else
          predicted = b;
      }
      prev = (predicted - m[src++]) & 0xFF;
      out[i] = uint8_t(prev);
    }
  }
  // Runs after all three planes are decoded, since it adds the middle byte back to both
  // neighbours. The signed bound keeps sizes below 2 from wrapping.
  for (int64_t i = posR; i < int64_t(size) - 2; i += 3) {
    uint8_t g = out[i + 1];
    out[i] = uint8_t(out[i] + g);
    out[i + 2] = uint8_t(out[i + 2] + g);
  }
}

void audioDecode(uint8_t* m, uint32_t size, uint32_t channels) {
  if (size >= kOutputAfterLimit) return;
  uint8_t* out = m + size;
  uint32_t src = 0;
  uint64_t visited = channels < size ? channels : size;
  for (uint64_t c = 0; c < visited; c++) {
    uint32_t prevByte = 0;
    int32_t prevDelta = 0, d1 = 0, d2 = 0, d3 = 0, k1 = 0, k2 = 0, k3 = 0;
    uint32_t e[7] = {};
    uint32_t n = 0;
    for (uint64_t i = c; i < size; i += channels) {
      d3 = d2;
      d2 = prevDelta - d1;
      d1 = prevDelta;
      int32_t sum = int32_t(8 * prevByte) + k1 * d1 + k2 * d2 + k3 * d3;
      uint32_t predicted = uint32_t(sum >> 3) & 0xFF;
      uint32_t cur = m[src++];
      uint32_t value = (predicted - cur) & 0xFF;
      out[i] = uint8_t(value);
      prevDelta = int8_t(uint8_t(value - prevByte));
      prevByte = value;
      // Scaled by 8 to match sum, where one step of a coefficient shifts the prediction by an
      // eighth of its history term.
      int32_t d = int32_t(int8_t(uint8_t(cur))) * 8;
      e[0] += uint32_t(absDiff(d, 0));
      e[1] += uint32_t(absDiff(d, d1));
      e[2] += uint32_t(absDiff(d, -d1));
      e[3] += uint32_t(absDiff(d, d2));
      e[4] += uint32_t(absDiff(d, -d2));
      e[5] += uint32_t(absDiff(d, d3));
      e[6] += uint32_t(absDiff(d, -d3));
      // Also true for the first sample, where all histories are zero, the seven sums tie and best
      // stays 0.
      if (n % 32 == 0) {
        uint32_t best = 0;
        for (uint32_t j = 1; j < 7; j++)
          if (e[j] < e[best]) best = j;
        for (uint32_t& s : e) s = 0;
        // Each sum measures the error had one coefficient been a step lower or higher, and the
        // smallest decides. The tests keep coefficients within -17 to 16.
        switch (best) {
          case 1: if (k1 >= -16) k1--; break;
          case 2: if (k1 < 16) k1++; break;
          case 3: if (k2 >= -16) k2--; break;
          case 4: if (k2 < 16) k2++; break;
          case 5: if (k3 >= -16) k3--; break;
          case 6: if (k3 < 16) k3++; break;
          default: break;
        }
      }
      n++;
    }
  }
}

// Returns the result length.
uint32_t caseRestore(uint8_t* m, uint32_t size) {
  uint32_t src = 0, dst = size;
  while (src < size) {
    uint8_t b = m[src++];
    if (b == 2) {
      b = m[src++];
      if (b != 2) b = uint8_t(b - 32);
    }
    m[dst++] = b;
  }
  return dst - size;
}

}  // namespace

// Both length and CRC must match; the code bytes themselves are not compared.
StdFilterKind recognizeStandardFilter(const uint8_t* code, uint32_t length) {
  uint32_t crc = crc32Of(code, length);
  for (const Signature& s : kSignatures)
    if (s.length == length && s.crc == crc) return s.kind;
  return StdFilterKind::None;
}

void runStandardFilter(uint32_t kind, uint8_t* memory, const uint32_t* regs) {
  uint32_t size = regs[4];
  uint8_t* resultLength = memory + vm::kResultLengthAddress;
  uint8_t* resultPos = memory + vm::kResultPosAddress;
  switch (StdFilterKind(kind)) {
    case StdFilterKind::X86Call:
      x86Translate(memory, size, regs[6], false);
      break;
    case StdFilterKind::X86CallJump:
      x86Translate(memory, size, regs[6], true);
      break;
    case StdFilterKind::ItaniumBranch:
      itaniumTranslate(memory, size, regs[6]);
      break;
    case StdFilterKind::DeltaChannels:
      store32(resultPos, size);
      deltaDecode(memory, size, regs[0]);
      break;
    case StdFilterKind::RgbPredict:
      store32(resultPos, size);
      rgbDecode(memory, size, regs[0], regs[1]);
      break;
    case StdFilterKind::AudioPredict:
      store32(resultPos, size);
      audioDecode(memory, size, regs[0]);
      break;
    case StdFilterKind::CaseRestore:
      // Checked here because caseRestore has no size test of its own. This is also the one kind
      // that stores a result length, as escapes shrink the data.
      if (size >= kOutputAfterLimit) break;
      store32(resultLength, caseRestore(memory, size));
      store32(resultPos, size);
      break;
    default:
      break;
  }
}
