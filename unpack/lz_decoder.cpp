#include "unpack/lz_decoder.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/errors.h"
#include "unpack/lz_decoder_internal.h"
#include "unpack/stream_format.h"

using lz::kDistance;
using lz::kLengthBase;
using lz::kLengthExtra;
using lz::kWindowMask;
using lz::kWindowSize;

// A refused new ends the program with the out-of-memory report.
LzDecoder::LzDecoder(UnpackIo& stream) : core_(std::make_unique<LzDecoderCore>(stream)) {}

LzDecoder::~LzDecoder() = default;

void LzDecoder::initWindow() { core_->initWindow(); }

void LzDecoder::decode(int method, bool solid) {
  core_->win.expectedSize = expectedSize;
  core_->decode(method, solid);
}

uint64_t LzDecoder::producedSize() const { return core_->win.producedSize; }

LzDecoderCore::LzDecoderCore(UnpackIo& io) : reader(&io) {
  win.io = &io;
  recordBuffer.allocate(FilterStack::kMaxRecordLength + 1);
}

void LzDecoderCore::initWindow() {
  if (!windowBuffer.data()) win.data = windowBuffer.allocate(kWindowSize);
  fullReset();
  partialReset();
}

void LzDecoderCore::fullReset() {
  haveTables = false;
  std::memset(recentDistances, 0, sizeof(recentDistances));
  lastMatchDistance = lastMatchLength = 0;
  std::memset(previousLengths, 0, sizeof(previousLengths));
  win.writePos = win.flushPos = 0;
  escapeSymbol = 2;
  filters.clearFilters();
}

void LzDecoderCore::partialReset() {
  reader.resetCursor();
  win.producedSize = 0;
}

void LzDecoderCore::decode(int method, bool solid) {
  if (!stream::decodableVersion(method)) return;
  if (!win.data) return;
  if (!solid) fullReset();
  partialReset();
  if (!reader.refillInput()) return;
  if ((!solid || !haveTables) && !readBlockHeader()) return;
  decodeLoop();
}

bool LzDecoderCore::readBlockHeader() {
  StreamBitReader& r = reader;
  if (r.nearEnd() && !r.refillInput()) return false;
  r.skip((8 - r.bitPos) & 7);
  uint32_t v = r.peek16();
  if (v & stream::kBlockIsPpm) {
    blockMode = BlockMode::Ppm;
    return ppm.startBlock(r, escapeSymbol);
  }
  blockMode = BlockMode::Lz;
  lowOffsetRepeats = 0;
  lastLowOffset = 0;
  if (!(v & stream::kBlockKeepsLengths)) std::memset(previousLengths, 0, sizeof(previousLengths));
  r.skip(2);

  uint8_t levelLengths[lz::kCodeLengthSymbols];
  for (uint32_t i = 0; i < lz::kCodeLengthSymbols;) {
    uint32_t len = r.readBits(4);
    if (len != 15) {
      levelLengths[i++] = uint8_t(len);
      continue;
    }
    uint32_t zeros = r.readBits(4);
    if (zeros == 0) {
      levelLengths[i++] = 15;
    } else {
      for (uint32_t k = 0; k < zeros + 2 && i < lz::kCodeLengthSymbols; k++) levelLengths[i++] = 0;
    }
  }
  codeLengthTable.build(levelLengths, lz::kCodeLengthSymbols);

  uint8_t lengths[lz::kTableLengths];
  for (uint32_t i = 0; i < lz::kTableLengths;) {
    if (r.nearEnd() && !r.refillInput()) return false;
    uint32_t t = codeLengthTable.decode(r);
    if (t < 16) {
      lengths[i] = uint8_t((t + previousLengths[i]) & 15);
      i++;
      continue;
    }
    uint32_t n;
    uint8_t value = 0;
    if (t < 18) {
      n = t == 16 ? r.readBits(3) + 3 : r.readBits(7) + 11;
      // Nothing precedes the first length: a repeat there repeats zeros.
      if (i > 0) value = lengths[i - 1];
    } else {
      n = t == 18 ? r.readBits(3) + 3 : r.readBits(7) + 11;
    }
    for (; n > 0 && i < lz::kTableLengths; n--) lengths[i++] = value;
  }
  haveTables = true;
  if (r.overran()) return false;

  const uint8_t* p = lengths;
  symbolTable.build(p, lz::kMainSymbols);
  p += lz::kMainSymbols;
  distanceTable.build(p, lz::kDistanceSymbols);
  p += lz::kDistanceSymbols;
  lowOffsetTable.build(p, lz::kLowOffsetSymbols);
  p += lz::kLowOffsetSymbols;
  repeatLengthTable.build(p, lz::kRepeatLengthSymbols);
  std::memcpy(previousLengths, lengths, sizeof(previousLengths));
  return true;
}

