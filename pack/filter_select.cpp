/*
 * Decides which parts of an input to filter and produces the filtered copy. planFilters takes the
 * filter kind from the mode or, in Auto, from the headers detectContent recognises, with a trial
 * on a sample for unknown data. cutBlocks then splits the chosen stretch into blocks, and the last
 * loop runs the forward transform on each block and completes its registers. The guesses compare
 * estimated sizes from roughCost or, for x86 jumps, a real trial encoding. The blocks and the
 * transformed bytes belong together: the registers must describe exactly the transform that was
 * applied.
 */
#include "pack/filter_select.h"

#include <cmath>
#include <cstring>

#include "pack/filter_transforms.h"
#include "pack/lz_encoder.h"
#include "pack/text_detect.h"

namespace {

// Reads byte by byte, so alignment does not matter; the caller must have checked that the bytes
// exist.
uint32_t le16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t le32(const uint8_t* p) { return le16(p) | le16(p + 2) << 16; }

// Smallest stretches worth a filter record (a new program costs about a
// hundred bytes the first time).
constexpr uint64_t kMinX86 = 4096;
constexpr uint64_t kMinOther = 2048;
constexpr size_t kSample = 65536;

// 32-bit x86 images: a PE file for i386 or a 32-bit ELF file for i386. The
// stretch to filter spans their code sections; the rest (data, resources,
// debug information) only suffers from address translation.
ContentInfo detectX86(const uint8_t* d, size_t n) {
  ContentInfo info;
  uint64_t lo = UINT64_MAX, hi = 0;
  // Widens lo..hi to take in one code section, clipped to the file. Gaps are included: sections at
  // 0x400..0x1400 and 0x3000..0x3800 give 0x400..0x3800. Empty sections and those that start past
  // the end of the file are ignored.
  auto addCode = [&](uint64_t start, uint64_t size) {
    if (start >= n || size == 0) return;
    uint64_t end = start + size < n ? start + size : n;
    if (start < lo) lo = start;
    if (end > hi) hi = end;
  };
  if (n >= 64 && d[0] == 'M' && d[1] == 'Z') {
    // Held in 64 bits, so that adding to an offset near 4 GiB cannot wrap and pass the bounds
    // check.
    uint64_t pe = le32(d + 0x3C);
    if (pe + 24 > n || std::memcmp(d + pe, "PE\0\0", 4) != 0 || le16(d + pe + 4) != 0x14C) return info;
    uint32_t sections = le16(d + pe + 6);
    // The section table follows the 4-byte signature, the 20-byte file header and the optional
    // header, whose size is read here.
    uint64_t table = pe + 24 + le16(d + pe + 20);
    for (uint32_t i = 0; i < sections && table + 40 * uint64_t(i + 1) <= n; i++) {
      const uint8_t* s = d + table + 40 * uint64_t(i);
      uint32_t flags = le32(s + 36);
      // Offsets 20 and 16 hold the section's position and size in the file, not in memory, because
      // the filter works on file bytes.
      if (flags & 0x20000020u) addCode(le32(s + 20), le32(s + 16));  // code, or executable
    }
  } else if (n >= 52 && std::memcmp(d, "\x7F" "ELF", 4) == 0 && d[4] == 1 && le16(d + 18) == 3) {
    uint64_t table = le32(d + 32);
    uint32_t entry = le16(d + 46), count = le16(d + 48);
    // An entry size below 40 is too small for the section fields read here. A table cut off by the
    // end of the file is used as far as its whole entries go.
    for (uint32_t i = 0; entry >= 40 && i < count && table + uint64_t(entry) * (i + 1) <= n; i++) {
      const uint8_t* s = d + table + uint64_t(entry) * i;
      if ((le32(s + 8) & 4) && le32(s + 4) != 8) addCode(le32(s + 16), le32(s + 20));  // executable, not empty
    }
  } else {
    return info;
  }
  info.kind = ContentInfo::X86Image;
  if (lo >= hi) lo = 0, hi = n;  // no section table to go by: the whole file
  info.start = lo;
  info.length = hi - lo;
  return info;
}

ContentInfo detectBitmap(const uint8_t* d, size_t n) {
  ContentInfo info;
  if (n < 54 || d[0] != 'B' || d[1] != 'M') return info;
  uint32_t offset = le32(d + 10), header = le32(d + 14);
  int32_t width = int32_t(le32(d + 18)), height = int32_t(le32(d + 22));
  // Accepts just uncompressed 24-bit pixels in one plane, with a header of at least 40 bytes,
  // which holds the fields tested here.
  if (header < 40 || le16(d + 26) != 1 || le16(d + 28) != 24 || le32(d + 30) != 0) return info;
  if (width <= 0 || height == 0 || width > 0x100000 || offset >= n) return info;
  // A negative height marks rows stored top down. It is widened before the sign change, since the
  // lowest 32-bit value has no positive counterpart.
  uint64_t rows = uint64_t(height < 0 ? -int64_t(height) : height);
  // Rows are padded to a multiple of four bytes: a width of 5 gives 15 bytes of pixels and a
  // stride of 16.
  uint64_t stride = (uint64_t(width) * 3 + 3) & ~uint64_t(3);
  uint64_t length = stride * rows;
  // A picture cut short keeps the whole rows that are present: with a stride of 16 and 100 bytes
  // left, 96 are used.
  if (length > n - offset) length = (n - offset) / stride * stride;
  if (length == 0) return info;
  info.kind = ContentInfo::Bitmap24;
  info.start = offset;
  info.length = length;
  info.param = uint32_t(stride);
  return info;
}

ContentInfo detectPcm(const uint8_t* d, size_t n) {
  ContentInfo info;
  if (n < 44 || std::memcmp(d, "RIFF", 4) != 0 || std::memcmp(d + 8, "WAVE", 4) != 0) return info;
  uint32_t channels = 0;
  bool pcm16 = false;
  // Walks the chunks until the sample data. The format chunk has to come first, because without it
  // the data cannot be interpreted and the search ends there.
  for (size_t pos = 12; pos + 8 <= n;) {
    uint32_t chunk = le32(d + pos + 4);
    const uint8_t* body = d + pos + 8;
    size_t avail = n - pos - 8;
    if (std::memcmp(d + pos, "fmt ", 4) == 0 && chunk >= 16 && avail >= 16) {
      uint32_t tag = le16(body);
      if (tag == 0xFFFE && chunk >= 26 && avail >= 26) tag = le16(body + 24);  // extensible: the sub-format
      channels = le16(body + 2);
      // The frame size must be exactly two bytes per channel, as the audio transform assumes when
      // it separates the samples.
      pcm16 = tag == 1 && le16(body + 14) == 16 && le16(body + 12) == 2 * channels && channels >= 1 && channels <= 16;
    } else if (std::memcmp(d + pos, "data", 4) == 0) {
      if (!pcm16) return info;
      uint64_t length = chunk < avail ? chunk : avail;
      // Drops an incomplete last frame. The divisor is not zero, since pcm16 requires at least one
      // channel.
      length -= length % (2 * channels);
      if (length == 0) return info;
      info.kind = ContentInfo::Pcm16;
      info.start = pos + 8;
      info.length = length;
      info.param = channels;
      return info;
    }
    // Chunks are padded to an even length, so one of 5 bytes moves pos on by 14.
    pos += 8 + size_t(chunk) + (chunk & 1);
    // Ends the walk before pos is used again, which also covers a sum that wrapped in a 32-bit
    // size_t.
    if (chunk > n) break;
  }
  return info;
}

// Bits per byte of the order-0 entropy of a byte histogram.
double entropy(const uint32_t* hist, uint64_t total) {
  if (!total) return 0;
  double h = 0;
  for (int i = 0; i < 256; i++) {
    // Unused byte values are skipped because log2(0) is not finite and would spoil the sum.
    if (hist[i]) {
      double p = double(hist[i]) / double(total);
      h -= p * std::log2(p);
    }
  }
  return h;
}

// A rough compressed size: a greedy matcher over 4-byte hashes for the
// repeats, order-0 entropy for the rest. Good enough to tell whether a
// transform helps.
double roughCost(const uint8_t* d, size_t n) {
  // Last position seen for each hash; all bits set means an empty slot. Each thread has its own
  // table, and clearing it per call keeps positions from an earlier buffer out.
  static thread_local uint32_t table[4096];
  std::memset(table, 0xFF, sizeof(table));
  uint32_t hist[256] = {};
  uint64_t literals = 0, matches = 0;
  for (size_t i = 0; i < n;) {
    if (i + 4 <= n) {
      uint32_t v;
      std::memcpy(&v, d + i, 4);
      // The top 12 bits of the product select one of the 4096 slots.
      uint32_t h = (v * 0x9E3779B1u) >> 20;
      uint32_t c = table[h];
      table[h] = uint32_t(i);
      // Different values can share a slot, so the four bytes themselves are compared before a
      // match is counted.
      if (c != 0xFFFFFFFFu && std::memcmp(d + c, d + i, 4) == 0) {
        size_t len = 4;
        while (i + len < n && len < 256 && d[c + len] == d[i + len]) len++;
        matches++;
        i += len;
        continue;
      }
    }
    hist[d[i]]++;
    literals++;
    i++;
  }
  // The result is in bits, with a flat 24 for a match: 1000 literals at 5 bits and 100 matches
  // give 5000 + 2400 = 7400. It is meant for comparing buffers of the same length.
  return entropy(hist, literals) * double(literals) + 24.0 * double(matches);
}

// Takes up to 64 KiB from the middle, away from headers at the start: of 100000 bytes it returns
// 65536 from offset 17232.
const uint8_t* sampleOf(const uint8_t* d, size_t n, size_t& len) {
  len = n < kSample ? n : kSample;
  return d + (n - len) / 2;
}

// Tries each channel count on the sample and returns the cheapest, with its rough cost in bits
// through cost. On a tie the smaller count stays.
uint32_t bestDeltaChannels(const uint8_t* d, size_t n, double& cost) {
  static constexpr uint32_t kCandidates[] = {1, 2, 3, 4, 6, 8, 12, 16, 24, 32};
  size_t len;
  const uint8_t* s = sampleOf(d, n, len);
  std::vector<uint8_t> t(len);
  uint32_t best = 1;
  cost = 1e300;
  for (uint32_t ch : kCandidates) {
    // Asks for at least 16 bytes per channel. The candidates ascend, so the larger ones would fail
    // as well.
    if (ch * 16 > len) break;
    filters::deltaForward(s, uint32_t(len), ch, t.data());
    double c = roughCost(t.data(), len);
    if (c < cost) cost = c, best = ch;
  }
  return best;
}

// Calls only, or calls and jumps: whichever compresses the start of the
// code better with the fastest level.
bool jumpsWorthTranslating(const uint8_t* d, size_t n, uint64_t fileOffset) {
  size_t len = n < 4 * kSample ? n : 4 * kSample;
  auto packed = [&](bool jumps) {
    // Each trial works on its own copy with a fresh encoder, because the transform changes the
    // bytes in place and the second trial must not profit from the first.
    std::vector<uint8_t> t(d, d + len);
    filters::x86Forward(t.data(), uint32_t(len), uint32_t(fileOffset), jumps);
    lzenc::LzEncoder trial(1);
    BitWriter w;
    trial.beginEntry(false, w);
    trial.encode(t.data(), len, {}, w);
    trial.endEntry(w);
    return w.bitCount();
  };
  // A tie goes to calls only, which planFilters can record without sending a register.
  return packed(true) < packed(false);
}

uint32_t guessAudioChannels(const uint8_t* d, size_t n) {
  size_t len;
  const uint8_t* s = sampleOf(d, n, len);
  // Multiples of four bytes are whole frames for one channel and for two, so both trials cover the
  // same bytes.
  len &= ~size_t(3);
  double best = 1e300;
  uint32_t pick = 1;
  for (uint32_t ch : {1u, 2u}) {
    uint32_t order = filters::audioBestOrder(s, uint32_t(len), ch);
    std::vector<uint8_t> t(len);
    filters::audioForward(s, uint32_t(len), ch, order, t.data());
    double c = roughCost(t.data(), len);
    if (c < best) best = c, pick = ch;
  }
  return pick;
}

uint32_t guessStride(const uint8_t* d, size_t n) {
  // Rows of common image widths; the one whose upper neighbours predict best.
  static constexpr uint32_t kWidths[] = {16,  32,  64,  100, 128, 160,  200,  256,  320,  400,  480,  512,
                                         600, 640, 720, 768, 800, 1024, 1280, 1366, 1440, 1600, 1920, 2048};
  size_t len;
  const uint8_t* s = sampleOf(d, n, len);
  uint64_t best = UINT64_MAX;
  // Stays in place when the sample is too short for two rows of any candidate, that is below 96
  // bytes. Such an input is shorter than this stride, so cutBlocks makes no block from it.
  uint32_t pick = 3 * 4096;
  for (uint32_t w : kWidths) {
    for (uint32_t padded : {0u, 1u}) {
      // Tries rows with and without padding to four bytes: a width of 1366 gives 4098 and 4100.
      // When both are equal, the second is skipped.
      uint32_t stride = padded ? (3 * w + 3) & ~3u : 3 * w;
      if (padded && stride == 3 * w) continue;
      if (stride * 2 > len) continue;
      uint64_t sum = 0;
      for (size_t i = stride; i < len; i++) sum += uint32_t(std::abs(int(s[i]) - int(s[i - stride])));
      // Uses the mean difference per byte, since a longer stride compares fewer bytes; the factor
      // 1024 keeps fractions in the integer result.
      sum = sum * 1024 / (len - stride);
      if (sum < best) best = sum, pick = stride;
    }
  }
  return pick;
}

// Appends blocks that cover the stretch in whole units, none longer than maxBlock; a remainder
// shorter than a unit stays unfiltered. With unit 3, maxBlock 0x1E000 and length 300001, 300000
// bytes are usable and three blocks result: 100002, 99999 and 99999.
void cutBlocks(uint64_t start, uint64_t length, uint32_t unit, uint32_t maxBlock, FilterProgram program,
               const uint32_t (&regs)[7], uint8_t mask, std::vector<FilterBlock>& blocks) {
  if (unit == 0) unit = 1;
  uint32_t per = maxBlock / unit * unit;
  // A unit larger than the block limit cannot be kept whole, so no block is made.
  if (per == 0) return;
  uint64_t usable = length / unit * unit;
  uint64_t count = (usable + per - 1) / per;
  for (uint64_t i = 0, pos = start; i < count; i++) {
    uint64_t left = start + usable - pos;
    // Even blocks rather than a short tail.
    uint64_t len = (left + (count - i) - 1) / (count - i);
    // Rounding up to a unit can overshoot, so the length is then limited to what is left and to
    // the largest block. Both limits are multiples of unit, which keeps the blocks whole.
    len = (len + unit - 1) / unit * unit;
    if (len > left) len = left;
    if (len > per) len = per;
    FilterBlock b{};
    b.start = pos;
    b.length = uint32_t(len);
    b.program = program;
    std::memcpy(b.regs, regs, sizeof(b.regs));
    b.regMask = mask;
    blocks.push_back(b);
    pos += len;
  }
}

}  // namespace

