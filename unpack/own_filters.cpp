#include "unpack/own_filters.h"

#include "crypto/crc32.h"
#include "unpack/vm_memory.h"

namespace {

using vm::load32;
using vm::store32;

struct Signature {
  uint32_t length;
  uint32_t crc;
  OwnFilterKind kind;
};

constexpr Signature kSignatures[] = {
    {233, 0xB8F5BED2, OwnFilterKind::X86},
    {42, 0x921E9E19, OwnFilterKind::Delta},
    {343, 0xF3D74229, OwnFilterKind::Rgb},
    {215, 0x99566903, OwnFilterKind::Audio},
};

// The programs keep their working words right after the 64 fixed globals
// and leave them there; a later program may read them, so they are written
// here too, with the values the program leaves.
constexpr uint32_t kScratch = vm::kGlobalAddress + vm::kFixedGlobals;
// Below this address a block and its result never touch the global area.
constexpr uint32_t kDataLimit = vm::kGlobalAddress;

// x86: calls (and with R0 = 1 jumps too) whose address has 00 or FF as its
// top byte carry an absolute address modulo 2^25. The program reads the
// length from R4 and the marker mask 0xFF - R0 from its registers only; it
// keeps no state in memory, so any block that does not wrap around the
// memory is a plain scan, whatever bytes it covers.
bool x86Native(uint8_t* m, const uint32_t* regs) {
  uint32_t size = regs[4];
  if (size < 5) return true;
  if (size > vm::kMemorySize) return false;
  // A byte b is a marker when (b & (0xFF - R0)) == 0xE8.
  uint32_t mask = (0xFFu - regs[0]) & 0xFF;
  if ((mask & 0xE8) != 0xE8) return true;
  uint32_t fileOffset = regs[6];
  uint32_t limit = size - 4;
  for (uint32_t pos = 0; pos < limit;) {
    if ((m[pos++] & mask) != 0xE8) continue;
    uint32_t biased = load32(m + pos) + 0x1000000;
    if (biased < 0x2000000) store32(m + pos, ((biased - (pos + fileOffset)) & 0x1FFFFFF) - 0x1000000);
    pos += 4;
  }
  return true;
}

// Delta: the result goes right after the block, so blocks up to half the
// memory never wrap. Channels beyond the block own no byte; the program
// still walks them, a few steps each, which this bound keeps far from the
// step budget.
constexpr uint32_t kDeltaMaxChannels = 0x40000;

bool deltaNative(uint8_t* m, const uint32_t* regs) {
  uint32_t size = regs[4], channels = regs[0];
  if (size > vm::kMemorySize / 2 || channels > kDeltaMaxChannels) return false;
  store32(m + vm::kResultPosAddress, size);
  uint32_t used = channels < size ? channels : size;
  const uint8_t* src = m;
  uint32_t end = 2 * size;
  for (uint32_t c = 0; c < used; c++) {
    uint8_t prev = 0;
    for (uint32_t d = size + c; d < end; d += channels) {
      prev = uint8_t(prev + *src++);
      m[d] = prev;
    }
  }
  return true;
}

constexpr uint32_t kRgbEnd = kScratch;              // 2 * R4
constexpr uint32_t kRgbPredictFrom = kScratch + 4;  // R4 + R0 + 3
constexpr uint32_t kRgbLeftFrom = kScratch + 8;     // R4 + 3
constexpr uint32_t kRgbPlain = kScratch + 12;       // R1: 0 = pixels decorrelated

// The edge predictor: min(left, above) when the corner is at least their
// maximum, the maximum when it is at most their minimum, left + above -
// corner otherwise; which is the median of the three, computed without
// branches (image content makes the cases unpredictable).
inline int32_t medPredict(int32_t left, int32_t above, int32_t aboveLeft) {
  int32_t lo = left < above ? left : above;
  int32_t hi = left < above ? above : left;
  int32_t grad = left + above - aboveLeft;
  int32_t t = grad < hi ? grad : hi;
  return t > lo ? t : lo;
}

// RGB: output after the block, three source planes. Blocks up to 0x1E000
// keep the output below the working words, so those stay as written. An
// empty block is declined: its decorrelation loop runs to 2^32 - 2 and ends
// in the step budget. The row distance R0 must not wrap R4 + R0 + 3; then
// every neighbour read lies in the output already made (R0 = 0 reads the
// byte about to be written, as the program does).
bool rgbNative(uint8_t* m, const uint32_t* regs) {
  uint32_t size = regs[4], stride = regs[0], plain = regs[1];
  if (size == 0 || size > kDataLimit / 2) return false;
  if (uint64_t(size) + stride + 3 > 0xFFFFFFFFull) return false;
  store32(m + vm::kResultPosAddress, size);
  store32(m + kRgbPlain, plain);
  store32(m + kRgbEnd, 2 * size);
  store32(m + kRgbPredictFrom, size + stride + 3);
  store32(m + kRgbLeftFrom, size + 3);

  uint8_t* out = m + size;
  // Byte i comes from plane i % 3; the planes hold ceil(size / 3),
  // ceil((size - 1) / 3) and floor(size / 3) bytes.
  const uint8_t* s0 = m;
  const uint8_t* s1 = m + (size + 2) / 3;
  const uint8_t* s2 = s1 + (size + 1) / 3;
  auto source = [&](uint32_t i) -> uint8_t {
    uint32_t lane = i % 3;
    return lane == 0 ? *s0++ : lane == 1 ? *s1++ : *s2++;
  };
  uint32_t leftFrom = size < 3 ? size : 3;
  uint32_t aboveFrom = uint64_t(stride) + 3 < size ? stride + 3 : size;
  uint32_t i = 0;
  for (; i < leftFrom; i++) out[i] = source(i);
  for (; i < aboveFrom; i++) out[i] = uint8_t(out[i - 3] + source(i));
  auto predictByte = [&](uint32_t at) {
    const uint8_t* up = out + (at - stride);
    out[at] = uint8_t(medPredict(out[at - 3], up[0], up[-3]) + source(at));
  };
  // Whole pixels: with the row above at least a pixel back, every neighbour
  // is written before it is read, and the three channels are independent
  // chains whose left values stay in registers.
  if (stride >= 3) {
    for (; i < size && i % 3 != 0; i++) predictByte(i);
    if (i + 3 <= size) {
      int32_t l0 = out[i - 3], l1 = out[i - 2], l2 = out[i - 1];
      const uint8_t* up = out + (i - stride);
      uint8_t* o = out + i;
      uint32_t pixels = (size - i) / 3;
      for (uint32_t k = 0; k < pixels; k++, o += 3, up += 3) {
        l0 = (medPredict(l0, up[0], up[-3]) + *s0++) & 0xFF;
        l1 = (medPredict(l1, up[1], up[-2]) + *s1++) & 0xFF;
        l2 = (medPredict(l2, up[2], up[-1]) + *s2++) & 0xFF;
        o[0] = uint8_t(l0);
        o[1] = uint8_t(l1);
        o[2] = uint8_t(l2);
      }
      i += 3 * pixels;
    }
  }
  for (; i < size; i++) predictByte(i);

  // The outer bytes of each pixel were differences to the middle one. The
  // loop starts at the block length of the global area, not at R4.
  if (plain == 0) {
    uint32_t end = 2 * size - 2;
    for (uint32_t j = load32(m + vm::kResultLengthAddress); j < end; j += 3) {
      uint8_t g = m[j + 1];
      m[j] = uint8_t(m[j] + g);
      m[j + 2] = uint8_t(m[j + 2] + g);
    }
  }
  return true;
}

constexpr uint32_t kAudioFrame = kScratch;         // 2 * R0
constexpr uint32_t kAudioSamples = kScratch + 4;   // samples per channel
constexpr uint32_t kAudioHalf = kScratch + 8;      // start of the high-byte plane
constexpr uint32_t kAudioChannels = kScratch + 12;
constexpr uint32_t kAudioOrder = kScratch + 16;
constexpr uint32_t kAudioChannel = kScratch + 20;  // channel counter
constexpr uint32_t kAudioLowEnd = kScratch + 24;   // end of the channel's low bytes
constexpr uint32_t kAudioMaxChannels = 0x1E000;

struct AudioPlanes {
  const uint8_t* lo;  // low bytes, channel after channel
  const uint8_t* hi;  // high bytes, likewise
  uint8_t* out;       // interleaved samples
  uint32_t samples;   // per channel
  uint32_t frame;     // bytes per frame
};

// Everything is modulo 2^16: the program sign-extends each sample, but only
// additions, subtractions and a product by 3 follow. kOrder 1 repeats the
// last sample, 2 extends the last two, 3 fits the last three.
struct AudioChannel {
  uint32_t s1 = 0, s2 = 0, s3 = 0;
  template <int kOrder>
  uint32_t next(uint32_t lo, uint32_t hi) {
    uint32_t z = hi << 8 | lo;
    uint32_t residual = (z >> 1) ^ (0u - (z & 1));
    uint32_t predicted = kOrder == 1 ? s1 : kOrder == 2 ? 2 * s1 - s2 : 3 * (s1 - s2) + s3;
    uint32_t sample = (predicted + residual) & 0xFFFF;
    s3 = s2;
    s2 = s1;
    s1 = sample;
    return sample;
  }
};

template <int kOrder>
void decodeAudio(const AudioPlanes& a, uint32_t channels, bool apart) {
  uint32_t n = a.samples;
  uint32_t c = 0;
  if (apart) {
    for (; c + 2 <= channels; c += 2) {
      const uint8_t* lo = a.lo + c * n;
      const uint8_t* hi = a.hi + c * n;
      uint8_t* out = a.out + 2 * c;
      AudioChannel x, y;
      for (uint32_t k = 0; k < n; k++, out += a.frame) {
        uint32_t u = x.next<kOrder>(lo[k], hi[k]);
        uint32_t v = y.next<kOrder>(lo[k + n], hi[k + n]);
        out[0] = uint8_t(u);
        out[1] = uint8_t(u >> 8);
        out[2] = uint8_t(v);
        out[3] = uint8_t(v >> 8);
      }
    }
  }
  for (; c < channels; c++) {
    const uint8_t* lo = a.lo + c * n;
    const uint8_t* hi = a.hi + c * n;
    uint8_t* out = a.out + 2 * c;
    AudioChannel x;
    for (uint32_t k = 0; k < n; k++, out += a.frame) {
      uint32_t u = x.next<kOrder>(lo[k], hi[k]);
      out[0] = uint8_t(u);
      out[1] = uint8_t(u >> 8);
    }
  }
}

// Audio: 16-bit samples from a low-byte and a high-byte plane, written from
// the block length of the global area on (R4 only sizes the planes). Both
// the planes and the output must stay below the global area; then the
// program's working words are never overwritten. Output over the planes
// themselves is fine: reads and writes happen in the program's order.
bool audioNative(uint8_t* m, const uint32_t* regs) {
  uint32_t size = regs[4], channels = regs[0], order = regs[1];
  uint32_t outStart = load32(m + vm::kResultLengthAddress);
  // Without channels the division by the frame size does nothing.
  uint32_t samples = size, half = 0;
  if (channels != 0) {
    if (channels > kAudioMaxChannels) return false;
    samples = size / (2 * channels);
    half = samples * channels;
    if (2ull * half > kDataLimit) return false;
    if (half != 0 && uint64_t(outStart) + 2ull * half > kDataLimit) return false;
  }
  store32(m + vm::kResultPosAddress, size);
  store32(m + kAudioFrame, 2 * channels);
  store32(m + kAudioSamples, samples);
  store32(m + kAudioHalf, half);
  store32(m + kAudioChannels, channels);
  store32(m + kAudioOrder, order);
  store32(m + kAudioChannel, channels);
  if (channels == 0) return true;
  store32(m + kAudioLowEnd, half);

  if (samples == 0) return true;
  // Channel after channel, as the program goes; with the output clear of the
  // planes, pairs of channels run side by side, two independent chains.
  AudioPlanes a{m, m + half, m + outStart, samples, 2 * channels};
  bool apart = outStart >= 2 * half;
  switch (order) {
    case 1: decodeAudio<1>(a, channels, apart); break;
    case 0: decodeAudio<2>(a, channels, apart); break;
    default: decodeAudio<3>(a, channels, apart); break;
  }
  return true;
}

}  // namespace

OwnFilterKind recognizeOwnFilter(const uint8_t* code, uint32_t length) {
  bool known = false;
  for (const Signature& s : kSignatures) known |= s.length == length;
  if (!known) return OwnFilterKind::None;
  uint32_t crc = crc32Of(code, length);
  for (const Signature& s : kSignatures)
    if (s.length == length && s.crc == crc) return s.kind;
  return OwnFilterKind::None;
}

bool runOwnFilter(OwnFilterKind kind, uint8_t* memory, const uint32_t* regs) {
  switch (kind) {
    case OwnFilterKind::X86:
      return x86Native(memory, regs);
    case OwnFilterKind::Delta:
      return deltaNative(memory, regs);
    case OwnFilterKind::Rgb:
      return rgbNative(memory, regs);
    case OwnFilterKind::Audio:
      return audioNative(memory, regs);
    default:
      return false;
  }
}
