// The PPMd (variant H) context model shared by the decoder and the encoder.
// Only the choice of a symbol differs between the two directions: the
// decoder picks the state whose interval holds the coder's count, the encoder
// the state of the symbol it is given. Everything the model learns from that
// choice is the same code, so both sides stay in step bit for bit.
//
// Heap records (references are offsets into the UnitAllocator's heap, 0 =
// none):
//   state,   6 bytes: symbol u8, freq u8, successor u32 (a context, a text
//            position, or none).
//   context, 12 bytes: numStats u16; then summFreq u16 and stats u32 when
//            numStats > 1, or the single state in place (it overlays both);
//            suffix u32 (one order shorter, none for the root).
//
// Damaged streams drive the model like any other symbol sequence, so its
// records stay consistent; but a stream that failed in the middle of a symbol
// and then continues (a later block of the same model) can leave references
// the model never made. Every reference is therefore checked before use: with
// the context validity rule where the format applies it, and otherwise
// against the heap bounds, so nothing outside the heap is ever read or
// written.
#pragma once
#include <cstdint>
#include <cstring>

#include "unpack/ppmd_alloc.h"

namespace ppmd {

constexpr int kMaxOrder = 64;
constexpr int kMaxEscapes = 4 * kMaxOrder;
constexpr uint32_t kMaxFreq = 124;
constexpr uint32_t kBinScale = 1u << 14;
constexpr uint32_t kInterval = 128;
constexpr uint32_t kPeriodBits = 7;
constexpr uint32_t kStateSize = 6;
constexpr uint32_t kContextSize = 12;

inline uint32_t ld16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
inline void st16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
inline uint32_t ld32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void st32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// Field offsets.
constexpr uint32_t kNumStats = 0, kSummFreq = 2, kOneState = 2, kStats = 4, kSuffix = 8;
constexpr uint32_t kSymbol = 0, kFreq = 1, kSuccessor = 2;

inline void swapStates(uint8_t* a, uint8_t* b) {
  uint8_t t[kStateSize];
  std::memcpy(t, a, kStateSize);
  std::memcpy(a, b, kStateSize);
  std::memcpy(b, t, kStateSize);
}

}  // namespace ppmd

struct EscapeEstimator {
  uint16_t summ = 0;
  uint8_t shift = 0;
  uint8_t count = 0;
};

class PpmCore {
 public:
  // Fresh model of the given order (2..64) on the reserved heap.
  void startModel(int order);
  void restartModel();
  // Codes one symbol: the decoder ignores `symbol` and returns what it
  // decoded; the encoder returns `symbol`. -1: the stream does not fit the
  // model (decoding) or the coder cannot represent it (encoding).
  template <class Coder>
  int codeSymbol(Coder& coder, int symbol);

  bool hasModel() const { return heap.heapSize != 0 && currentContext != 0; }
  // Drops the model and its heap.
  void release() {
    heap.releaseHeap();
    currentContext = longestContext = lastState = 0;
  }
  // Drops the model; the heap's block stays allocated for the next start.
  void drop() {
    heap.dropHeap();
    currentContext = longestContext = lastState = 0;
  }

  UnitAllocator heap;
  EscapeEstimator escapeEstimators[25][16];
  EscapeEstimator rootEstimator;
  uint32_t currentContext = 0;
  uint32_t longestContext = 0;
  uint32_t lastState = 0;
  uint32_t maskedCount = 0;
  uint32_t binaryEscapeInit = 0;
  int32_t orderDrop = 0;
  int32_t modelOrder = 0;
  int32_t runScore = 0;
  int32_t runScoreStart = 0;
  uint8_t maskStamp[256] = {};
  uint8_t statesToRow[256] = {};
  uint8_t statesToBinColumn[256] = {};
  uint8_t highSymbolFlag[256] = {};
  uint8_t maskGeneration = 0;
  uint8_t lastWasHit = 0;
  uint8_t prevHighFlag = 0;
  uint16_t binaryProb[128][64] = {};

  // A context reference as the format defines validity: above the text and
  // not past heapEnd.
  bool validContext(uint32_t r) const { return r > heap.textPos && r <= heap.heapEnd; }
  // A record of `bytes` bytes at r lies inside the heap (and r is not none).
  bool inHeap(uint32_t r, uint32_t bytes) const { return r != 0 && r <= heap.allocSize() - bytes; }
  // The state array of a context with n states (2..256) can be used.
  bool validStats(uint32_t r, uint32_t n) const {
    return r > heap.textPos && r <= heap.heapEnd && n * ppmd::kStateSize <= heap.allocSize() - r;
  }