// The detectors look for different opening bytes, so at most one can match and their order does
// not affect the result.
ContentInfo detectContent(const uint8_t* data, size_t size) {
  ContentInfo info = detectBitmap(data, size);
  if (info.kind != ContentInfo::Unknown) return info;
  info = detectPcm(data, size);
  if (info.kind != ContentInfo::Unknown) return info;
  return detectX86(data, size);
}

// Fills blocks and, if there are some, transformed. Auto skips short stretches, while a mode named
// by the caller is applied whatever the size, even to content that was not recognised. Inputs
// below 16 bytes get no blocks.
void planFilters(const uint8_t* data, size_t size, FilterMode mode, std::vector<FilterBlock>& blocks,
                 std::vector<uint8_t>& transformed) {
  blocks.clear();
  if (mode == FilterMode::None || size < 16) return;
  ContentInfo info = detectContent(data, size);
  uint32_t regs[7] = {};
  FilterMode kind = mode;
  if (mode == FilterMode::Auto) {
    switch (info.kind) {
      case ContentInfo::X86Image: kind = FilterMode::X86; break;
      case ContentInfo::Bitmap24: kind = FilterMode::Rgb; break;
      case ContentInfo::Pcm16: kind = FilterMode::Audio; break;
      case ContentInfo::Unknown: {
        // Tables of fixed-size records: byte channels, when their
        // differences compress clearly better than the bytes themselves.
        if (size < 4 * kMinOther) return;
        size_t len;
        const uint8_t* s = sampleOf(data, size, len);
        // Text has no fixed-size records to take apart.
        if (detectText(s, len) != TextEncoding::None) return;
        double deltaCost;
        uint32_t ch = bestDeltaChannels(data, size, deltaCost);
        // Both costs come from the same sample. Delta must save at least 15 percent: against
        // 100000 bits for the plain bytes it may cost 85000 at most.
        if (deltaCost > 0.85 * roughCost(s, len)) return;
        regs[0] = ch;
        cutBlocks(0, size, ch, kMaxOutsideBlock, FilterProgram::Delta, regs, 1, blocks);
        // The blocks are already cut, so this keeps the branches below from adding more.
        kind = FilterMode::None;
        break;
      }
    }
  }
  uint64_t start = 0, length = size;
  if (kind == FilterMode::X86) {
    if (info.kind == ContentInfo::X86Image) start = info.start, length = info.length;
    if (length >= kMinX86 || mode == FilterMode::X86) {
      regs[0] = jumpsWorthTranslating(data + start, size_t(length), start) ? 1 : 0;
      // Register 0 is sent just for calls and jumps, since a register that is not sent starts as
      // 0, the code for calls alone.
      cutBlocks(start, length, 1, kMaxInPlaceBlock, FilterProgram::X86, regs, regs[0] ? 1 : 0, blocks);
    }
  } else if (kind == FilterMode::Rgb) {
    uint32_t stride;
    if (info.kind == ContentInfo::Bitmap24) {
      start = info.start, length = info.length, stride = info.param;
    } else {
      stride = guessStride(data, size);
    }
    if (length >= kMinOther || mode == FilterMode::Rgb) {
      regs[0] = stride;
      // Whole rows per block make each block start at the beginning of a row. A row too long for a
      // block is cut between 3-byte pixels instead.
      uint32_t unit = stride <= kMaxOutsideBlock ? stride : 3;
      cutBlocks(start, length, unit, kMaxOutsideBlock, FilterProgram::Rgb, regs, 1, blocks);
    }
  } else if (kind == FilterMode::Audio) {
    uint32_t channels;
    if (info.kind == ContentInfo::Pcm16) {
      start = info.start, length = info.length, channels = info.param;
    } else {
      channels = guessAudioChannels(data, size);
    }
    if (length >= kMinOther || mode == FilterMode::Audio) {
      regs[0] = channels;
      cutBlocks(start, length, 2 * channels, kMaxOutsideBlock, FilterProgram::Audio, regs, 1, blocks);
    }
  } else if (kind == FilterMode::Delta) {
    uint32_t channels;
    if (info.kind == ContentInfo::Pcm16) {
      // Delta works on single bytes, so every 16-bit channel counts as two: stereo gives 4.
      start = info.start, length = info.length, channels = 2 * info.param;
    } else if (info.kind == ContentInfo::Bitmap24) {
      start = info.start, length = info.length, channels = 3;
    } else {
      double cost;
      channels = bestDeltaChannels(data, size, cost);
    }
    regs[0] = channels;
    cutBlocks(start, length, channels, kMaxOutsideBlock, FilterProgram::Delta, regs, 1, blocks);
  }
  // Without blocks transformed is left as the caller passed it, so callers must look at blocks
  // first.
  if (blocks.empty()) return;

  // Starts from a full copy, so the bytes outside the blocks stay as they are in the input.
  transformed.assign(data, data + size);
  std::vector<uint8_t> tmp;
  int decorrelate = -1;
  for (FilterBlock& b : blocks) {
    uint8_t* p = transformed.data() + b.start;
    switch (b.program) {
      case FilterProgram::X86:
        // Addresses are converted relative to the block's offset in the input, the value the
        // filter program later finds in R6; the two must agree for the conversion to be undone.
        filters::x86Forward(p, b.length, uint32_t(b.start), b.regs[0] != 0);
        break;
      case FilterProgram::Delta:
        tmp.resize(b.length);
        filters::deltaForward(data + b.start, b.length, b.regs[0], tmp.data());
        std::memcpy(p, tmp.data(), b.length);
        break;
      case FilterProgram::Rgb: {
        // Outer bytes as differences to the middle one, when that helps; the
        // first block decides for the whole picture.
        if (decorrelate < 0) {
          // Measures whole rows, up to 64 KiB: a stride of 300 gives 218 rows, 65400 bytes. A row
          // longer than that gives 0, and the whole block is measured instead.
          uint32_t probe = b.length < kSample ? b.length : uint32_t(kSample) / b.regs[0] * b.regs[0];
          if (probe == 0) probe = b.length;
          std::vector<uint8_t> with(probe), without(probe);
          filters::rgbForward(data + b.start, probe, b.regs[0], true, with.data());
          filters::rgbForward(data + b.start, probe, b.regs[0], false, without.data());
          decorrelate = roughCost(without.data(), probe) < roughCost(with.data(), probe) ? 0 : 1;
        }
        if (!decorrelate) {
          // Register 1 set to 1 tells the program that the pixels were not decorrelated; mask bit
          // 2 sends it. In the other case the default 0 is right and nothing is sent.
          b.regs[1] = 1;
          b.regMask |= 2;
        }
        tmp.resize(b.length);
        filters::rgbForward(data + b.start, b.length, b.regs[0], decorrelate != 0, tmp.data());
        std::memcpy(p, tmp.data(), b.length);
        break;
      }
      case FilterProgram::Audio: {
        tmp.resize(b.length);
        // The predictor is chosen anew for each block, unlike the picture's single decision. Order
        // code 0 equals the register's default, so it is not sent.
        uint32_t order = filters::audioBestOrder(data + b.start, b.length, b.regs[0]);
        filters::audioForward(data + b.start, b.length, b.regs[0], order, tmp.data());
        b.regs[1] = order;
        if (order) b.regMask |= 2;
        std::memcpy(p, tmp.data(), b.length);
        break;
      }
      case FilterProgram::kCount:
        break;
    }
  }
}
