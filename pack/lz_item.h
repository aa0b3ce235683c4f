// What the parsers produce: one item per literal, match or filter record,
// and the match state the decoder keeps, updated exactly as it updates it.
#pragma once
#include <cstdint>

#include "pack/lz_symbols.h"

namespace lzenc {

enum class ItemKind : uint8_t {
  Literal,     // value = the byte
  NewMatch,    // value = distance; coded with the length bonus
  Recent,      // recent = index 0..3 of the distance; value = that distance
  Short,       // length 2, value = distance 1..256
  RepeatLast,  // the last match again (symbol 258)
  Filter,      // value = index of the filter record of the entry
};

struct Item {
  ItemKind kind;
  uint8_t recent;
  uint16_t length;  // bytes produced (0 for filter records)
  uint32_t value;
};

inline Item literalItem(uint8_t b) { return Item{ItemKind::Literal, 0, 1, b}; }

// recentDistances and the last match, as the decoder holds them.
struct LzState {
  uint32_t recent[4] = {0, 0, 0, 0};
  uint32_t lastDistance = 0;
  uint32_t lastLength = 0;

  void apply(const Item& it) {
    switch (it.kind) {
      case ItemKind::NewMatch:
      case ItemKind::Short:
        recent[3] = recent[2];
        recent[2] = recent[1];
        recent[1] = recent[0];
        recent[0] = it.value;
        lastDistance = it.value;
        lastLength = it.length;
        break;
      case ItemKind::Recent: {
        uint32_t d = recent[it.recent];
        for (int i = it.recent; i > 0; i--) recent[i] = recent[i - 1];
        recent[0] = d;
        lastDistance = d;
        lastLength = it.length;
        break;
      }
      default:
        break;
    }
  }
};

}  // namespace lzenc
