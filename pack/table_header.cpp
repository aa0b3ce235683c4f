#include "pack/table_header.h"

#include <cstring>

#include "pack/huffman_builder.h"

namespace lzenc {

namespace {

constexpr uint32_t kCount = lz::kTableLengths;
constexpr uint32_t kRunMax = 138;
constexpr uint32_t kUnusedPrice = 1000;
constexpr uint8_t kRunExtraBits[20] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 7, 3, 7};

// The 20 code lengths: 4 bits each; 15 is an escape, followed by 0 for the
// length 15 itself or by n for a run of n + 2 zero lengths.
template <typename Put>
void codeLengthTable(const uint8_t* cl, Put put) {
  for (uint32_t i = 0; i < lz::kCodeLengthSymbols;) {
    uint32_t l = cl[i];
    if (l == 0) {
      uint32_t run = 0;
      while (i + run < lz::kCodeLengthSymbols && cl[i + run] == 0 && run < 17) run++;
      if (run >= 3) {
        put(15, 4);
        put(run - 2, 4);
        i += run;
        continue;
      }
    }
    put(l, 4);
    if (l == 15) put(0, 4);
    i++;
  }
}

uint64_t codeLengthTableBits(const uint8_t* cl) {
  uint64_t bits = 0;
  codeLengthTable(cl, [&](uint32_t, int n) { bits += uint64_t(n); });
  return bits;
}

// Indexes of a window that slides towards lower indexes, the one of the
// lowest cost last; of equal costs the lower index stays, as it is the
// shorter run.
class WindowMin {
 public:
  void clear() { head_ = tail_ = 0; }
  // j enters at the low end of the window.
  void enter(uint32_t j, const uint32_t* cost) {
    while (head_ < tail_ && cost[at_[tail_ - 1]] >= cost[j]) tail_--;
    if (head_ == tail_) head_ = tail_ = 0;
    at_[tail_++] = j;
  }
  // Drops the indexes above hi; -1 when the window is empty.
  int lowest(uint32_t hi) {
    while (head_ < tail_ && at_[head_] > hi) head_++;
    return head_ < tail_ ? int(at_[head_]) : -1;
  }

 private:
  uint32_t at_[kCount + 1];
  uint32_t head_ = 0, tail_ = 0;
};

// Cheapest split of the lengths into code-length steps under the given
// symbol prices. A run of r takes its cost from cost[i + r]; within a run of
// equal lengths the candidate ends form a window that slides down with i, so
// the cheapest end of each run symbol comes from a window minimum.
void cheapestSteps(const uint8_t* len, const uint8_t* prev, const uint32_t* price, std::vector<HeaderPlan::Step>& steps) {
  static thread_local uint32_t cost[kCount + 1];
  static thread_local uint16_t choice[kCount + 1];  // run length taken at i, 1 = single symbol
  static thread_local WindowMin windows[4];         // zero runs of 3..10, 11..138; repeats of 3..10, 11..138
  uint32_t zeroEnd[kCount + 1], sameEnd[kCount + 1];  // end of the run i is in, or i when none
  zeroEnd[kCount] = sameEnd[kCount] = kCount;
  for (int i = int(kCount) - 1; i >= 0; i--) {
    zeroEnd[i] = len[i] == 0 ? (i + 1 < int(kCount) && len[i + 1] == 0 ? zeroEnd[i + 1] : uint32_t(i + 1)) : uint32_t(i);
    // A repeat of the length before: only where there is one.
    sameEnd[i] = (i > 0 && len[i] == len[i - 1])
                     ? (i + 1 < int(kCount) && len[i + 1] == len[i] ? sameEnd[i + 1] : uint32_t(i + 1))
                     : uint32_t(i);
  }
  for (WindowMin& w : windows) w.clear();
  cost[kCount] = 0;
  for (int i = int(kCount) - 1; i >= 0; i--) {
    uint32_t t = (len[i] - prev[i]) & 15;
    uint32_t best = price[t] + cost[i + 1];
    uint16_t pick = 1;
    auto runs = [&](uint32_t end, WindowMin* w, uint32_t shortSymbol, uint16_t flag) {
      if (end == uint32_t(i)) {
        w[0].clear();
        w[1].clear();
        return;
      }
      uint32_t u = uint32_t(i);
      if (u + 3 <= end) w[0].enter(u + 3, cost);
      if (u + 11 <= end) w[1].enter(u + 11, cost);
      int j = w[0].lowest(u + 10 < end ? u + 10 : end);
      if (j >= 0) {
        uint32_t c = price[shortSymbol] + 3 + cost[j];
        if (c < best) best = c, pick = uint16_t((uint32_t(j) - u) | flag);
      }
      j = w[1].lowest(u + kRunMax < end ? u + kRunMax : end);
      if (j >= 0) {
        uint32_t c = price[shortSymbol + 1] + 7 + cost[j];
        if (c < best) best = c, pick = uint16_t((uint32_t(j) - u) | flag);
      }
    };
    runs(zeroEnd[i], windows, 18, 0);
    runs(sameEnd[i], windows + 2, 16, 0x8000);
    cost[i] = best;
    choice[i] = pick;
  }
  steps.clear();
  for (uint32_t i = 0; i < kCount;) {
    uint16_t pick = choice[i];
    if (pick == 1) {
      steps.push_back({uint8_t((len[i] - prev[i]) & 15), 0});
      i++;
      continue;
    }
    uint32_t r = pick & 0x7FFF;
    bool same = (pick & 0x8000) != 0;
    if (r <= 10) {
      steps.push_back({uint8_t(same ? 16 : 18), uint8_t(r - 3)});
    } else {
      steps.push_back({uint8_t(same ? 17 : 19), uint8_t(r - 11)});
    }
    i += r;
  }
}

uint64_t planFor(const uint8_t* len, const uint8_t* prev, HeaderPlan& plan) {
  uint32_t price[20];
  for (int s = 0; s < 20; s++) price[s] = 4;
  for (int pass = 0; pass < 3; pass++) {
    cheapestSteps(len, prev, price, plan.steps);
    uint32_t freq[20] = {};
    for (const auto& st : plan.steps) freq[st.symbol]++;
    huff::buildLengths(freq, 20, huff::kMaxCodeLength, plan.codeLengths);
    for (int s = 0; s < 20; s++) price[s] = plan.codeLengths[s] ? plan.codeLengths[s] : kUnusedPrice;
  }
  // The table must match the final steps exactly.
  uint32_t freq[20] = {};
  for (const auto& st : plan.steps) freq[st.symbol]++;
  huff::buildLengths(freq, 20, huff::kMaxCodeLength, plan.codeLengths);
  uint64_t bits = 2 + codeLengthTableBits(plan.codeLengths);
  for (const auto& st : plan.steps) bits += plan.codeLengths[st.symbol] + kRunExtraBits[st.symbol];
  return bits;
}

}  // namespace