namespace {

// Copies n bytes forward from s to d = s + gap within one buffer, as a byte
// loop would, for gap >= kChunk or gap >= n (also when n < kChunk). Every
// chunk reads bytes that are final already: those before d, or those an
// earlier chunk wrote; the last chunk ends exactly at d + n and may cover
// bytes written before, with the same values.
template <uint32_t kChunk>
inline void copyChunks(uint8_t* d, const uint8_t* s, uint32_t n) {
  uint32_t i = 0;
  for (; i + kChunk < n; i += kChunk) std::memcpy(d + i, s + i, kChunk);
  std::memcpy(d + n - kChunk, s + n - kChunk, kChunk);
}

// The same for d and s apart by at least n, any n.
inline void copyApart(uint8_t* d, const uint8_t* s, uint32_t n) {
  if (n >= 16) {
    copyChunks<16>(d, s, n);
  } else if (n >= 8) {
    std::memcpy(d, s, 8);
    std::memcpy(d + n - 8, s + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(d, s, 4);
    std::memcpy(d + n - 4, s + n - 4, 4);
  } else if (n > 0) {
    d[0] = s[0];
    d[n / 2] = s[n / 2];
    d[n - 1] = s[n - 1];
  }
}

}  // namespace

bool LzDecoderCore::copyMatch(uint32_t length, uint32_t distance) {
  // The loop keeps kFlushMargin free bytes before the unflushed data, but a
  // 260-byte match into exactly 260 free bytes (or a PPM long match of up to
  // 287) would reach flushPos and lose the waiting output: flush first. When
  // the flush cannot make room (a filter block that is not complete holds
  // the output back), copying would overwrite bytes never written: damage.
  if (win.flushPos != win.writePos && length >= win.freeSpace()) {
    flushWindow();
    if (win.flushPos != win.writePos && length >= win.freeSpace()) return false;
  }

  uint8_t* w = win.data;
  uint32_t dst = win.writePos;
  uint32_t src = (dst - distance) & kWindowMask;
  if (src + length <= kWindowSize && dst + length <= kWindowSize) {
    uint8_t* d = w + dst;
    const uint8_t* s = w + src;
    if (src < dst) {
      uint32_t gap = dst - src;
      if (gap >= length) {
        copyApart(d, s, length);
      } else if (gap >= 16) {
        copyChunks<16>(d, s, length);
      } else if (gap >= 8) {
        copyChunks<8>(d, s, length);
      } else if (gap == 1) {
        std::memset(d, s[0], length);
      } else {
        for (uint32_t i = 0; i < length; i++) d[i] = s[i];
      }
    } else if (src > dst) {
      // The source lies ahead: a forward byte copy reads every byte before
      // it is overwritten, which is what memmove gives.
      std::memmove(d, s, length);
    }
    win.writePos = (dst + length) & kWindowMask;
    return true;
  }
  for (uint32_t i = 0; i < length; i++) {
    w[dst] = w[src];
    dst = (dst + 1) & kWindowMask;
    src = (src + 1) & kWindowMask;
  }
  win.writePos = dst;
  return true;
}

bool LzDecoderCore::readFilterFromBits() {
  StreamBitReader& r = reader;
  uint32_t flags = r.readBits(8);
  uint32_t length = (flags & stream::kFilterLengthMask) + 1;
  if (length == 7)
    length = r.readBits(8) + 7;
  else if (length == 8)
    length = r.readBits(16);
  uint8_t* record = recordBuffer.data();
  for (uint32_t i = 0; i < length; i++) {
    // A record whose last byte alone lies past the data is still taken:
    // the loop's next check stops the decoding right after it.
    if (r.nearEnd() && !r.refillInput() && i + 1 < length) return false;
    record[i] = uint8_t(r.readBits(8));
  }
  return filters.addFilter(flags, record, length, win);
}

bool LzDecoderCore::readFilterFromPpm() {
  int flags = ppm.decodeByte();
  if (flags < 0) return false;
  uint32_t length = (uint32_t(flags) & stream::kFilterLengthMask) + 1;
  if (length == 7) {
    int b = ppm.decodeByte();
    if (b < 0) return false;
    length = uint32_t(b) + 7;
  } else if (length == 8) {
    int b1 = ppm.decodeByte();
    if (b1 < 0) return false;
    int b2 = ppm.decodeByte();
    if (b2 < 0) return false;
    length = uint32_t(b1) * 256 + uint32_t(b2);
  }
  uint8_t* record = recordBuffer.data();
  for (uint32_t i = 0; i < length; i++) {
    int b = ppm.decodeByte();
    if (b < 0) return false;
    record[i] = uint8_t(b);
  }
  return filters.addFilter(uint32_t(flags), record, length, win);
}

bool LzDecoderCore::decodePpmEscape() {
  int selector = ppm.decodeByte();
  switch (selector) {
    case stream::kPpmSelectNewBlock:
      return readBlockHeader();
    case -1:
    case stream::kPpmSelectEndOfEntry:
      return false;
    case stream::kPpmSelectFilter:
      return readFilterFromPpm();
    case stream::kPpmSelectMatch: {
      uint32_t distance = 0;
      for (int k = 0; k < 3; k++) {
        int b = ppm.decodeByte();
        if (b < 0) return false;
        distance = distance << 8 | uint32_t(b);
      }
      int length = ppm.decodeByte();
      if (length < 0) return false;
      return copyMatch(uint32_t(length) + 32, distance + 2);
    }
    case stream::kPpmSelectRun: {
      int length = ppm.decodeByte();
      if (length < 0) return false;
      return copyMatch(uint32_t(length) + 4, 1);
    }
    default:
      if (windowFull()) return false;
      win.data[win.writePos++] = uint8_t(escapeSymbol);
      return true;
  }
}

namespace {

// The bit cursor of the symbol loop, a 64-bit accumulator: acc holds the
// stream from the next unread bit on, first bit most significant, with at
// least `count` valid bits; ptr is the next byte to load. The bits below
// those are further stream bits or zeros, so a refill may OR the same bytes
// in again. A refill leaves 56 to 63 bits, enough for three main symbols, or
// for a whole match after a second refill before its distance.
struct BitCursor {
  const uint8_t* buf;
  uint64_t acc = 0;
  uint32_t count = 0;
  int32_t ptr = 0;

