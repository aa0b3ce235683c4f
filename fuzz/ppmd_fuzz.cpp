// Feeds arbitrary bytes to the PPMd model as PPM blocks: a restarting block
// whose header takes its order from the input (heap 1 or 2 MiB, so that
// restarts come quickly), then continuing blocks from the rest of the input,
// which resume the model wherever a failure left it. Every decodeByte must
// give a byte or -1 without touching memory outside the heap, and the
// decoder must never loop.
//
// Input: control byte (bits 0..4 order code, bit 5 memory 2 MiB, bits 6..7
// number of continuing blocks), then the block bodies (split evenly).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "unpack/bit_reader.h"
#include "unpack/ppmd_model.h"
#include "unpack/unpack_io.h"

namespace {

class BlockInput : public UnpackIo {
 public:
  std::vector<uint8_t> bytes;
  size_t pos = 0;
  int readPacked(uint8_t* buffer, int count) override {
    size_t n = bytes.size() - pos;
    if (n > size_t(count)) n = size_t(count);
    std::memcpy(buffer, bytes.data() + pos, n);
    pos += n;
    return int(n);
  }
  void writeUnpacked(const uint8_t*, int) override {}
};

constexpr int kMaxBytesPerBlock = 1 << 16;

void runBlock(PpmModel& model, StreamBitReader& reader, BlockInput& input, std::vector<uint8_t> body) {
  input.bytes = std::move(body);
  input.pos = 0;
  reader.resetCursor();
  reader.refillInput();
  int32_t escape = 2;
  if (!model.startBlock(reader, escape)) return;
  for (int i = 0; i < kMaxBytesPerBlock; i++) {
    if (reader.bytePos > reader.inputBorder && !reader.refillInput()) return;
    if (model.decodeByte() < 0) return;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  uint8_t control = data[0];
  data++;
  size--;
  int blocks = 1 + (control >> 6);
  size_t part = size / size_t(blocks);

  BlockInput input;
  StreamBitReader reader(&input);
  PpmModel model;
  for (int b = 0; b < blocks; b++) {
    std::vector<uint8_t> body;
    if (b == 0) {
      body.push_back(uint8_t(0xA0 | (control & 0x1F)));
      body.push_back(uint8_t((control >> 5) & 1));
    } else {
      body.push_back(0x80);
    }
    const uint8_t* from = data + size_t(b) * part;
    size_t n = b == blocks - 1 ? size - size_t(b) * part : part;
    body.insert(body.end(), from, from + n);
    runBlock(model, reader, input, std::move(body));
  }
  return 0;
}
