#include "pack/ppmd_encoder.h"

#include <new>

#include <cstring>

#include "pack/bit_writer.h"
#include "pack/filter_record.h"
#include "pack/filter_select.h"
#include "pack/lz_encoder.h"
#include "pack/text_detect.h"
#include "platform/errors.h"
#include "unpack/ppmd_model_internal.h"
#include "unpack/range_coder.h"
#include "unpack/stream_format.h"

namespace {
// Selectors after the escape byte, as the LZ decoder reads them.
constexpr uint32_t kSelectNewBlock = stream::kPpmSelectNewBlock;
constexpr uint32_t kSelectLiteralEscape = stream::kPpmSelectLiteralEscape;
constexpr uint32_t kSelectEndOfEntry = stream::kPpmSelectEndOfEntry;
constexpr uint32_t kSelectFilter = stream::kPpmSelectFilter;
constexpr uint32_t kSelectMatch = stream::kPpmSelectMatch;
constexpr uint32_t kSelectRun = stream::kPpmSelectRun;

constexpr uint8_t kFlagRestart = stream::kPpmRestart;
constexpr uint8_t kFlagEscape = stream::kPpmEscapeFollows;
constexpr uint8_t kFlagPpm = stream::kPpmBlock;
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

// A refused new ends the program with the out-of-memory report.
PpmBlockEncoder::PpmBlockEncoder() : state_(std::make_unique<PpmEncoderState>()) {}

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
  flags = uint8_t(flags & ~stream::kFilterLengthMask);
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

void PpmBlockEncoder::assumeEscapeSymbol(int escape) { state_->escape = escape; }

bool PpmBlockEncoder::inBlock() const { return state_->open; }
bool PpmBlockEncoder::hasModel() const { return state_->core.hasModel(); }
int PpmBlockEncoder::escapeSymbol() const { return state_->escape; }
int PpmBlockEncoder::order() const { return state_->order; }
int PpmBlockEncoder::memoryMiB() const { return state_->memoryMiB; }
bool PpmBlockEncoder::failed() const { return state_->failed || state_->coder.failed; }

// ---------------------------------------------------------------------------
// The stream encoder's PPM path

// The decoder's filter definitions as records in PPM streams have made them.
struct PpmFilterRecords {
  lzenc::FilterRecordWriter writer;
  bool defined = false;  // a record of this stream defined a filter
};

namespace {
// The least frequent byte, as the escape byte of a block (kept when it is
// not rarer than the current one).
int rarestByte(const uint8_t* data, size_t size, int current) {
  uint32_t counts[256] = {};
  for (size_t i = 0; i < size; i++) counts[data[i]]++;
  int best = current;
  for (int b = 0; b < 256; b++)
    if (counts[b] < counts[best]) best = b;
  return best;
}
}  // namespace

PpmEntryCoder::PpmEntryCoder(const CompressOptions& options)
    : options_(options),
      automatic_(!options.ppmd.enabled && options.ppmd.automatic && options.level >= 4),
      records_(std::make_unique<PpmFilterRecords>()) {
  // Settings the block header cannot carry are brought into its range.
  options_.ppmd.order = PpmBlockEncoder::representableOrder(options_.ppmd.order);
  if (options_.ppmd.memoryMiB < 1) options_.ppmd.memoryMiB = 1;
  if (options_.ppmd.memoryMiB > 256) options_.ppmd.memoryMiB = 256;
}

PpmEntryCoder::~PpmEntryCoder() = default;

bool PpmEntryCoder::looksLikeText(const uint8_t* data, size_t size) {
  return detectText(data, size) != TextEncoding::None;
}

namespace {
// The stretch both coders are tried on: long enough for the models to learn
// the text, short enough to cost little beside the entry's own coding.
constexpr size_t kTrialBytes = 128 * 1024;
}  // namespace

bool PpmEntryCoder::ppmCodesSmaller(const uint8_t* data, size_t size) {
  size_t n = size < kTrialBytes ? size : kTrialBytes;
  const uint8_t* s = data + (size - n) / 2;
  BitWriter ppm;
  PpmBlockParams params;
  params.order = options_.ppmd.order;
  params.memoryMiB = options_.ppmd.memoryMiB;
  if (!trialPpm_.beginBlock(ppm, params)) return false;
  trialPpm_.encodeBytes(s, n);
  trialPpm_.endEntry();
  if (trialPpm_.failed()) return false;
  if (!trialLz_) trialLz_ = std::make_unique<lzenc::LzEncoder>(options_.level);
  BitWriter lz;
  trialLz_->beginEntry(false, lz);
  trialLz_->encode(s, n, {}, lz);
  trialLz_->endEntry(lz);
  return ppm.bitCount() <= lz.bitCount();
}

bool PpmEntryCoder::tryBlock(const uint8_t* data, size_t size, bool restart, bool filters,
                             std::vector<uint8_t>& out) {
  std::vector<FilterBlock> blocks;
  std::vector<uint8_t> transformed;
  if (filters) planFilters(data, size, options_.filters, blocks, transformed);
  const uint8_t* src = blocks.empty() ? data : transformed.data();

  BitWriter w;
  PpmBlockParams params;
  params.order = options_.ppmd.order;
  params.memoryMiB = options_.ppmd.memoryMiB;
  params.restart = restart;
  int escape = rarestByte(src, size, encoder_.escapeSymbol());
  params.escapeSymbol = escape == encoder_.escapeSymbol() ? -1 : escape;
  if (!encoder_.beginBlock(w, params)) return false;
  // Each record goes right before the first byte of its block.
  uint64_t pos = 0;
  for (const FilterBlock& b : blocks) {
    encoder_.encodeBytes(src + pos, size_t(b.start - pos));
    pos = b.start;
    lzenc::FilterRequest request{};
    request.program = b.program;
    request.startOffset = 0;
    request.length = b.length;
    std::memcpy(request.regs, b.regs, sizeof(request.regs));
    request.regMask = b.regMask;
    // The record as the LZ stream carries it, a whole number of bytes:
    // flags, length field, record; the PPM form sends the same bytes.
    BitWriter record;
    records_->writer.write(record, request);
    records_->defined = true;
    std::vector<uint8_t> bytes = record.finish();
    uint32_t code = bytes[0] & 7u;
    uint32_t skip = code <= 5 ? 1 : code == 6 ? 2 : 3;
    encoder_.encodeFilterRecord(bytes[0], bytes.data() + skip, uint32_t(bytes.size() - skip));
  }
  encoder_.encodeBytes(src + pos, size_t(size - pos));
  encoder_.endEntry();
  if (encoder_.failed()) return false;
  out = w.finish();
  return true;
}

bool PpmEntryCoder::encodeEntry(const uint8_t* data, size_t size, bool solid, std::vector<uint8_t>& out,
                                bool& lzSolid) {
  lzSolid = solid;
  if (!solid) {
    bool wanted = options_.ppmd.enabled || (automatic_ && looksLikeText(data, size) && ppmCodesSmaller(data, size));
    streamIsPpm_ = false;
    lzWithoutFilters_ = false;
    if (!wanted) return false;
    // The decoder's full reset: escape byte 2, no filter definitions.
    encoder_.resetStream();
    records_->writer.reset();
    records_->defined = false;
  } else if (!streamIsPpm_) {
    return false;
  } else if (!options_.ppmd.enabled && size != 0 && !looksLikeText(data, size) && !records_->defined) {
    // Not text: LZ with its filters codes it better and decodes far faster.
    // It must start afresh, and the stream stays LZ from here on.
    streamIsPpm_ = false;
    lzSolid = false;
    return false;
  }
  // A solid entry continues the model. Should a total ever outgrow the
  // coder's range (it takes a context of some 256 states near their highest
  // counts meeting the coder's smallest range), a fresh model, then plain
  // bytes at lower orders, code the entry instead. Records of a failed try
  // never reach the decoder, so the record writer goes back to its state
  // before it.
  struct Try {
    bool restart, filters;
    int order;
  } tries[] = {{false, true, 0}, {true, true, 0}, {true, false, 0}, {true, false, 3}, {true, false, 2}};
  const int escape = encoder_.escapeSymbol();
  for (const Try& t : tries) {
    if (!t.restart && !(solid && encoder_.hasModel())) continue;
    lzenc::FilterRecordWriter before = records_->writer;
    bool defined = records_->defined;
    int order = options_.ppmd.order;
    if (t.order) options_.ppmd.order = t.order;
    bool done = tryBlock(data, size, t.restart, t.filters, out);
    options_.ppmd.order = order;
    if (done) {
      streamIsPpm_ = true;
      return true;
    }
    records_->writer = before;
    records_->defined = defined;
    encoder_.assumeEscapeSymbol(escape);
  }
  // The LZ side starts afresh and would number its filters from the first;
  // definitions made here stay in the decoder until the stream ends, so the
  // LZ side then does without filters.
  streamIsPpm_ = false;
  lzSolid = false;
  lzWithoutFilters_ = records_->defined;
  return false;
}

FilterMode PpmEntryCoder::lzFilterMode(FilterMode mode) const { return lzWithoutFilters_ ? FilterMode::None : mode; }
