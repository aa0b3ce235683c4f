/*
 * Keeps the adaptive context model behind PPM blocks in step with the data and wraps it for
 * decoding. startBlock reads a block's header and, when asked, rebuilds the model; decodeLiterals
 * then calls codeSymbol once per byte, which picks a state and leaves it in lastState. From there
 * rescaleContext halves counts that grew too large, and learnSymbol adds the byte to the contexts
 * that escaped, calling buildSuccessors to turn text positions into real contexts. All of it works
 * on offsets into one heap, and running out of heap restarts the model instead of failing.
 */
#include "unpack/ppmd_model.h"

#include <cstring>
#include <new>

#include "platform/errors.h"
#include "unpack/ppmd_model_internal.h"
#include "unpack/range_coder.h"
#include "unpack/stream_format.h"

using namespace ppmd;

// ---------------------------------------------------------------------------
// Model set-up

namespace {

struct BinaryProbInit {
  uint16_t v[128][64];
};

// The binary contexts' starting probabilities, the same at every restart: a
// stream of empty blocks restarts the model every few bytes, and working
// them out each time (a division per cell) cost more than the rest of a
// restart together.
constexpr BinaryProbInit makeBinaryProbInit() {
  constexpr uint16_t kInitBinEscape[8] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3, 0x64A1, 0x5ABC, 0x6632, 0x6051};
  BinaryProbInit t{};
  // Row i serves a state count of i + 1, so a hit starts out likelier as the count grows: the
  // first cell is 16384 - 15581 / 2 = 8594, and the last row of the same column holds 16384 -
  // 15581 / 129 = 16264.
  for (int i = 0; i < 128; i++)
    for (int k = 0; k < 8; k++)
      for (int m = 0; m < 64; m += 8) t.v[i][k + m] = uint16_t(kBinScale - kInitBinEscape[k] / (i + 2));
  return t;
}

constexpr BinaryProbInit kBinaryProbInit = makeBinaryProbInit();

}  // namespace

void PpmCore::startModel(int order) {
  // The generation must differ from the zeros restartModel puts in maskStamp, or every symbol
  // would count as masked. The order must be set first too, since restartModel derives
  // runScoreStart and orderDrop from it.
  maskGeneration = 1;
  modelOrder = order;
  restartModel();
  statesToBinColumn[0] = 0;
  statesToBinColumn[1] = 2;
  // Indexed by the suffix's state count minus 1: one state gives column 0, two give 2, 3 to 11
  // give 4, and more give 6. The values stay even because codeBinary adds lastWasHit as the lowest
  // bit.
  std::memset(statesToBinColumn + 2, 4, 9);
  std::memset(statesToBinColumn + 11, 6, 256 - 11);
  int i = 0;
  for (; i < 3; i++) statesToRow[i] = uint8_t(i);
  // Each row covers one more index than the row before: index 3 gets row 3, 4 and 5 get row 4, 6
  // to 8 get row 5. The last run, 234 to 255, gets row 24, the last of escapeEstimators' 25 rows.
  for (int value = i, left = 1, step = 1; i < 256; i++) {
    statesToRow[i] = uint8_t(value);
    if (--left == 0) {
      left = ++step;
      value++;
    }
  }
  std::memset(highSymbolFlag, 0, 0x40);
  std::memset(highSymbolFlag + 0x40, 8, 0x100 - 0x40);
  rootEstimator = EscapeEstimator{};
  // At this shift codeMasked's adaptation test fails, so the root's estimator never counts down or
  // changes its shift.
  rootEstimator.shift = kPeriodBits;
}

void PpmCore::restartModel() {
  // Old stamps must go, but maskGeneration is left to the caller: startModel sets it to 1, while
  // restartAfterExhaustion sets 0 so that codeSymbol renews it once the symbol is learnt.
  std::memset(maskStamp, 0, sizeof(maskStamp));
  heap.resetHeap();
  // Order 5 gives -6 and anything from 12 up gives -13. The score thus starts below zero, which
  // selects the upper 32 columns of binaryProb.
  runScoreStart = -(modelOrder < 12 ? modelOrder : 12) - 1;

  // A fresh heap of at least 1 MiB always has room for the root.
  uint8_t* h = heap.base;
  uint32_t root = heap.takeContextUnit();
  uint32_t stats = heap.takeUnits(128);
  currentContext = longestContext = root;
  st32(h + root + kSuffix, 0);
  // Orders still missing up to the maximum: codeSymbol adds one per step to a suffix, learnSymbol
  // takes one off when it follows a successor.
  orderDrop = modelOrder;
  st16(h + root + kNumStats, 256);
  // 256 counts of 1, plus 1 left over for the escape.
  st16(h + root + kSummFreq, 257);
  st32(h + root + kStats, stats);
  for (uint32_t i = 0; i < 256; i++) {
    uint8_t* s = h + stats + i * kStateSize;
    s[kSymbol] = uint8_t(i);
    s[kFreq] = 1;
    st32(s + kSuccessor, 0);
  }
  // Must not be 0: codeInContext refuses to go past the first state when lastState is 0.
  lastState = stats;
  runScore = runScoreStart;
  lastWasHit = 0;

  static_assert(sizeof(binaryProb) == sizeof(kBinaryProbInit.v));
  std::memcpy(binaryProb, kBinaryProbInit.v, sizeof(binaryProb));
  for (int i = 0; i < 25; i++)
    for (int k = 0; k < 16; k++) escapeEstimators[i][k] = EscapeEstimator{uint16_t((5 * i + 10) << 3), 3, 4};
}