  // Starts loading the record at r. A prefetch never faults, so a wild
  // reference costs nothing but the load; the address is formed as an
  // integer since it may lie outside the heap.
  void prefetch(uint32_t r) const {
    __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(heap.base) + r));
  }
  // Starts loading the state array of context c (read from its record,
  // which should have arrived by now); c must be at most heapEnd.
  void prefetchStates(uint32_t c) const {
    const uint8_t* x = heap.base + c;
    if (ppmd::ld16(x + ppmd::kNumStats) != 1) prefetch(ppmd::ld32(x + ppmd::kStats));
  }

  void rescaleContext(uint8_t* c);
  bool learnSymbol();  // false: a reference the model never made
  uint32_t buildSuccessors(bool skip, uint32_t p1);
  void restartAfterExhaustion() {
    restartModel();
    maskGeneration = 0;
  }
  // The state for `symbol` in context c (its one state, or found by a scan),
  // or 0 when the context does not hold it.
  uint32_t findState(uint32_t c, uint32_t symbol) const;

 private:
  template <class Coder>
  bool codeInContext(Coder& coder, uint8_t* c, int symbol);
  template <class Coder>
  bool codeBinary(Coder& coder, uint8_t* c, int symbol);
  template <class Coder>
  bool codeMasked(Coder& coder, int symbol);
};

template <class Coder>
inline bool PpmCore::codeInContext(Coder& coder, uint8_t* c, int symbol) {
  using namespace ppmd;
  uint8_t* h = heap.base;
  uint32_t n = ld16(c + kNumStats);
  uint32_t total = ld16(c + kSummFreq);
  uint8_t* p = h + ld32(c + kStats);
  // The first state is the likeliest: its successor is probably the next
  // context.
  prefetch(ld32(p + kSuccessor));
  if (!coder.setTotal(total)) return false;
  uint32_t sum = p[kFreq];
  bool first;
  if constexpr (Coder::kDecodes)
    first = coder.countBelow(sum);
  else
    first = p[kSymbol] == uint32_t(symbol);
  if (first) {
    coder.highCount = sum;
    lastWasHit = 2 * sum > total;
    runScore += lastWasHit;
    p[kFreq] = uint8_t(sum + 4);
    st16(c + kSummFreq, total + 4);
    lastState = uint32_t(p - h);
    if (p[kFreq] > kMaxFreq) rescaleContext(c);
    coder.lowCount = 0;
    return true;
  }
  if (lastState == 0) return false;
  // Decoding compares the count with each bound by multiplying (countBelow)
  // instead of dividing it out once: a few multiplications cost less than
  // the division, and the answers are the same.
  if constexpr (Coder::kDecodes) {
    if (!coder.countBelow(total)) return false;
  }
  lastWasHit = 0;
  uint8_t* end = p + n * kStateSize;
  for (p += kStateSize; p != end; p += kStateSize) {
    uint32_t f = p[kFreq];
    bool found;
    if constexpr (Coder::kDecodes)
      found = coder.countBelow(sum + f);
    else
      found = p[kSymbol] == uint32_t(symbol);
    if (found) {
      coder.lowCount = sum;
      coder.highCount = sum + f;
      p[kFreq] = uint8_t(f + 4);
      st16(c + kSummFreq, total + 4);
      lastState = uint32_t(p - h);
      uint8_t* before = p - kStateSize;
      if (p[kFreq] > before[kFreq]) {
        swapStates(p, before);
        lastState -= kStateSize;
        if (before[kFreq] > kMaxFreq) rescaleContext(c);
      }
      return true;
    }
    sum += f;
  }
  // An escape: the suffix's states come next.
  uint32_t suffix = ld32(c + kSuffix);
  if (inHeap(suffix, kContextSize) && ld16(h + suffix + kNumStats) != 1) prefetch(ld32(h + suffix + kStats));
  prevHighFlag = highSymbolFlag[h[lastState + kSymbol]];
  coder.lowCount = sum;
  coder.highCount = total;
  uint8_t g = maskGeneration;
  for (p = h + ld32(c + kStats); p != end; p += kStateSize) maskStamp[p[kSymbol]] = g;
  maskedCount = n;
  lastState = 0;
  return true;
}

