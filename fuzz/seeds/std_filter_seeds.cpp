// Packed streams whose filter records carry code the filter machine takes
// for each of its seven standard programs (by length and CRC-32), so that
// the native routines run: our own compressor never emits those programs,
// and mutated code almost never hits a length and a CRC by chance.
//
// The code is made to measure: for the program's length, bytes whose first
// one is the XOR of the others (the code's own check) and whose CRC-32 is the
// program's, which four free bytes give as a 32x32 system over GF(2).
#include <cstring>
#include <utility>

#include "crypto/crc32.h"
#include "fuzz/seeds/seed_set.h"
#include "support/lz_stream_builder.h"
#include "unpack/lz_decoder.h"
#include "unpack/unpack_io.h"

namespace {

Bytes codeWithCrc(uint32_t length, uint32_t crc) {
  for (uint32_t at = 1; at + 4 <= length; at++) {
    Bytes code(length);
    for (uint32_t i = 0; i < length; i++) code[i] = uint8_t(i * 37 + 11);
    auto eval = [&](uint32_t x) {
      for (int k = 0; k < 4; k++) code[at + k] = uint8_t(x >> (8 * k));
      uint8_t sum = 0;
      for (uint32_t i = 1; i < length; i++) sum ^= code[i];
      code[0] = sum;
      return crc32Of(code.data(), code.size());
    };
    // CRC-32 is affine in the input bits: solve for the four bytes.
    const uint32_t base = eval(0);
    uint32_t column[32];
    for (int i = 0; i < 32; i++) column[i] = eval(1u << i) ^ base;
    uint64_t rows[32];  // bits 0..31: coefficients; bit 32: right-hand side
    const uint32_t rhs = crc ^ base;
    for (int r = 0; r < 32; r++) {
      rows[r] = uint64_t((rhs >> r) & 1) << 32;
      for (int i = 0; i < 32; i++) rows[r] |= uint64_t((column[i] >> r) & 1) << i;
    }
    bool solvable = true;
    for (int i = 0; i < 32 && solvable; i++) {
      int p = i;
      while (p < 32 && !((rows[p] >> i) & 1)) p++;
      if (p == 32) {
        solvable = false;
        break;
      }
      std::swap(rows[i], rows[p]);
      for (int r = 0; r < 32; r++)
        if (r != i && ((rows[r] >> i) & 1)) rows[r] ^= rows[i];
    }
    if (!solvable) continue;
    uint32_t x = 0;
    for (int i = 0; i < 32; i++) x |= uint32_t((rows[i] >> 32) & 1) << i;
    if (eval(x) == crc) return code;
  }
  return {};
}

struct Program {
  const char* name;
  uint32_t length;
  uint32_t crc;
  uint32_t r0, r1;  // the registers the routine reads
};

// The standard programs by the length and CRC-32 the machine knows them by.
constexpr Program kPrograms[] = {
    {"x86_call", 53, 0xAD576887, 0, 0},        {"x86_call_jump", 57, 0x3CD7E57E, 0, 0},
    {"itanium", 120, 0x3769893F, 0, 0},        {"delta", 29, 0x0E06077D, 3, 0},
    {"rgb", 149, 0x1C2C5DC8, 3 * 16 + 3, 1},   {"audio", 216, 0xBC85E701, 2, 0},
    {"case_restore", 40, 0x46B9C560, 0, 0},
};

// Bytes each routine has work in: calls and jumps, bundles of branch
// templates, channels, text with the case routine's escapes.
Bytes blockFor(const Program& p, size_t size) {
  Bytes b = seedNoise(size, 21);
  const std::string name = p.name;
  if (name.rfind("x86", 0) == 0) {
    for (size_t i = 0; i + 5 <= size; i += 9) b[i] = (i / 9) % 2 ? 0xE8 : 0xE9;
  } else if (name == "itanium") {
    for (size_t i = 0; i < size; i += 16) b[i] = uint8_t(16 + (i / 16) % 16);
  } else if (name == "case_restore") {
    const Bytes text = seedText(size, 5);
    for (size_t i = 0; i < size; i++) b[i] = i % 17 == 3 ? (i % 2 ? 0x01 : 0x02) : text[i];
  } else {
    for (size_t i = 0; i < size; i++) b[i] = uint8_t(i % 7 + (i / 64));
  }
  return b;
}

// Counts and keeps the decoder's output, for the entry's size and CRC.
class Collect : public UnpackIo {
 public:
  explicit Collect(const Bytes& in) : input(in) {}
  int readPacked(uint8_t* buffer, int count) override {
    const size_t n = std::min(size_t(count), input.size() - pos);
    std::memcpy(buffer, input.data() + pos, n);
    pos += n;
    return int(n);
  }
  void writeUnpacked(const uint8_t* buffer, int count) override { output.insert(output.end(), buffer, buffer + count); }
  const Bytes& input;
  size_t pos = 0;
  Bytes output;
};

}  // namespace

std::vector<StdFilterStream> stdFilterStreams() {
  std::vector<StdFilterStream> out;
  for (const Program& p : kPrograms) {
    const Bytes code = codeWithCrc(p.length, p.crc);
    if (code.empty()) return {};
    const Bytes block = blockFor(p, 480);
    // One record (a new filter over the next 480 bytes, R0 and R1 given,
    // the code), the block as literals, then the end of the entry.
    RecordWriter rec;
    rec.number(1);
    rec.number(0);
    rec.number(uint32_t(block.size()));
    rec.putBits(0x03, 7);
    rec.number(p.r0);
    rec.number(p.r1);
    rec.number(uint32_t(code.size()));
    rec.bytes(code);
    LzStreamBuilder b;
    b.header();
    b.filterRecord(0x80 | 0x20 | 0x10, rec.finish());
    b.literals(block);
    b.endOfEntry();
    StdFilterStream s;
    s.name = p.name;
    s.packed = b.finishPadded();
    Collect io(s.packed);
    LzDecoder decoder(io);
    decoder.initWindow();
    decoder.expectedSize = block.size();
    decoder.decode(29, false);
    s.unpacked = std::move(io.output);
    // The case routine's output is shorter than its block (escapes go).
    if (s.unpacked.empty()) return {};
    out.push_back(std::move(s));
  }
  return out;
}
