// Feeds arbitrary bytes to the PPMd model as PPM blocks: a restarting block
// whose header takes its order from the input (heap 1 or 2 MiB, so that
// restarts come quickly), then continuing blocks from the rest of the input,
// which resume the model wherever a failure left it. Every decodeByte must
// give a byte or -1 without touching memory outside the heap, and the
// decoder must never loop.
//
// Input: control byte (bits 0..4 order code, bit 5 memory 2 MiB, bits 6..7
// number of continuing blocks), then the block bodies (split evenly).
// A control byte of 0 or 0x20 (order code 0 is refused anyway) selects the
// other mode: the rest of the input is encoded as a valid block, whose bytes
// are then damaged at a few places the input names, so that the decoder
// meets the damage deep inside a well-grown model.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "pack/bit_writer.h"
#include "pack/ppmd_encoder.h"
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

// One model, reader and encoder serve every input, so that an input costs
// its decoding and not the allocation and first touch of a heap; the model
// is reset after every input (its heap block stays), so that a continuing
// block never finds a model an earlier input grew.
struct Decoding {
  BlockInput input;
  StreamBitReader reader{&input};
  PpmModel model;
  PpmBlockEncoder encoder;
};

Decoding& decoding() {
  static Decoding* d = new Decoding;
  return *d;
}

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

void damagedValidBlock(const uint8_t* data, size_t size, bool bigHeap) {
  // Input: order byte, damage count, damage positions and masks, text.
  if (size < 2) return;
  int order = 2 + data[0] % 63;
  size_t damages = data[1] % 4;
  data += 2;
  size -= 2;
  if (size < damages * 3) return;
  const uint8_t* damage = data;
  data += damages * 3;
  size -= damages * 3;
  BitWriter w;
  Decoding& d = decoding();
  PpmBlockEncoder& enc = d.encoder;
  // A new encoder's escape byte.
  enc.resetStream();
  if (!enc.beginBlock(w, {order, bigHeap ? 2 : 1, true, -1})) return;
  // Repeated so that the model grows contexts before the damage.
  for (int r = 0; r < 3; r++) enc.encodeBytes(data, size);
  enc.endEntry();
  std::vector<uint8_t> body = w.finish();
  for (size_t k = 0; k < damages; k++) {
    size_t at = 2 + ((size_t(damage[3 * k]) << 8 | damage[3 * k + 1]) % (body.size() - 2));
    body[at] = uint8_t(body[at] ^ (damage[3 * k + 2] | 1));
  }
  runBlock(d.model, d.reader, d.input, std::move(body));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  uint8_t control = data[0];
  data++;
  size--;
  if ((control & 0xDF) == 0) {
    damagedValidBlock(data, size, control & 0x20);
    decoding().model.reset();
    return 0;
  }
  int blocks = 1 + (control >> 6);
  size_t part = size / size_t(blocks);

  Decoding& d = decoding();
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
    runBlock(d.model, d.reader, d.input, std::move(body));
  }
  d.model.reset();
  return 0;
}
