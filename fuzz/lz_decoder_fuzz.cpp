// Feeds arbitrary bytes to the LZ decoder as the packed data of one entry and
// of a solid continuation, with the unpacked size bounded and the output
// discarded. The decoder must stop by itself without touching memory outside
// its buffers.
//
// One decoder (its window, filter VM memory and PPM heap) serves every
// input, as one serves a whole archive, so that an input costs its decoding
// and not the first touch of megabytes; after every input it is brought back
// to a new decoder's state (fuzz/support/decoder_reset.h), so that no input
// sees anything an earlier one left.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/support/decoder_reset.h"
#include "unpack/lz_decoder_internal.h"
#include "unpack/unpack_io.h"

namespace {

class FuzzInput : public UnpackIo {
 public:
  const uint8_t* data = nullptr;
  size_t left = 0;
  size_t chunk = 32768;
  uint64_t written = 0;

  int readPacked(uint8_t* buffer, int count) override {
    size_t n = size_t(count);
    if (n > left) n = left;
    if (n > chunk) n = chunk;
    std::memcpy(buffer, data, n);
    data += n;
    left -= n;
    return int(n);
  }
  void writeUnpacked(const uint8_t*, int count) override { written += uint64_t(count); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // First byte: where the solid continuation starts and how reads are cut.
  uint8_t control = data[0];
  data++;
  size--;
  size_t split = size * (control & 0x0F) / 16;
  static FuzzInput io;
  io.chunk = (control & 0x10) ? 16 + 16 * (control >> 5) : 32768;

  static LzDecoderCore* decoder = [] {
    LzDecoderCore* made = new LzDecoderCore(io);
    made->initWindow();
    resetDecoderForInput(*made);
    return made;
  }();
  io.data = data;
  io.left = split ? split : size;
  decoder->win.expectedSize = 1 << 20;
  decoder->decode(29, false);
  if (split) {
    io.data = data + split;
    io.left = size - split;
    decoder->win.expectedSize = 1 << 20;
    decoder->decode(36, true);
  }
  // Here rather than before the next input, so that the filters this input
  // made are freed within it (libFuzzer takes more allocations than frees
  // for a leak and runs the input again to look for it).
  resetDecoderForInput(*decoder);
  return 0;
}