namespace {

uint64_t greedyBits(const uint8_t* len, const uint8_t* prev) {
  uint32_t freq[20] = {};
  uint64_t extra = 0;
  for (uint32_t i = 0; i < kCount;) {
    uint32_t run = 1;
    if (len[i] == 0) {
      while (i + run < kCount && len[i + run] == 0 && run < kRunMax) run++;
    } else if (i > 0 && len[i] == len[i - 1]) {
      while (i + run < kCount && len[i + run] == len[i] && run < kRunMax) run++;
    }
    if (run >= 3 && (len[i] == 0 || prev[i] != len[i])) {
      uint32_t sym = (len[i] == 0 ? 18 : 16) + (run > 10 ? 1 : 0);
      freq[sym]++;
      extra += kRunExtraBits[sym];
      i += run;
    } else {
      freq[(len[i] - prev[i]) & 15]++;
      i++;
    }
  }
  uint8_t cl[20];
  huff::buildLengths(freq, 20, huff::kMaxCodeLength, cl);
  return 2 + codeLengthTableBits(cl) + huff::codedBits(freq, cl, 20) + extra;
}

}  // namespace

uint64_t estimateHeaderBits(const uint8_t* lengths, const uint8_t* previous) {
  static const uint8_t kZeros[kCount] = {};
  uint64_t keep = greedyBits(lengths, previous), zero = greedyBits(lengths, kZeros);
  return keep < zero ? keep : zero;
}

void planHeader(const uint8_t* lengths, const uint8_t* previous, HeaderPlan& plan) {
  static const uint8_t kZeros[kCount] = {};
  HeaderPlan fromZero;
  uint64_t keepBits = planFor(lengths, previous, plan);
  uint64_t zeroBits = planFor(lengths, kZeros, fromZero);
  if (zeroBits < keepBits) {
    plan = fromZero;
    plan.keepPrevious = false;
    plan.bits = zeroBits;
  } else {
    plan.keepPrevious = true;
    plan.bits = keepBits;
  }
}

void writeHeader(BitWriter& w, const HeaderPlan& plan) {
  w.alignToByte();
  w.putBits(0, 1);  // an LZ block
  w.putBits(plan.keepPrevious ? 1 : 0, 1);
  codeLengthTable(plan.codeLengths, [&](uint32_t v, int n) { w.putBits(v, n); });
  uint16_t codes[20];
  huff::assignCodes(plan.codeLengths, 20, codes);
  for (const auto& st : plan.steps) {
    w.putBits(codes[st.symbol], plan.codeLengths[st.symbol]);
    if (kRunExtraBits[st.symbol]) w.putBits(st.extra, kRunExtraBits[st.symbol]);
  }
}

}  // namespace lzenc