// ---------------------------------------------------------------------------
// Learning

void PpmCore::rescaleContext(uint8_t* c) {
  // Expects lastState to lie in c's array. That state moves to the front, the others keeping their
  // order, then all counts are halved and the array is kept sorted by falling count.
  uint8_t* h = heap.base;
  uint32_t n0 = ld16(c + kNumStats);
  uint32_t statsRef = ld32(c + kStats);
  uint8_t* stats = h + statsRef;
  for (uint8_t* p = h + lastState; p != stats; p -= kStateSize) swapStates(p, p - kStateSize);

  stats[kFreq] = uint8_t(stats[kFreq] + 4);
  uint32_t summ = (ld16(c + kSummFreq) + 4) & 0xFFFF;
  // What remains of esc after each old count is subtracted is the escape's share of the total.
  int32_t esc = int32_t(summ) - stats[kFreq];
  // Away from the maximum order halves round up, so a count of 1 survives; at the maximum order it
  // becomes 0 and the state is dropped below.
  uint32_t adder = orderDrop != 0 ? 1 : 0;
  stats[kFreq] = uint8_t((stats[kFreq] + adder) >> 1);
  summ = stats[kFreq];
  uint8_t* end = stats + n0 * kStateSize;
  for (uint8_t* p = stats + kStateSize; p != end; p += kStateSize) {
    esc -= p[kFreq];
    p[kFreq] = uint8_t((p[kFreq] + adder) >> 1);
    summ += p[kFreq];
    if (p[kFreq] > (p - kStateSize)[kFreq]) {
      // Stable insertion: past every earlier state with a smaller count.
      uint8_t moving[kStateSize];
      std::memcpy(moving, p, kStateSize);
      uint8_t* q = p;
      do {
        std::memcpy(q, q - kStateSize, kStateSize);
        q -= kStateSize;
      } while (q != stats && moving[kFreq] > (q - kStateSize)[kFreq]);
      std::memcpy(q, moving, kStateSize);
    }
  }
  uint32_t n = n0;
  uint8_t* last = end - kStateSize;
  // The array is sorted, so zero counts can only sit at its end. Each dropped state adds 1 to the
  // escape share.
  if (last[kFreq] == 0) {
    uint32_t zeros = 0;
    for (uint8_t* q = last; q != stats && q[kFreq] == 0; q -= kStateSize) zeros++;
    esc += int32_t(zeros);
    n -= zeros;
    st16(c + kNumStats, n);
    if (n == 1) {
      uint8_t t[kStateSize];
      std::memcpy(t, stats, kStateSize);
      // A lone state has no summFreq to hold the escape share, so its count shrinks along with it:
      // count 64 with share 5 goes to 32 and 2, then to 16 and 1.
      do {
        t[kFreq] = uint8_t(t[kFreq] - (t[kFreq] >> 1));
        esc >>= 1;
      } while (esc > 1);
      // The state was copied out first because a freed block's first 4 bytes become its free-list
      // link.
      heap.releaseUnits(statsRef, (n0 + 1) >> 1);
      std::memcpy(c + kOneState, t, kStateSize);
      lastState = uint32_t(c + kOneState - h);
      return;
    }
  }
  summ += uint32_t(esc - (esc >> 1));
  st16(c + kSummFreq, summ);
  // A unit holds two states, so going from 7 states to 5 shrinks the array from 4 units to 3.
  uint32_t units0 = (n0 + 1) >> 1, units1 = (n + 1) >> 1;
  if (units0 != units1) {
    statsRef = heap.reduceUnits(statsRef, units0, units1);
    st32(c + kStats, statsRef);
  }
  lastState = statsRef;
}

