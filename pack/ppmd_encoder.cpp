#include "pack/ppmd_encoder.h"

#include <new>

#include "pack/bit_writer.h"
#include "platform/errors.h"
#include "unpack/ppmd_model_internal.h"
#include "unpack/range_coder.h"

namespace {
// Selectors after the escape byte, as the LZ decoder reads them.
constexpr uint32_t kSelectNewBlock = 0;
constexpr uint32_t kSelectLiteralEscape = 1;
constexpr uint32_t kSelectEndOfEntry = 2;
constexpr uint32_t kSelectFilter = 3;
constexpr uint32_t kSelectMatch = 4;
constexpr uint32_t kSelectRun = 5;

constexpr uint8_t kFlagRestart = 0x20;
constexpr uint8_t kFlagEscape = 0x40;
constexpr uint8_t kFlagPpm = 0x80;
}  // namespace

struct PpmEncoderState {
  PpmCore core;
  RangeEncoder coder;
  BitWriter* out = nullptr;
  int escape = PpmBlockEncoder::kDefaultEscape;
  int order = 0;
  int memoryMiB = 0;
  bool open = false;
  bool failed = false;
};

PpmBlockEncoder::PpmBlockEncoder() : state_(new (std::nothrow) PpmEncoderState) {
  if (!state_) reportOutOfMemory();
}

PpmBlockEncoder::~PpmBlockEncoder() = default;

int PpmBlockEncoder::representableOrder(int order) {
  if (order < 2) return 2;
  if (order <= 16) return order;
  if (order >= 64) return 64;
  int k = (order - 16) / 3;
  return 16 + 3 * k;
}

bool PpmBlockEncoder::beginBlock(BitWriter& out, const PpmBlockParams& params) {
  PpmEncoderState& s = *state_;
  if (params.order < 2 || params.order > 64 || params.memoryMiB < 1 || params.memoryMiB > 256) return false;
  if (params.escapeSymbol < -1 || params.escapeSymbol > 255) return false;
  if (!params.restart && !s.core.hasModel()) return false;
  if (s.open) endBlock();

  int order = representableOrder(params.order);
  uint32_t orderCode = order <= 16 ? uint32_t(order - 1) : uint32_t(15 + (order - 16) / 3);
  uint8_t flags = kFlagPpm;
  if (params.restart) flags |= uint8_t(kFlagRestart | orderCode);
  if (params.escapeSymbol >= 0) flags |= kFlagEscape;

  out.alignToByte();
  out.putByte(flags);
  if (params.restart) out.putByte(uint8_t(params.memoryMiB - 1));
  if (params.escapeSymbol >= 0) {
    out.putByte(uint8_t(params.escapeSymbol));
    s.escape = params.escapeSymbol;
  }
  if (params.restart) {
    if (!s.core.heap.reserveHeap(uint32_t(params.memoryMiB))) return false;
    s.core.startModel(order);
    s.order = order;
    s.memoryMiB = params.memoryMiB;
  }
  s.out = &out;
  s.coder.start(out.bytes);
  s.open = true;
  s.failed = false;
  return true;
}

void PpmBlockEncoder::code(uint32_t symbol) {
  PpmEncoderState& s = *state_;
  if (!s.open || s.failed) return;
  if (s.core.codeSymbol(s.coder, int(symbol)) < 0) s.failed = true;
}

void PpmBlockEncoder::encodeByte(uint8_t b) {
  code(b);
  if (b == state_->escape) code(kSelectLiteralEscape);
}

void PpmBlockEncoder::encodeBytes(const uint8_t* data, size_t n) {
  PpmEncoderState& s = *state_;
  if (!s.open || s.failed) return;
  uint32_t escape = uint32_t(s.escape);
  for (size_t i = 0; i < n; i++) {
    uint32_t b = data[i];
    if (s.core.codeSymbol(s.coder, int(b)) < 0 ||
        (b == escape && s.core.codeSymbol(s.coder, int(kSelectLiteralEscape)) < 0)) {
      s.failed = true;
      return;
    }
  }
}

bool PpmBlockEncoder::encodeMatch(uint32_t distance, uint32_t length) {
  if (!state_->open || distance < kMinMatchDistance || distance > kMaxMatchDistance ||
      length < kMinMatchLength || length > kMaxMatchLength)
    return false;
  uint32_t d = distance - 2;
  code(uint32_t(state_->escape));
  code(kSelectMatch);
  code(d >> 16);
  code((d >> 8) & 0xFF);
  code(d & 0xFF);
  code(length - kMinMatchLength);
  return true;
}

bool PpmBlockEncoder::encodeRun(uint32_t length) {
  if (!state_->open || length < kMinRunLength || length > kMaxRunLength) return false;
  code(uint32_t(state_->escape));
  code(kSelectRun);
  code(length - kMinRunLength);
  return true;
}

bool PpmBlockEncoder::encodeFilterRecord(uint8_t flags, const uint8_t* record, uint32_t length) {
  if (!state_->open || length < 1 || length > 0xFFFF) return false;
  code(uint32_t(state_->escape));
  code(kSelectFilter);
  flags = uint8_t(flags & 0xF8);
  if (length <= 6) {
    code(flags | (length - 1));
  } else if (length <= 7 + 255) {
    code(flags | 6u);
    code(length - 7);
  } else {
    code(flags | 7u);
    code(length >> 8);
    code(length & 0xFF);
  }
  for (uint32_t i = 0; i < length; i++) code(record[i]);
  return true;
}

void PpmBlockEncoder::close(uint32_t selector) {
  PpmEncoderState& s = *state_;
  if (!s.open) return;
  code(uint32_t(s.escape));
  code(selector);
  s.coder.flush();
  s.open = false;
  s.out = nullptr;
}

void PpmBlockEncoder::endEntry() { close(kSelectEndOfEntry); }

void PpmBlockEncoder::endBlock() { close(kSelectNewBlock); }

void PpmBlockEncoder::resetStream() { state_->escape = kDefaultEscape; }

bool PpmBlockEncoder::inBlock() const { return state_->open; }
bool PpmBlockEncoder::hasModel() const { return state_->core.hasModel(); }
int PpmBlockEncoder::escapeSymbol() const { return state_->escape; }
int PpmBlockEncoder::order() const { return state_->order; }
int PpmBlockEncoder::memoryMiB() const { return state_->memoryMiB; }
bool PpmBlockEncoder::failed() const { return state_->failed || state_->coder.failed; }
