#include "pack/store_probe.h"

#include <cmath>
#include <cstring>
#include <memory>

namespace {

// A few samples from every block: a per-block test notices a file that is
// packed media in one part and plain data in another, and samples spread
// over the block with one table of strings between them see repeats far
// apart (the same packed picture twice in a file).
constexpr size_t kBlock = size_t(1) << 20;
constexpr int kSamplesPerBlock = 4;
constexpr size_t kSample = size_t(4) << 10;
constexpr size_t kShortest = size_t(4) << 10;
constexpr int kHashBits = 14;
constexpr size_t kRepeatLength = 8;
// Literals cost a whole byte each once the entropy is this close to 8 bits:
// the Huffman codes cannot do better than lengths of 8 then.
constexpr double kFlatEntropy = 7.98;

// The order-0 entropy in bits per byte, with the Miller-Madow correction
// for the bias of a short sample (a random 4 KiB sample measures about
// 7.955 bits, not 8).
double entropyOf(const uint8_t* data, size_t size) {
  uint32_t counts[256] = {};
  for (size_t i = 0; i < size; ++i) ++counts[data[i]];
  double bits = 0;
  int used = 0;
  const double n = double(size);
  for (uint32_t c : counts) {
    if (c == 0) continue;
    ++used;
    const double p = double(c) / n;
    bits -= p * std::log2(p);
  }
  return bits + double(used - 1) / (2.0 * n * std::log(2.0));
}

uint32_t hashOf(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return uint32_t((v * 0x9E3779B97F4A7C15ull) >> (64 - kHashBits));
}

}  // namespace

bool looksIncompressible(const uint8_t* data, size_t size) {
  if (size < kShortest) return false;
  // Positions + 1 of the last 8-byte string seen per hash, across all
  // samples: a string met again is a match the coder would use.
  std::unique_ptr<uint32_t[]> seen(new uint32_t[size_t(1) << kHashBits]());
  size_t repeats = 0;
  size_t sampled = 0;
  for (size_t start = 0; start < size; start += kBlock) {
    const size_t blockSize = size - start < kBlock ? size - start : kBlock;
    if (blockSize < kShortest && start > 0) break;
    // Short blocks are one sample; others a sample in each quarter, off
    // the quarter's start (headers at the start of a file say little).
    const int count = blockSize < size_t(kSamplesPerBlock) * kSample ? 1 : kSamplesPerBlock;
    const size_t step = blockSize / size_t(count);
    for (int k = 0; k < count; ++k) {
      const size_t length = step < kSample ? step : kSample;
      const uint8_t* sample = data + start + size_t(k) * step + (step - length) / 2;
      if (entropyOf(sample, length) < kFlatEntropy) return false;
      for (size_t i = 0; i + kRepeatLength <= length; ++i) {
        const uint32_t h = hashOf(sample + i);
        const size_t at = size_t(sample - data) + i;
        const uint32_t previous = seen[h];
        if (previous != 0 && std::memcmp(data + previous - 1, sample + i, kRepeatLength) == 0) ++repeats;
        seen[h] = uint32_t(at + 1);
      }
      sampled += length;
      // A few matches per sample would already pay for their codes.
      if (repeats > sampled / 1024) return false;
    }
  }
  return true;
}