uint32_t PpmCore::findState(uint32_t c, uint32_t symbol) const {
  const uint8_t* h = heap.base;
  uint32_t n = ld16(h + c + kNumStats);
  // The symbol is not compared here: a one-state context answers with its state whatever was
  // asked.
  if (n == 1) return c + kOneState;
  uint32_t stats = ld32(h + c + kStats);
  if (n == 0 || n > 256 || !inHeap(stats, n * kStateSize)) return 0;
  const uint8_t* p = h + stats;
  const uint8_t* end = p + n * kStateSize;
  for (; end - p >= 2 * ptrdiff_t(kStateSize); p += 2 * kStateSize) {
    if (p[kSymbol] == symbol) return uint32_t(p - h);
    if (p[kStateSize + kSymbol] == symbol) return uint32_t(p - h) + kStateSize;
  }
  if (p != end && p[kSymbol] == symbol) return uint32_t(p - h);
  return 0;
}

uint32_t PpmCore::buildSuccessors(bool skip, uint32_t p1) {
  uint8_t* h = heap.base;
  // Every state on the suffix chain that shares this text position needs its own new context. The
  // walk collects them until a successor differs, which is then the context to hang the new ones
  // from, or until the root. With skip set, lastState is left out and the caller links it; p1, if
  // given, is its state in the suffix, already found. Returns the longest context, or 0 on
  // failure.
  uint32_t up = ld32(h + lastState + kSuccessor);
  uint32_t symbol = h[lastState + kSymbol];
  uint32_t chain[kMaxOrder];
  int depth = 0;
  uint32_t c = currentContext;
  uint32_t p = 0;
  bool walk = true;
  if (!skip) {
    chain[depth++] = lastState;
    if (ld32(h + c + kSuffix) == 0) walk = false;
  }
  if (walk) {
    bool test = false;
    if (p1) {
      p = p1;
      c = ld32(h + c + kSuffix);
      test = true;
    }
    for (;;) {
      if (!test) {
        c = ld32(h + c + kSuffix);
        if (!inHeap(c, kContextSize)) return 0;
        p = findState(c, symbol);
        if (!p) return 0;
      }
      test = false;
      uint32_t successor = ld32(h + p + kSuccessor);
      if (successor != up) {
        c = successor;
        break;
      }
      if (depth == kMaxOrder) return 0;
      chain[depth++] = p;
      if (!inHeap(c, kContextSize) || ld32(h + c + kSuffix) == 0) break;
    }
  }
  if (depth == 0) return c;

  if (!inHeap(up, 1) || !inHeap(c, kContextSize)) return 0;
  uint8_t upSymbol = h[up];
  uint32_t upSuccessor = up + 1;
  uint32_t upFreq;
  if (ld16(h + c + kNumStats) != 1) {
    if (c <= heap.textPos) return 0;
    uint32_t s = findState(c, upSymbol);
    if (!s) return 0;
    // The new contexts' starting count follows the next byte's standing in c. Count 5 in a total
    // of 20 over 4 states gives cf 4 and s0 12, so upFreq is 2; count 11 in 19 gives 10 and 5, so
    // 4.
    uint32_t cf = uint32_t(h[s + kFreq]) - 1;
    uint32_t s0 = ld16(h + c + kSummFreq) - ld16(h + c + kNumStats) - cf;
    if (2 * cf <= s0) {
      upFreq = 1 + (5 * cf > s0 ? 1 : 0);
    } else {
      if (2 * s0 == 0) return 0;
      upFreq = 1 + (2 * cf + 3 * s0 - 1) / (2 * s0);
    }
  } else {
    upFreq = h[c + kOneState + kFreq];
  }
  // Shortest context first, since each one is the suffix of the next. A failure midway leaves some
  // states linked, which is harmless only because both callers then restart the model.
  while (depth > 0) {
    uint32_t child = heap.takeContextUnit();
    if (!child) return 0;
    uint8_t* x = h + child;
    st16(x + kNumStats, 1);
    x[kOneState + kSymbol] = upSymbol;
    x[kOneState + kFreq] = uint8_t(upFreq);
    st32(x + kOneState + kSuccessor, upSuccessor);
    st32(x + kSuffix, c);
    st32(h + chain[--depth] + kSuccessor, child);
    c = child;
  }
  return c;
}