template <class Coder>
inline bool PpmCore::codeBinary(Coder& coder, uint8_t* c, int symbol) {
  using namespace ppmd;
  uint8_t* h = heap.base;
  uint8_t* s = c + kOneState;
  prefetch(ld32(s + kSuccessor));
  prevHighFlag = highSymbolFlag[h[lastState + kSymbol]];
  uint32_t suffix = ld32(c + kSuffix);
  if (!inHeap(suffix, kContextSize)) return false;
  uint32_t suffixStates = ld16(h + suffix + kNumStats);
  // Learning a hit counts the symbol in the suffix's states as well.
  if (suffixStates != 1) prefetch(ld32(h + suffix + kStats));
  uint32_t freq = s[kFreq];
  if (suffixStates - 1 > 255 || freq - 1 > 127) return false;
  uint16_t& p = binaryProb[freq - 1][lastWasHit + statesToBinColumn[suffixStates - 1] + prevHighFlag +
                                     2 * highSymbolFlag[s[kSymbol]] + (runScore < 0 ? 32 : 0)];
  coder.setTotal14();
  bool hit;
  if constexpr (Coder::kDecodes)
    hit = coder.countBelow(p);
  else
    hit = s[kSymbol] == uint32_t(symbol);
  uint32_t pv = p;
  if (hit) {
    lastState = uint32_t(s - h);
    if (freq < 128) s[kFreq] = uint8_t(freq + 1);
    coder.lowCount = 0;
    coder.highCount = pv;
    p = uint16_t(pv + kInterval - ((pv + 32) >> kPeriodBits));
    lastWasHit = 1;
    runScore++;
  } else {
    static constexpr uint8_t kEscapeInit[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};
    coder.lowCount = pv;
    p = uint16_t(pv - ((pv + 32) >> kPeriodBits));
    coder.highCount = kBinScale;
    binaryEscapeInit = kEscapeInit[p >> 10];
    maskedCount = 1;
    maskStamp[s[kSymbol]] = maskGeneration;
    lastWasHit = 0;
    lastState = 0;
  }
  return true;
}

template <class Coder>
inline bool PpmCore::codeMasked(Coder& coder, int symbol) {
  using namespace ppmd;
  uint8_t* h = heap.base;
  uint8_t* c = h + currentContext;
  uint32_t n = ld16(c + kNumStats);
  uint32_t statsRef = ld32(c + kStats);
  if (n < 2 || n > 256 || maskedCount >= n || !validStats(statsRef, n)) return false;
  uint32_t d = n - maskedCount;
  uint32_t summFreq = ld16(c + kSummFreq);
  EscapeEstimator* e;
  uint32_t total;
  if (n != 256) {
    uint32_t suffix = ld32(c + kSuffix);
    if (!inHeap(suffix, kContextSize)) return false;
    int32_t suffixStates = int32_t(ld16(h + suffix + kNumStats));
    if (suffixStates != 1) prefetch(ld32(h + suffix + kStats));
    e = &escapeEstimators[statesToRow[d - 1]][(int32_t(d) < suffixStates - int32_t(n) ? 1 : 0) +
                                              (summFreq < 11 * n ? 2 : 0) + (maskedCount > d ? 4 : 0) +
                                              prevHighFlag];
    uint32_t esc = uint32_t(e->summ) >> e->shift;
    e->summ = uint16_t(e->summ - esc);
    total = esc ? esc : 1;
  } else {
    e = &rootEstimator;
    total = 1;
  }
  // The unmasked states in array order: the first pass sums their counts
  // (the running sums are kept for decoding), the second finds the symbol.
  // The first pass adds counts without a branch on the mask, which differs
  // at every escape and would mispredict. In a model that is consistent
  // exactly d states are unmasked and the sums run to the end of the array;
  // otherwise only the first d count.
  uint8_t g = maskGeneration;
  uint8_t* first = h + statsRef;
  uint8_t* last = first + n * kStateSize;
  uint32_t sums[256];
  uint32_t sum = 0, open = 0;
  uint8_t* p = first;
  uint32_t* out = sums;
  for (; last - p >= ptrdiff_t(2 * kStateSize); p += 2 * kStateSize, out += 2) {
    uint32_t o = maskStamp[p[kSymbol]] != g;
    uint32_t o2 = maskStamp[p[kStateSize + kSymbol]] != g;
    open += o + o2;
    sum += p[kFreq] & (0u - o);
    out[0] = sum;
    sum += p[kStateSize + kFreq] & (0u - o2);
    out[1] = sum;
  }
  if (p != last) {
    uint32_t o = maskStamp[p[kSymbol]] != g;
    open += o;
    sum += p[kFreq] & (0u - o);
    out[0] = sum;
  }
  if (open < d) return false;
  uint32_t counted = n;
  if (open > d) {
    counted = 0;
    for (uint32_t k = 0; k < d; counted++) k += maskStamp[first[counted * kStateSize + kSymbol]] != g;
    sum = sums[counted - 1];
    last = first + counted * kStateSize;
  }
  total += sum;
  if (!coder.setTotal(total)) return false;
  uint8_t* s = nullptr;
  if constexpr (Coder::kDecodes) {
    if (!coder.countBelow(total)) return false;
    if (coder.countBelow(sum)) {
      // The first state whose running sum passes the count: it adds to the
      // sum, so it is unmasked. Branch-free binary search over the sums.
      const uint32_t* at = sums;
      for (uint32_t len = counted; len > 1;) {
        uint32_t half = len / 2;
        at += half & (uint32_t(coder.countBelow(at[half - 1])) - 1);
        len -= half;
      }
      s = first + (at - sums) * kStateSize;
      coder.highCount = *at;
      coder.lowCount = *at - s[kFreq];
    }
  } else {
    uint32_t run = 0;
    for (uint8_t* p = first; p != last; p += kStateSize) {
      uint32_t open = maskStamp[p[kSymbol]] != g;
      if (open && p[kSymbol] == uint32_t(symbol)) {
        s = p;
        coder.lowCount = run;
        coder.highCount = run + p[kFreq];
        break;
      }
      run += p[kFreq] & (0u - open);
    }
  }
  if (s) {
    if (e->shift < kPeriodBits && --e->count == 0) {
      e->summ = uint16_t(e->summ * 2);
      e->count = uint8_t(3 << e->shift);
      e->shift++;
    }
    lastState = uint32_t(s - h);
    s[kFreq] = uint8_t(s[kFreq] + 4);
    st16(c + kSummFreq, summFreq + 4);
    if (s[kFreq] > kMaxFreq) rescaleContext(c);
    maskGeneration++;
    runScore = runScoreStart;
    return true;
  }
  coder.lowCount = sum;
  coder.highCount = total;
  // Masked states in the range already carry the stamp.
  for (uint8_t* p = first; p != last; p += kStateSize) maskStamp[p[kSymbol]] = g;
  e->summ = uint16_t(e->summ + total);
  maskedCount = n;
  return true;
}

