/*
 * Rewrites a block so that it compresses better, in a form that can be undone. The x86 transform
 * works in place; the others read data and fill a separate buffer, grouping like bytes together.
 * Differences wrap to the width of the value, so an error never needs more bits than its input.
 * audioBestOrder sums the same wrapped errors that audioForward stores, so the two must keep
 * computing them alike.
 */
#include "pack/filter_transforms.h"

#include <cstring>
#include <vector>

#include "pack/filter_programs.h"

namespace filters {

namespace {

uint32_t load32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
void store32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}
int32_t sample(const uint8_t* p) { return int16_t(uint16_t(p[0] | p[1] << 8)); }

// The default order extends a straight line, kAudioOrder3 a parabola: after 1, 4, 9 (s1 = 9) they
// give 14 and 16. The result may leave the 16-bit range; callers wrap the error.
int32_t audioPredict(uint32_t order, int32_t s1, int32_t s2, int32_t s3) {
  switch (order) {
    case kAudioOrder1:
      return s1;
    case kAudioOrder3:
      return 3 * (s1 - s2) + s3;
    default:
      return 2 * s1 - s2;
  }
}

}  // namespace

void x86Forward(uint8_t* data, uint32_t size, uint32_t fileOffset, bool jumpsToo) {
  if (size < 5) return;
  uint32_t mask = jumpsToo ? 0xFE : 0xFF;
  for (uint32_t pos = 0; pos + 4 < size;) {
    uint32_t b = data[pos++];
    if ((b & mask) != 0xE8) continue;
    // Relative addresses in -2^24 .. 2^24-1 become absolute modulo 2^25;
    // the decoder maps exactly that range back.
    uint32_t t = load32(data + pos) + 0x1000000u;
    if (t < 0x2000000u) {
      // pos is already past the opcode, so an operand of 0x10 whose opcode is at 0x100, with
      // fileOffset 0, becomes 0x10 + 0x101 = 0x111.
      uint32_t offset = pos + fileOffset;
      store32(data + pos, ((t + offset) & 0x1FFFFFFu) - 0x1000000u);
    }
    // The operand is skipped even if left unchanged, so its bytes are not taken for opcodes.
    pos += 4;
  }
}

void deltaForward(const uint8_t* data, uint32_t size, uint32_t channels, uint8_t* out) {
  uint32_t k = 0;
  for (uint32_t c = 0; c < channels; c++) {
    uint8_t prev = 0;
    for (uint32_t i = c; i < size; i += channels) {
      out[k++] = uint8_t(data[i] - prev);
      prev = data[i];
    }
  }
}

void rgbForward(const uint8_t* data, uint32_t size, uint32_t stride, bool decorrelate, uint8_t* out) {
  std::vector<uint8_t> t;
  const uint8_t* v = data;
  if (decorrelate) {
    t.assign(data, data + size);
    for (uint32_t i = 0; i + 2 < size; i += 3) {
      t[i] = uint8_t(t[i] - t[i + 1]);
      t[i + 2] = uint8_t(t[i + 2] - t[i + 1]);
    }
    v = t.data();
  }
  // For size 8 the planes hold 3, 3 and 2 bytes and start at 0, 3 and 6.
  uint8_t* plane[3] = {out, out + (size + 2) / 3, out + (size + 2) / 3 + (size + 1) / 3};
  // Index stride + 3 is the first with an upper-left neighbour; bytes before it use only the left
  // one, or 0 in the first pixel.
  uint32_t head = size < stride + 3 ? size : stride + 3;
  for (uint32_t i = 0; i < head; i++) *plane[i % 3]++ = uint8_t(v[i] - (i >= 3 ? v[i - 3] : 0));
  // From here on every byte has a row above; three at a time keeps the
  // planes in step without a division.
  auto predicted = [&](uint32_t k) { return medPredict(v[k - 3], v[k - stride], v[k - stride - 3]); };
  uint32_t i = head;
  for (; i < size && i % 3 != 0; i++) *plane[i % 3]++ = uint8_t(v[i] - predicted(i));
  for (; i + 3 <= size; i += 3) {
    for (uint32_t c = 0; c < 3; c++) {
      uint32_t k = i + c;
      *plane[c]++ = uint8_t(v[k] - predicted(k));
    }
  }
  for (; i < size; i++) *plane[i % 3]++ = uint8_t(v[i] - predicted(i));
}

void audioForward(const uint8_t* data, uint32_t size, uint32_t channels, uint32_t order, uint8_t* out) {
  uint32_t frame = 2 * channels;
  uint32_t samples = size / frame;
  uint32_t half = samples * channels;
  for (uint32_t c = 0; c < channels; c++) {
    int32_t s1 = 0, s2 = 0, s3 = 0;
    for (uint32_t n = 0; n < samples; n++) {
      int32_t s = sample(data + n * frame + 2 * c);
      int32_t r = int16_t(uint16_t(s - audioPredict(order, s1, s2, s3)));
      // Errors 0, -1, 1, -2 become 0, 1, 2, 3, so small errors of either sign leave the high byte
      // zero.
      uint16_t z = uint16_t((uint32_t(r) << 1) ^ uint32_t(r >> 15));
      out[c * samples + n] = uint8_t(z);
      out[half + c * samples + n] = uint8_t(z >> 8);
      s3 = s2;
      s2 = s1;
      s1 = s;
    }
  }
}

uint32_t audioBestOrder(const uint8_t* data, uint32_t size, uint32_t channels) {
  static constexpr uint32_t kOrders[3] = {kAudioOrder1, kAudioOrder2, kAudioOrder3};
  uint32_t frame = 2 * channels;
  uint32_t samples = size / frame;
  uint64_t best = UINT64_MAX;
  uint32_t bestOrder = kAudioOrder2;
  for (uint32_t order : kOrders) {
    uint64_t total = 0;
    for (uint32_t c = 0; c < channels; c++) {
      int32_t s1 = 0, s2 = 0, s3 = 0;
      for (uint32_t n = 0; n < samples; n++) {
        int32_t s = sample(data + n * frame + 2 * c);
        int32_t r = int16_t(uint16_t(s - audioPredict(order, s1, s2, s3)));
        total += uint32_t(r < 0 ? -r : r);
        s3 = s2;
        s2 = s1;
        s1 = s;
      }
    }
    // On a tie the order listed first in kOrders stays.
    if (total < best) {
      best = total;
      bestOrder = order;
    }
  }
  return bestOrder;
}

}  // namespace filters