bool PpmCore::learnSymbol() {
  // False means a bad reference only. Running out of memory restarts the model and returns true,
  // as the current symbol is already decoded and the next one starts at the root.
  uint8_t* h = heap.base;
  uint8_t* found = h + lastState;
  const uint32_t fSymbol = found[kSymbol];
  const uint32_t fFreq = found[kFreq];
  uint32_t fSuccessor = ld32(found + kSuccessor);

  // Count the symbol in the suffix context as well.
  uint32_t p = 0;
  uint32_t suffix = ld32(h + currentContext + kSuffix);
  if (fFreq < kMaxFreq / 4 && suffix != 0) {
    if (!inHeap(suffix, kContextSize)) return false;
    uint8_t* c = h + suffix;
    if (ld16(c + kNumStats) != 1) {
      p = findState(suffix, fSymbol);
      if (!p) return false;
      uint8_t* s = h + p;
      // One step forward keeps likely states near the front. p must follow the swap because
      // buildSuccessors receives it.
      if (p != ld32(c + kStats) && s[kFreq] >= (s - kStateSize)[kFreq]) {
        swapStates(s, s - kStateSize);
        s -= kStateSize;
        p -= kStateSize;
      }
      // The cap leaves the count at 116 at most, so no rescale is needed here.
      if (s[kFreq] < kMaxFreq - 9) {
        s[kFreq] = uint8_t(s[kFreq] + 2);
        st16(c + kSummFreq, ld16(c + kSummFreq) + 2);
      }
    } else {
      p = suffix + kOneState;
      uint8_t* s = h + p;
      if (s[kFreq] < 32) s[kFreq]++;
    }
  }

  // The found state's successor, when it is a context, is where the next
  // symbol starts; its record was asked for when the symbol was found and
  // has likely arrived by now: ask for its states too, so that they load
  // while the rest is learnt.
  if (fSuccessor > heap.textPos && fSuccessor <= heap.heapEnd) prefetchStates(fSuccessor);

  // At the maximum order codeSymbol comes here only when the successor is not yet a context, so it
  // is built now and no text is added.
  if (orderDrop == 0) {
    uint32_t next = buildSuccessors(true, p);
    st32(h + lastState + kSuccessor, next);
    if (!next) {
      restartAfterExhaustion();
      return true;
    }
    currentContext = longestContext = next;
    return true;
  }

  // A text successor points just past its symbol, at the byte that will follow it. The limit is
  // tested after the write, which keeps textPos below textLimit for the next one.
  h[heap.textPos++] = uint8_t(fSymbol);
  uint32_t successor = heap.textPos;
  if (heap.textPos >= heap.textLimit) {
    restartAfterExhaustion();
    return true;
  }
  if (fSuccessor) {
    if (fSuccessor <= heap.textPos) {
      fSuccessor = buildSuccessors(false, p);
      if (!fSuccessor) {
        restartAfterExhaustion();
        return true;
      }
    }
    // Back at the maximum order, the states added below can point straight at the context, so the
    // byte just appended is given back.
    if (--orderDrop == 0) {
      successor = fSuccessor;
      if (longestContext != currentContext) heap.textPos--;
    }
  } else {
    st32(h + lastState + kSuccessor, successor);
    fSuccessor = currentContext;
  }

  // For a one-state context the 16 bits at summFreq are its state's symbol
  // and count; the formula takes them as they are.
  uint8_t* mc = h + currentContext;
  const uint32_t ns = ld16(mc + kNumStats);
  const uint32_t s0 = ld16(mc + kSummFreq) - ns - (fFreq - 1);

  int steps = 0;
  // Visits the contexts that escaped, longest first, and gives each a state for the symbol.
  // currentContext already has one and ends the walk.
  for (uint32_t pcRef = longestContext; pcRef != currentContext; pcRef = ld32(h + pcRef + kSuffix)) {
    if (!inHeap(pcRef, kContextSize) || ++steps > kMaxEscapes) return false;
    uint8_t* pc = h + pcRef;
    uint32_t n1 = ld16(pc + kNumStats);
    uint32_t summ;
    if (n1 != 1) {
      uint32_t stats = ld32(pc + kStats);
      if (n1 == 0 || n1 > 255 || !inHeap(stats, (n1 + (n1 & 1)) * kStateSize)) return false;
      // An even number of states fills its units, so 4 states need a third unit; an odd number
      // leaves a free slot.
      if ((n1 & 1) == 0) {
        stats = heap.growUnits(stats, n1 >> 1);
        st32(pc + kStats, stats);
        if (!stats) {
          restartAfterExhaustion();
          return true;
        }
      }
      summ = ld16(pc + kSummFreq);
      summ += (2 * n1 < ns ? 1 : 0) + 2 * ((4 * n1 <= ns ? 1 : 0) & (summ <= 8 * n1 ? 1 : 0));
    } else {
      uint32_t stats = heap.takeUnits(1);
      if (!stats) {
        restartAfterExhaustion();
        return true;
      }
      uint8_t* s = h + stats;
      // The copy must come before the array reference is stored, which overwrites part of the
      // in-place state.
      std::memcpy(s, pc + kOneState, kStateSize);
      st32(pc + kStats, stats);
      s[kFreq] = s[kFreq] < kMaxFreq / 4 - 1 ? uint8_t(s[kFreq] * 2) : uint8_t(kMaxFreq - 4);
      summ = s[kFreq] + binaryEscapeInit + (ns > 3 ? 1 : 0);
    }
    summ &= 0xFFFF;
    // The new count reflects how strongly the shorter context predicted the symbol. With fFreq 5,
    // summ 10 and s0 20, cf is 160 against sf 30, giving count 3; with s0 10, sf is 20 and the
    // count is 4.
    uint32_t cf = 2 * fFreq * (summ + 6);
    uint32_t sf = s0 + summ;
    if (cf < 6 * sf) {
      cf = 1 + (cf > sf ? 1 : 0) + (cf >= 4 * sf ? 1 : 0);
      summ += 3;
    } else {
      cf = 4 + (cf >= 9 * sf ? 1 : 0) + (cf >= 12 * sf ? 1 : 0) + (cf >= 15 * sf ? 1 : 0);
      summ += cf;
    }
    st16(pc + kSummFreq, summ);
    uint8_t* s = h + ld32(pc + kStats) + n1 * kStateSize;
    s[kSymbol] = uint8_t(fSymbol);
    s[kFreq] = uint8_t(cf);
    st32(s + kSuccessor, successor);
    st16(pc + kNumStats, n1 + 1);
  }
  currentContext = longestContext = fSuccessor;
  return true;
}