  void refill() {
    uint64_t v;
    std::memcpy(&v, buf + ptr, sizeof(v));
    acc |= __builtin_bswap64(v) >> count;
    ptr += int32_t((63 - count) >> 3);
    count |= 56;
  }
  void consume(uint32_t n) {
    acc <<= n;
    count -= n;
  }
  uint32_t bits(uint32_t n) {  // n <= 16
    uint32_t v = uint32_t(acc >> 32) >> (32 - n);
    consume(n);
    return v;
  }
  uint32_t peek16() const { return uint32_t(acc >> 48); }
  uint32_t decode(const DecodeTable& t) {
    uint32_t len;
    uint32_t sym = t.decodeTop(peek16(), len);
    consume(len);
    return sym;
  }
  // The byte holding the next unread bit.
  int32_t bytePos() const { return int32_t((uint32_t(ptr) * 8 - count) >> 3); }
  // The bits held may carry the cursor past border: ptr lies at most 8
  // bytes ahead of it, so within the border it cannot be there yet.
  bool mayPass(int32_t border) const { return ptr > border; }
  // StreamBitReader::nearEnd of this cursor, against the reader's
  // inputBorder as the loop keeps it in a register; the exact position is
  // worked out only when the bits held may reach that far.
  bool nearEnd(int32_t border) const { return mayPass(border) && bytePos() > border; }