template <class Coder>
[[gnu::always_inline]] inline int PpmCore::codeSymbol(Coder& coder, int symbol) {
  using namespace ppmd;
  uint8_t* h = heap.base;
  if (!validContext(currentContext)) return -1;
  uint8_t* c = h + currentContext;
  uint32_t n = ld16(c + kNumStats);
  // The suffix is read on an escape and when the symbol is learnt.
  prefetch(ld32(c + kSuffix));
  if (n != 1) {
    if (n > 256 || n == 0 || !validStats(ld32(c + kStats), n)) return -1;
    if (!codeInContext(coder, c, symbol)) return -1;
  } else {
    if (!codeBinary(coder, c, symbol)) return -1;
  }
  coder.consume();
  // A model's suffix chain is at most kMaxOrder long; the bound only guards
  // against records the model never made.
  int steps = 0;
  while (lastState == 0) {
    coder.normalize();
    do {
      if (++steps > kMaxEscapes) return -1;
      orderDrop++;
      currentContext = ld32(h + currentContext + kSuffix);
      if (!validContext(currentContext)) return -1;
    } while (ld16(h + currentContext + kNumStats) == maskedCount);
    if (!codeMasked(coder, symbol)) return -1;
    coder.consume();
  }
  uint8_t* s = h + lastState;
  int result = s[kSymbol];
  uint32_t successor = ld32(s + kSuccessor);
  // The next symbol usually starts in this context: start loading it now.
  prefetch(successor);
  if (orderDrop == 0 && successor > heap.textPos) {
    currentContext = longestContext = successor;
    // Its record was asked for when coding began and has likely arrived:
    // ask for what the next symbol reads after it, so that the loads
    // overlap with the rest of this call and the caller's work.
    if (successor <= heap.heapEnd) {
      prefetchStates(successor);
      prefetch(ld32(h + successor + kSuffix));
    }
  } else {
    if (!learnSymbol()) return -1;
    if (maskGeneration == 0) {
      maskGeneration = 1;
      std::memset(maskStamp, 0, sizeof(maskStamp));
    }
  }
  coder.normalize();
  return result;
}
