// Seeds of the PPMd target. Its input is a control byte (order code, heap
// size, number of continuing blocks) and the bodies of the blocks after their
// headers, split evenly; or, with a control byte of 0 or 0x20, the plan of a
// damaged block: order, damages, then the text that is encoded.
#include <cstring>

#include "fuzz/seeds/seed_set.h"
#include "pack/bit_writer.h"
#include "pack/ppmd_encoder.h"

namespace {

struct BlockPlan {
  int order;
  int memoryMiB;             // 1 or 2: what the control byte can say
  std::vector<Bytes> texts;  // the first restarts the model, the others continue it
};

// The control byte and the block bodies, the header bytes the target adds
// itself left out; every body is padded to the longest, so that the even
// split finds each one at its start.
Bytes encodePlan(const BlockPlan& plan) {
  PpmBlockEncoder enc;
  std::vector<Bytes> bodies;
  for (size_t b = 0; b < plan.texts.size(); b++) {
    BitWriter w;
    if (!enc.beginBlock(w, {plan.order, plan.memoryMiB, b == 0, -1})) return {};
    enc.encodeBytes(plan.texts[b].data(), plan.texts[b].size());
    if (b + 1 == plan.texts.size())
      enc.endEntry();
    else
      enc.endBlock();
    if (enc.failed()) return {};
    Bytes bytes = w.finish();
    size_t header = b == 0 ? 2 : 1;
    bodies.emplace_back(bytes.begin() + long(header), bytes.end());
  }
  size_t longest = 0;
  for (const Bytes& b : bodies) longest = b.size() > longest ? b.size() : longest;
  const int order = PpmBlockEncoder::representableOrder(plan.order);
  const uint32_t orderCode = order <= 16 ? uint32_t(order - 1) : uint32_t(15 + (order - 16) / 3);
  Bytes out;
  out.push_back(uint8_t(orderCode | (plan.memoryMiB == 2 ? 0x20 : 0) | ((bodies.size() - 1) << 6)));
  for (Bytes& body : bodies) {
    body.resize(longest, 0);
    out.insert(out.end(), body.begin(), body.end());
  }
  return out;
}

struct Damage {
  uint16_t at;
  uint8_t mask;
};

// Input of the damaging mode: the target encodes the text itself.
Bytes damagePlan(bool bigHeap, int order, const std::vector<Damage>& damages, const Bytes& text) {
  Bytes out{uint8_t(bigHeap ? 0x20 : 0), uint8_t(order - 2), uint8_t(damages.size())};
  for (const Damage& d : damages) {
    out.push_back(uint8_t(d.at >> 8));
    out.push_back(uint8_t(d.at));
    out.push_back(d.mask);
  }
  out.insert(out.end(), text.begin(), text.end());
  return out;
}

}  // namespace

void addPpmdSeeds(SeedSet& set) {
  const Bytes text = seedText(600);
  Bytes escapes = seedText(200, 3);
  // The escape byte 2 of a fresh stream, doubled by the encoder.
  for (size_t i = 7; i < escapes.size(); i += 29) escapes[i] = 2;
  const struct {
    const char* name;
    BlockPlan plan;
  } plans[] = {
      {"order2", {2, 1, {text}}},
      {"order6", {6, 1, {text}}},
      {"order16_escapes", {16, 1, {escapes}}},
      {"order64", {64, 1, {text}}},
      {"order8_heap2", {8, 2, {seedText(400, 1)}}},
      {"order4_noise", {4, 1, {seedNoise(300, 7)}}},
      // The target decodes each block to the end of its bytes, past the end
      // code, so a continuing block meets a model grown beyond the encoder's:
      // it starts over a large model rather than decoding as written.
      {"two_blocks", {6, 1, {seedText(300, 2), seedText(300, 4)}}},
      {"four_blocks", {5, 1, {seedText(150, 1), seedNoise(100, 3), escapes, seedText(150, 2)}}},
      // Contexts that keep branching grow the model at every order.
      {"order64_words", {64, 1, {seedWords(1200, 11)}}},
      {"order12_words_heap2", {12, 2, {seedWords(700, 12), seedWords(700, 13)}}},
  };
  for (const auto& p : plans) set.add("ppmd", p.name, encodePlan(p.plan));

  set.add("ppmd", "damaged_order7", damagePlan(false, 7, {{0x0010, 0x40}, {0x0120, 0x08}}, seedText(120)));
  set.add("ppmd", "damaged_order17_heap2", damagePlan(true, 17, {{0x0030, 0x02}}, escapes));
  // Three times this much text at order 64 all but fills a 1 MiB heap: the
  // allocator takes units the slow way and merges free blocks.
  set.add("ppmd", "damaged_order64_words", damagePlan(false, 64, {{0x0400, 0x20}}, seedWords(1600, 14)));
  set.add("ppmd", "damaged_order64",
          damagePlan(false, 64, {{0x0200, 0x10}, {0x0004, 0x80}, {0x0090, 0x01}}, seedText(300, 2)));
}