  void save(BitReader& r) const {
    uint32_t at = uint32_t(ptr) * 8 - count;
    r.bytePos = int32_t(at >> 3);
    r.bitPos = int32_t(at & 7);
  }
  void restore(const BitReader& r) {
    acc = 0;
    uint32_t bit = uint32_t(r.bitPos);
    // A cursor that corrupt input drove so far that the load would leave
    // the allocation has overrun: the next check stops the loop before
    // anything is read, so only the position is kept.
    if (!BitReader::inAllocation(uint32_t(r.bytePos), sizeof(acc))) {
      ptr = r.bytePos + 1;
      count = 8 - bit;
      return;
    }
    ptr = r.bytePos;
    count = 0;
    refill();
    consume(bit);
  }
};

// copyMatch at write position wp, which it advances; false: stop.
bool copyAt(LzDecoderCore& d, uint32_t& wp, uint32_t length, uint32_t distance) {
  d.win.writePos = wp;
  bool ok = d.copyMatch(length, distance);
  wp = d.win.writePos;
  return ok;
}

}  // namespace

// LZ symbols until the block kind changes or the decoder stops. The bit
// cursor and the write position live in locals here and are stored back
// around every call that works on the reader or the window itself.
LzDecoderCore::LoopExit LzDecoderCore::runLz() {
  uint8_t* const w = win.data;
  BitCursor c{reader.buffer};
  c.restore(reader);
  uint32_t wp = win.writePos;
  int32_t border = reader.inputBorder;
  // Stores the locals before a call on the reader or the window; the call
  // is followed by reloading them.
#define LZ_STORE() (c.save(reader), win.writePos = wp)
#define LZ_LOAD() (c.restore(reader), wp = win.writePos, border = reader.inputBorder)

  for (;;) {
    wp &= kWindowMask;
    if (c.nearEnd(border)) {
      LZ_STORE();
      bool ok = reader.refillInput();
      LZ_LOAD();
      if (!ok) break;
    }
    uint32_t fp = win.flushPos;
    if (fp != wp && ((fp - wp) & kWindowMask) < lz::kFlushMargin) {
      LZ_STORE();
      flushWindow();
      if (win.producedSize > win.expectedSize) return LoopExit::Return;
      fp = win.flushPos;
      if (windowFull()) {
        // Only a symbol that writes nothing may come now; the one byte
        // left is all that separates writePos from the waiting output.
        c.refill();
        uint32_t length;
        if (symbolTable.decodeTop(c.peek16(), length) < 256) break;
      }
    }

    c.refill();
    uint32_t s = c.decode(symbolTable);
    if (s < 256) {
      w[wp++] = uint8_t(s);
      // Two more literals pass the checks above untouched when the bits
      // held cannot carry the cursor past the border (they are loaded
      // already) and more than the flush margin stays free before the
      // waiting output.
      if (c.mayPass(border) || wp > kWindowSize - 3 || ((fp - wp) & kWindowMask) <= lz::kFlushMargin) continue;
      s = c.decode(symbolTable);
      if (s < 256) {
        w[wp++] = uint8_t(s);
        s = c.decode(symbolTable);
        if (s < 256) {
          w[wp++] = uint8_t(s);
          continue;
        }
      }
    }
    c.refill();
    if (s >= 271) {
      uint32_t i = s - 271;
      uint32_t length = kLengthBase[i] + 3u;
      if (kLengthExtra[i]) length += c.bits(kLengthExtra[i]);
      uint32_t slot = c.decode(distanceTable);
      c.refill();
      uint32_t distance = kDistance.base[slot] + 1;
      uint32_t extra = kDistance.extra[slot];
      if (extra > 0) {
        if (slot <= 9) {
          distance += c.bits(extra);
        } else {
          if (extra > 4) distance += c.bits(extra - 4) << 4;
          if (lowOffsetRepeats > 0) {
            lowOffsetRepeats--;
            distance += lastLowOffset;
          } else {
            uint32_t t = c.decode(lowOffsetTable);
            if (t == 16) {
              lowOffsetRepeats = 15;
              distance += lastLowOffset;
            } else {
              distance += t;
              lastLowOffset = t;
            }
          }
        }
      }
      if (distance >= 0x2000) {
        length++;
        if (distance >= 0x40000) length++;
      }
      recentDistances[3] = recentDistances[2];
      recentDistances[2] = recentDistances[1];
      recentDistances[1] = recentDistances[0];
      recentDistances[0] = distance;
      lastMatchDistance = distance;
      lastMatchLength = length;
      if (!copyAt(*this, wp, length, distance)) break;
      continue;
    }
    if (s >= 263) {
      uint32_t k = s - 263;
      uint32_t distance = lz::kShortBase[k] + 1u + c.bits(lz::kShortExtra[k]);
      recentDistances[3] = recentDistances[2];
      recentDistances[2] = recentDistances[1];
      recentDistances[1] = recentDistances[0];
      recentDistances[0] = distance;
      lastMatchDistance = distance;
      lastMatchLength = 2;
      if (!copyAt(*this, wp, 2, distance)) break;
      continue;
    }
    if (s >= 259) {
      uint32_t k = s - 259;
      uint32_t distance = recentDistances[k];
      for (; k > 0; k--) recentDistances[k] = recentDistances[k - 1];
      recentDistances[0] = distance;
      uint32_t t = c.decode(repeatLengthTable);
      uint32_t length = kLengthBase[t] + 2u;
      if (kLengthExtra[t]) length += c.bits(kLengthExtra[t]);
      lastMatchDistance = distance;
      lastMatchLength = length;
      if (!copyAt(*this, wp, length, distance)) break;
      continue;
    }
    if (s == 258) {
      if (lastMatchLength != 0 && !copyAt(*this, wp, lastMatchLength, lastMatchDistance)) break;
      continue;
    }
    if (s == 257) {
      LZ_STORE();
      bool ok = readFilterFromBits();
      LZ_LOAD();
      if (!ok) break;
      continue;
    }
    // 256: end of block. 1: new tables follow in the same entry. 0x: the
    // entry's data ends; x = 0 lets the next solid entry keep these tables.
    uint32_t v = c.peek16();
    if (v & stream::kEndNewBlock) {
      c.consume(1);
      haveTables = false;
      LZ_STORE();
      bool ok = readBlockHeader();
      LZ_LOAD();
      if (!ok) break;
      if (blockMode != BlockMode::Lz) return LoopExit::Continue;
      continue;
    }
    c.consume(2);
    haveTables = (v & stream::kEndDropsTables) == 0;
    break;
  }
  LZ_STORE();
#undef LZ_STORE
#undef LZ_LOAD
  return LoopExit::Stop;
}

void LzDecoderCore::decodeLoop() {
  for (;;) {
    if (blockMode == BlockMode::Lz) {
      LoopExit e = runLz();
      if (e == LoopExit::Return) return;
      if (e == LoopExit::Stop) break;
      continue;
    }
    win.writePos &= kWindowMask;
    if (reader.nearEnd() && !reader.refillInput()) break;
    if (win.flushPos != win.writePos && win.freeSpace() < lz::kFlushMargin) {
      flushWindow();
      if (win.producedSize > win.expectedSize) return;
    }
    // Literals straight into the window, as many as fit before the
    // unflushed bytes' margin (at least one, as for a single byte), so that
    // the flush comes after the same byte as it would byte by byte. With
    // nothing waiting the whole window is free: at most all but the margin,
    // or writePos would come round to flushPos and the window read as
    // written.
    uint32_t room = std::min(lz::kWindowSize - win.writePos, lz::kWindowSize - lz::kFlushMargin + 1);
    if (win.flushPos != win.writePos) {
      uint32_t free = win.freeSpace();
      room = std::min(room, free >= lz::kFlushMargin ? free - lz::kFlushMargin + 1 : 1u);
    }
    int ended;
    if (windowFull()) {
      // Only an escape may come now: a literal would overwrite output held
      // back by an incomplete filter block.
      uint8_t b;
      if (ppm.decodeLiterals(&b, 1, escapeSymbol, ended) != 0) break;
    } else {
      win.writePos += ppm.decodeLiterals(win.data + win.writePos, room, escapeSymbol, ended);
    }
    if (ended < 0 || (ended > 0 && !decodePpmEscape())) break;
  }
  flushWindow();
}
