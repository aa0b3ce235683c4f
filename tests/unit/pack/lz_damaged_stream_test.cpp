// Damaged streams of our own encoder, filter records included: the decoder
// stops by itself on every one of them, and the same decoder then decodes
// the intact stream exactly, as the extraction driver relies on when a fresh
// stream follows a damaged one.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "roundtrip_util.h"
#include "support/corpus.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Damage {
  const char* name;
  // Changes one entry's packed bytes; rng picks where and how.
  void (*apply)(Bytes& packed, std::mt19937& rng);
};

// The block header and the first filter records, with the program code,
// sit at the start of an entry.
size_t nearStart(const Bytes& p, std::mt19937& rng) { return rng() % std::min<size_t>(p.size(), 1024); }

const Damage kDamages[] = {
    {"bit flipped anywhere", [](Bytes& p, std::mt19937& rng) { p[rng() % p.size()] ^= uint8_t(1u << (rng() % 8)); }},
    {"bit flipped near the start",
     [](Bytes& p, std::mt19937& rng) { p[nearStart(p, rng)] ^= uint8_t(1u << (rng() % 8)); }},
    {"byte replaced near the start", [](Bytes& p, std::mt19937& rng) { p[nearStart(p, rng)] = uint8_t(rng()); }},
    {"cut short", [](Bytes& p, std::mt19937& rng) { p.resize(rng() % p.size()); }},
    {"cut short after a damaged byte",
     [](Bytes& p, std::mt19937& rng) {
       size_t at = rng() % p.size();
       p[at] = uint8_t(rng());
       p.resize(at + 1);
     }},
    {"stretch of noise",
     [](Bytes& p, std::mt19937& rng) {
       size_t at = rng() % p.size();
       for (size_t i = at; i < p.size() && i < at + 64; i++) p[i] = uint8_t(rng());
     }},
};

// A solid stream of filtered entries (x86, edge prediction, audio, delta)
// and text between them, and one decoder that decodes streams of it.
class LzDamagedStream : public ::testing::Test {
 protected:
  LzDamagedStream() : dec(io) {
    CompressOptions o;
    o.level = 3;
    o.ppmd.enabled = false;
    o.ppmd.automatic = false;
    good = packEntries(entries, o, true);
    dec.initWindow();
  }

  std::vector<Bytes> decodeAll(const std::vector<Bytes>& packed) {
    std::vector<Bytes> out;
    for (size_t i = 0; i < packed.size(); i++) {
      io.setInput(packed[i]);
      io.output.clear();
      dec.expectedSize = entries[i].size();
      dec.decode(29, i > 0);
      out.push_back(io.output);
    }
    return out;
  }

  // The intact stream after a damaged one: a full reset leaves nothing of
  // the damage behind (filters, tables, window, match state).
  void expectIntactStreamDecodes(const std::string& after) {
    std::vector<Bytes> out = decodeAll(good.packed);
    for (size_t i = 0; i < entries.size(); i++)
      ASSERT_TRUE(out[i] == entries[i]) << after << ", entry " << i << " differs";
  }

  std::vector<Bytes> entries = {corpus::x86Code(60000), corpus::bmp24(120, 80, 1), corpus::englishText(20000),
                                corpus::wav16(2, 8000, 2), corpus::recordTable(3000, 3)};
  PackedEntries good;
  MemoryUnpackIo io;
  LzDecoder dec;
};

TEST_F(LzDamagedStream, DecoderStopsAndRecoversForTheNextStream) {
  std::mt19937 rng(12);
  for (const Damage& d : kDamages) {
    int noticed = 0;
    for (int trial = 0; trial < 40; trial++) {
      std::vector<Bytes> bad = good.packed;
      size_t victim = rng() % bad.size();
      if (bad[victim].empty()) continue;
      d.apply(bad[victim], rng);
      if (decodeAll(bad) != entries) noticed++;
      expectIntactStreamDecodes(std::string(d.name) + ", trial " + std::to_string(trial) + ", entry " +
                                std::to_string(victim) + " damaged");
      if (HasFatalFailure()) return;
    }
    // The damage reached the decoder's output at least sometimes.
    EXPECT_GT(noticed, 0) << d.name;
  }
}

TEST_F(LzDamagedStream, RandomStreamsStopAndLeaveTheDecoderSound) {
  // Random bytes as an entry and its solid continuation. The first byte
  // mostly announces an LZ block with new tables, so that the random tables
  // and symbols, filter records among them, are decoded.
  std::mt19937 rng(13);
  for (int trial = 0; trial < 200; trial++) {
    std::vector<Bytes> streams(2);
    for (Bytes& b : streams) {
      b.resize(1 + rng() % 6000);
      for (uint8_t& x : b) x = uint8_t(rng());
      if (trial % 4 != 0) b[0] &= 0x7F;
    }
    decodeAll(streams);
    expectIntactStreamDecodes("random stream " + std::to_string(trial));
    if (HasFatalFailure()) return;
  }
}

}  // namespace
