// Block writing details a whole-stream round trip does not show.
#include "pack/lz_block_writer.h"

#include <gtest/gtest.h>

#include "roundtrip_util.h"
#include "support/corpus.h"

namespace {

using namespace lzenc;
using Bytes = std::vector<uint8_t>;

// The bytes a list of items stands for.
Bytes expand(const std::vector<Item>& items) {
  Bytes out;
  for (const Item& it : items) {
    if (it.kind == ItemKind::Literal) {
      out.push_back(uint8_t(it.value));
    } else {
      for (uint32_t i = 0; i < it.length; i++) out.push_back(out[out.size() - it.value]);
    }
  }
  return out;
}

TEST(LzBlockWriter, SixteenEqualLowOffsetsUseTheRepeatSymbol) {
  Bytes seed = corpus::pseudoRandom(100, 1);
  std::vector<Item> items;
  for (uint8_t b : seed) items.push_back(literalItem(b));
  // Distance 49: slot 10, low bits 0; 40 of them in a row, then others.
  for (int i = 0; i < 40; i++) items.push_back(Item{ItemKind::NewMatch, 0, 5, 49});
  for (int i = 0; i < 5; i++) items.push_back(Item{ItemKind::NewMatch, 0, 6, 50 + 3 * uint32_t(i)});
  LzBlockWriter w;
  BitWriter out;
  w.beginEntry(false);
  w.writeBlock(out, items.data(), items.size(), {}, false);
  EXPECT_GT(w.tables().len[kLowOffset + kLowRepeatSymbol], 0);
  w.endEntry(out);
  Bytes want = expand(items);
  PackedEntries p;
  p.packed.push_back(out.finish());
  std::vector<Bytes> got = unpackEntries(p, {want.size()}, false);
  EXPECT_EQ(got[0], want);
}

TEST(LzBlockWriter, SolidEntryKeepsTheTablesWhenTheyFit) {
  std::vector<Item> first, second;
  for (char c : std::string("abracadabra, abracadabra, abracadabra")) first.push_back(literalItem(uint8_t(c)));
  for (char c : std::string("cab bar")) second.push_back(literalItem(uint8_t(c)));
  LzBlockWriter w;
  PackedEntries p;
  BitWriter a, b;
  w.beginEntry(false);
  w.writeBlock(a, first.data(), first.size(), {}, true);
  w.endEntry(a);
  p.packed.push_back(a.finish());
  w.beginEntry(true);
  w.writeBlock(b, second.data(), second.size(), {}, true);
  w.endEntry(b);
  p.packed.push_back(b.finish());
  // Seven literals and the end, with no header in front.
  EXPECT_LE(p.packed[1].size(), 4u);
  std::vector<Bytes> got = unpackEntries(p, {expand(first).size(), expand(second).size()}, true);
  EXPECT_EQ(got[0], expand(first));
  EXPECT_EQ(got[1], expand(second));
}

TEST(LzBlockWriter, SymbolsTheOldTablesLackGetNewOnes) {
  std::vector<Item> first, second;
  for (char c : std::string("aaaa bbbb")) first.push_back(literalItem(uint8_t(c)));
  for (char c : std::string("xyz")) second.push_back(literalItem(uint8_t(c)));
  LzBlockWriter w;
  PackedEntries p;
  BitWriter a, b;
  w.beginEntry(false);
  w.writeBlock(a, first.data(), first.size(), {}, true);
  w.endEntry(a);
  p.packed.push_back(a.finish());
  w.beginEntry(true);
  w.writeBlock(b, second.data(), second.size(), {}, true);
  w.endEntry(b);
  p.packed.push_back(b.finish());
  std::vector<Bytes> got = unpackEntries(p, {9, 3}, true);
  EXPECT_EQ(got[1], expand(second));
  EXPECT_GT(w.tables().len['x'], 0);
}

TEST(LzBlockWriter, EveryMatchKindAtItsCodingBoundaries) {
  // History long enough for the farthest distance the encoder uses.
  std::vector<Item> items;
  for (uint8_t b : corpus::pseudoRandom(kMaxDistance + 100, 3)) items.push_back(literalItem(b));
  LzState st;
  auto add = [&](Item it) {
    if (it.kind == ItemKind::Recent) it.value = st.recent[it.recent];
    if (it.kind == ItemKind::RepeatLast) it.length = uint16_t(st.lastLength), it.value = st.lastDistance;
    st.apply(it);
    items.push_back(it);
  };
  // New distances where the length bonus steps up, at the shortest and
  // longest length each can code, and at the edges of the distance slots
  // with and without low-offset bits.
  for (uint32_t d : {1u, 4u, 5u, 32u, 33u, 8191u, 8192u, 131072u, 131073u, 262143u, 262144u, 1048576u, 1048577u,
                     kMaxDistance}) {
    add(Item{ItemKind::NewMatch, 0, uint16_t(minNewLength(d)), d});
    add(Item{ItemKind::NewMatch, 0, uint16_t(maxNewLength(d)), d});
  }
  // Short matches at both ends, then every recent slot at both lengths and
  // repeats of the last match after each kind.
  for (uint32_t d : {1u, 2u, 256u}) add(Item{ItemKind::Short, 0, 2, d});
  add(Item{ItemKind::RepeatLast, 0, 0, 0});
  for (uint8_t k = 0; k < 4; k++) {
    add(Item{ItemKind::Recent, k, uint16_t(kMinRecentLength), 0});
    add(Item{ItemKind::Recent, k, uint16_t(kMaxRecentLength), 0});
    add(Item{ItemKind::RepeatLast, 0, 0, 0});
  }
  add(Item{ItemKind::NewMatch, 0, uint16_t(maxNewLength(300000)), 300000});
  add(Item{ItemKind::RepeatLast, 0, 0, 0});
  LzBlockWriter w;
  BitWriter out;
  w.beginEntry(false);
  w.writeBlock(out, items.data(), items.size(), {}, false);
  w.endEntry(out);
  Bytes want = expand(items);
  PackedEntries p;
  p.packed.push_back(out.finish());
  std::vector<Bytes> got = unpackEntries(p, {want.size()}, false);
  ASSERT_EQ(got[0].size(), want.size());
  EXPECT_TRUE(got[0] == want);
}

}  // namespace
