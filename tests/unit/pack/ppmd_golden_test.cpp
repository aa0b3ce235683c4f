// Pins the exact packed bytes of fixed inputs at several orders and heap
// sizes. The model is shared by both directions, so a change that alters any
// model decision (a count, an escape estimate, an allocation, a restart on
// exhausted memory) changes these bytes even when encoder and decoder still
// agree with each other. The decoder must read every stream back.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "pack/bit_writer.h"
#include "pack/ppmd_encoder.h"
#include "support/memory_unpack_io.h"
#include "unpack/lz_decoder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Text with a vocabulary wide enough to give long contexts many states, and
// a little punctuation and high bytes so that escapes reach the root.
Bytes prose(size_t n) {
  static const char* const kWords[] = {
      "the",      "of",      "and",     "to",      "in",        "a",       "is",       "that",    "for",
      "it",       "as",      "with",    "be",      "on",        "not",     "this",     "by",      "are",
      "or",       "from",    "which",   "program", "license",   "files",   "software", "copy",    "source",
      "terms",    "work",    "version", "any",     "covered",   "modify",  "rights",   "must",    "code",
      "setup",    "folder",  "\xC4\xFA", "\xBA\xC3", "install", "options", "distribute", "notice", "conditions"};
  constexpr uint32_t kCount = sizeof(kWords) / sizeof(kWords[0]);
  std::string s;
  uint32_t seed = 20240611u, prev = 0;
  while (s.size() < n) {
    seed = seed * 1103515245u + 12345u;
    uint32_t r = seed >> 8;
    // The next word depends a little on the previous one: real contexts.
    uint32_t w = (r % 3 == 0) ? (prev * 7 + 3) % kCount : (r >> 4) % kCount;
    prev = w;
    s += kWords[w];
    uint32_t p = (r >> 12) % 23;
    s += p == 0 ? ".\n" : p == 1 ? ", " : p == 2 ? "; " : " ";
  }
  s.resize(n);
  return Bytes(s.begin(), s.end());
}

// All 256 byte values with a skewed distribution: wide contexts, rescales.
Bytes skewedBinary(size_t n) {
  Bytes b(n);
  uint32_t seed = 77u;
  for (size_t i = 0; i < n; i++) {
    seed = seed * 69069u + 1;
    uint32_t r = seed >> 16;
    b[i] = (r & 3) ? uint8_t(r % 24) : uint8_t(r >> 8);
  }
  return b;
}

uint64_t fnv1a(const Bytes& b) {
  uint64_t h = 0xCBF29CE484222325ull;
  for (uint8_t v : b) h = (h ^ v) * 0x100000001B3ull;
  return h;
}

Bytes encode(const Bytes& data, int order, int mib) {
  BitWriter w;
  PpmBlockEncoder enc;
  EXPECT_TRUE(enc.beginBlock(w, {order, mib, true, -1}));
  enc.encodeBytes(data.data(), data.size());
  enc.endEntry();
  EXPECT_FALSE(enc.failed());
  return w.finish();
}

Bytes decode(const Bytes& packed, size_t size) {
  MemoryUnpackIo io(packed);
  LzDecoder d(io);
  d.initWindow();
  d.expectedSize = size;
  d.decode(29, false);
  return io.output;
}

struct GoldenCase {
  const char* input;
  int order;
  int mib;
  size_t packedSize;
  uint64_t hash;
};

// 1 MiB heaps run out of memory on these inputs and restart the model.
constexpr GoldenCase kCases[] = {
    {"prose", 2, 1, 72657, 14541924007064095354ull},   {"prose", 4, 16, 52072, 8203784589750741472ull},
    {"prose", 6, 16, 52201, 9119338332918464810ull},   {"prose", 8, 1, 54509, 17468451376553584220ull},
    {"prose", 16, 1, 59844, 8196106357085031118ull},   {"prose", 64, 2, 57855, 16387310779339029062ull},
    {"binary", 4, 16, 152973, 15454824011014580506ull}, {"binary", 6, 1, 153837, 1762479006295408714ull},
    {"binary", 64, 1, 153840, 10463596368648327750ull},
};

TEST(PpmGolden, PackedBytesOfFixedInputsStayTheSame) {
  const Bytes text = prose(400000);
  const Bytes bin = skewedBinary(200000);
  for (const GoldenCase& c : kCases) {
    const Bytes& data = std::string(c.input) == "prose" ? text : bin;
    Bytes packed = encode(data, c.order, c.mib);
    EXPECT_EQ(packed.size(), c.packedSize) << c.input << " order " << c.order << " " << c.mib << " MiB";
    EXPECT_EQ(fnv1a(packed), c.hash) << c.input << " order " << c.order << " " << c.mib << " MiB";
    EXPECT_TRUE(decode(packed, data.size()) == data) << c.input << " order " << c.order << " " << c.mib << " MiB";
  }
}

}  // namespace