// ---------------------------------------------------------------------------
// The decoding side

struct PpmDecoderState {
  PpmCore core;
  RangeDecoder coder;
};

// A refused new ends the program with the out-of-memory report.
PpmModel::PpmModel() : state_(std::make_unique<PpmDecoderState>()) {}

// Defined here because unique_ptr needs the complete PpmDecoderState to delete it.
PpmModel::~PpmModel() = default;

PpmCore& PpmModel::core() { return state_->core; }

void PpmModel::reset() { state_->core.drop(); }

bool PpmModel::startBlock(StreamBitReader& reader, int32_t& escapeSymbol) {
  PpmCore& m = state_->core;
  RangeDecoder& coder = state_->coder;
  coder.reader = &reader;
  uint32_t flags = coder.nextByte();
  uint32_t mib = 0;
  if (flags & stream::kPpmRestart)
    mib = uint32_t(coder.nextByte()) + 1;
  else if (m.heap.heapSize == 0)
    return false;
  if (flags & stream::kPpmEscapeFollows) escapeSymbol = coder.nextByte();
  coder.start(reader);
  if (flags & stream::kPpmRestart) {
    int order = int(flags & stream::kPpmOrderMask) + 1;
    // Larger orders are stored in steps of three: 17 stands for 19, and 32 for 64, which equals
    // kMaxOrder.
    if (order > 16) order = 16 + (order - 16) * 3;
    if (order == 1) {
      m.release();
      return false;
    }
    if (!m.heap.reserveHeap(mib)) {
      m.release();
      return false;
    }
    m.startModel(order);
  }
  return m.currentContext != 0;
}

// The one place the decoding side of the model is expanded: literals are
// decoded in runs, so the loop's set-up is paid once a run, not once a byte.
uint32_t PpmModel::decodeLiterals(uint8_t* out, uint32_t room, int stop, int& ended) {
  PpmCore& core = state_->core;
  RangeDecoder& coder = state_->coder;
  // startBlock stored this pointer, so it must have run before, and its reader must outlive the
  // decoding of the block.
  const StreamBitReader& reader = *coder.reader;
  uint32_t n = 0;
  ended = 0;
  while (n < room) {
    int c = core.codeSymbol(coder, 0);
    if (c == stop || c < 0) {
      // The sign is tested apart from the stop value, because with stop -1 a failure matches both.
      ended = c < 0 ? -1 : 1;
      break;
    }
    out[n++] = uint8_t(c);
    if (reader.nearEnd()) break;
  }
  return n;
}

int PpmModel::decodeByte() {
  uint8_t b;
  int ended;
  return decodeLiterals(&b, 1, -1, ended) == 1 ? b : -1;
}
