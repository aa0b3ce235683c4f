#include "pack/lz_encoder.h"

#include <cstring>

namespace lzenc {

namespace {

// The window buffer holds at least 4 MiB of history behind the cursor and up
// to 4 MiB ahead; it slides by whole multiples of the finder's cyclic size.
constexpr uint32_t kSlide = kCyclicSize;
constexpr uint32_t kCapacity = 3 * kSlide;
constexpr uint32_t kSpare = 16;  // zero bytes after the data for word compares
constexpr size_t kMaxBlockItems = 1u << 20;

}  // namespace

LevelConfig levelConfig(int level) {
  if (level < 1) level = 1;
  if (level > 5) level = 5;
  switch (level) {
    case 1:
      return LevelConfig{{false, 16, 4, 32}, false, 0, 1, 1u << 16, 4096};
    case 2:
      return LevelConfig{{false, 18, 12, 64}, false, 1, 1, 1u << 16, 4096};
    case 3:
      return LevelConfig{{false, 20, 24, 96}, false, 2, 1, 1u << 15, 4096};
    case 4:
      return LevelConfig{{true, 20, 32, 96}, true, 0, 1, 1u << 16, 4096};
    default:
      return LevelConfig{{true, 20, 96, 192}, true, 0, 3, 1u << 15, 2048};
  }
}

LzEncoder::LzEncoder(const LevelConfig& config)
    : config_(config),
      lazy_(config_.lookahead, config_.finder.niceLength),
      optimal_(config_.finder.niceLength, config_.passes) {
  window_ = windowMemory_.allocate(kCapacity + kSpare);
  finder_ = makeMatchFinder(config_.finder);
}

LzEncoder::~LzEncoder() = default;

void LzEncoder::beginEntry(bool solid, BitWriter& /*out*/) {
  if (!solid) {
    // A stream of its own: nothing before this point may be referenced, and
    // the decoder starts from its full reset.
    state_ = LzState();
    validStart_ = cursor_;
    finder_->setValidStart(validStart_);
  }
  writer_.beginEntry(solid);
  firstBlock_ = true;
  filterRequests_.clear();
  blockItems_.clear();
  blockStats_.clear();
  blockBits_ = 0;
}

void LzEncoder::shiftWindow() {
  std::memmove(window_, window_ + kSlide, dataEnd_ - kSlide);
  std::memset(window_ + dataEnd_ - kSlide, 0, kSpare);
  dataEnd_ -= kSlide;
  cursor_ -= kSlide;
  validStart_ = validStart_ > kSlide ? validStart_ - kSlide : 0;
  finder_->rebase(kSlide);
  finder_->setValidStart(validStart_);
}

void LzEncoder::encode(const uint8_t* data, size_t size, const std::vector<FilterBlock>& blocks, BitWriter& out) {
  size_t appended = 0;
  uint64_t entryPos = 0;  // entry offset of cursor_
  size_t nextFilter = 0;
  while (entryPos < size) {
    if (cursor_ >= 2 * kSlide) shiftWindow();
    if (appended < size && dataEnd_ < kCapacity) {
      size_t n = size - appended;
      if (n > kCapacity - dataEnd_) n = kCapacity - dataEnd_;
      std::memcpy(window_ + dataEnd_, data + appended, n);
      dataEnd_ += uint32_t(n);
      appended += n;
      std::memset(window_ + dataEnd_, 0, kSpare);
    }
    bool complete = appended == size;
    // Without the rest of the entry in the buffer, stop short of its end so
    // that matches are not cut there.
    uint32_t limit = complete ? dataEnd_ : dataEnd_ - kMaxMatchLength;
    uint32_t segEnd = cursor_ + config_.segment;
    if (segEnd > limit) segEnd = limit;
    ParseRange range{window_, cursor_, segEnd, dataEnd_, validStart_};
    if (!havePrices_) {
      defaultPrices(window_ + cursor_, segEnd - cursor_, prices_);
      havePrices_ = true;
    }
    segmentItems_.clear();
    uint32_t next;
    if (config_.optimal) {
      optimal_.parse(range, state_, prices_, *finder_, segmentItems_);
      next = segEnd;
    } else {
      next = lazy_.parse(range, state_, prices_, *finder_, segmentItems_);
    }

    // Filter records go in front of the item that produces the first byte
    // of their block; the block start is given relative to that item.
    if (nextFilter < blocks.size()) {
      std::vector<Item> merged;
      merged.reserve(segmentItems_.size() + 8);
      uint64_t pos = entryPos;
      for (const Item& it : segmentItems_) {
        while (nextFilter < blocks.size() && blocks[nextFilter].start < pos + it.length) {
          const FilterBlock& b = blocks[nextFilter++];
          FilterRequest req{};
          req.program = b.program;
          req.startOffset = uint32_t(b.start - pos);
          req.length = b.length;
          std::memcpy(req.regs, b.regs, sizeof(req.regs));
          req.regMask = b.regMask;
          merged.push_back(Item{ItemKind::Filter, 0, 0, uint32_t(filterRequests_.size())});
          filterRequests_.push_back(req);
        }
        merged.push_back(it);
        pos += it.length;
      }
      segmentItems_.swap(merged);
    }
    entryPos += next - cursor_;
    cursor_ = next;
    SymbolStats stats;
    addItems(segmentItems_, stats, out);
    pricesFromStats(stats, prices_);
  }
}

void LzEncoder::addItems(const std::vector<Item>& items, SymbolStats& total, BitWriter& out) {
  size_t chunk = config_.splitChunk;
  for (size_t i = 0; i < items.size(); i += chunk) {
    size_t n = items.size() - i < chunk ? items.size() - i : chunk;
    SymbolStats cs;
    for (size_t k = 0; k < n; k++) cs.add(items[i + k]);
    total.add(cs);
    if (!blockItems_.empty()) {
      bool split = blockItems_.size() >= kMaxBlockItems;
      uint64_t mergedBits = 0;
      SymbolStats merged = blockStats_;
      merged.add(cs);
      if (!split) {
        // A block of its own when its tables save more than their header.
        uint64_t own = writer_.estimateBlockBits(cs);
        mergedBits = writer_.estimateBlockBits(merged);
        split = blockBits_ + own + 64 < mergedBits;
      }
      if (split) {
        flushBlock(out);
        blockStats_ = cs;
        blockBits_ = writer_.estimateBlockBits(cs);
      } else {
        blockStats_ = merged;
        blockBits_ = mergedBits;
      }
    } else {
      blockStats_ = cs;
      blockBits_ = writer_.estimateBlockBits(cs);
    }
    blockItems_.insert(blockItems_.end(), items.begin() + long(i), items.begin() + long(i + n));
  }
}

void LzEncoder::flushBlock(BitWriter& out) {
  if (blockItems_.empty()) return;
  // Only an entry's first block may continue with the tables the decoder
  // already has; later blocks were split off because new tables pay.
  writer_.writeBlock(out, blockItems_.data(), blockItems_.size(), filterRequests_, firstBlock_);
  firstBlock_ = false;
  blockItems_.clear();
  blockStats_.clear();
}

void LzEncoder::endEntry(BitWriter& out) {
  flushBlock(out);
  writer_.endEntry(out);
}

}  // namespace lzenc
