// Forward transforms of our filter programs (filter_programs.h): what the
// encoder does to a filter block before compressing it, so that the
// program run by the decoder restores the original bytes.
#pragma once
#include <cstdint>

namespace filters {

// In place. fileOffset: the block's offset in the entry (the decoder's R6).
void x86Forward(uint8_t* data, uint32_t size, uint32_t fileOffset, bool jumpsToo);

// out receives size bytes, channel after channel, each as byte differences.
void deltaForward(const uint8_t* data, uint32_t size, uint32_t channels, uint8_t* out);

// Pixels of 3 bytes, rows of `stride` bytes (>= 1). With decorrelate, the
// outer bytes of each 3-byte group become differences to the middle one.
// Then every byte is coded as the error of a median edge predictor over its
// left (3 bytes back), upper and upper-left neighbours, and the errors are
// stored as three planes by position modulo 3.
void rgbForward(const uint8_t* data, uint32_t size, uint32_t stride, bool decorrelate, uint8_t* out);

// 16-bit little-endian samples, `channels` interleaved; size is a multiple of
// 2 * channels. The prediction errors are zigzag-coded and stored as two
// planes, all low bytes (channel after channel), then all high bytes.
void audioForward(const uint8_t* data, uint32_t size, uint32_t channels, uint32_t order, uint8_t* out);
// The predictor (kAudioOrder...) with the smallest total error on the block.
uint32_t audioBestOrder(const uint8_t* data, uint32_t size, uint32_t channels);

// The median edge predictor shared by both directions.
// Written as selects: on noisy pixels the branches would guess wrong half
// the time.
inline uint32_t medPredict(uint32_t left, uint32_t above, uint32_t aboveLeft) {
  uint32_t lo = left < above ? left : above;
  uint32_t hi = left < above ? above : left;
  uint32_t mid = left + above - aboveLeft;
  uint32_t r = aboveLeft <= lo ? hi : mid;
  return aboveLeft >= hi ? lo : r;
}

}  // namespace filters
