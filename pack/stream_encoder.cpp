#include "pack/stream_encoder.h"

#include "pack/filter_select.h"
#include "pack/lz_encoder.h"
#include "pack/ppmd_encoder.h"

// One encoder per archive: the LZ window, tables, match state and filter
// definitions live here between entries, so that a solid entry continues
// exactly where the decoder's state is after the previous one.
//
// Each entry goes to one coder: the PPMd entry coder when it takes it (see
// PpmEntryCoder), otherwise the LZ encoder, after the filters chosen for the
// entry's content have transformed it. An LZ entry that follows PPMd ones in
// a solid stream starts from a fresh LZ state, which is what the decoder
// still holds then.
class StreamEncoderImpl {
 public:
  explicit StreamEncoderImpl(const CompressOptions& options) : options_(options), lz_(options.level), ppm_(options) {}

  std::vector<uint8_t> encodeEntry(const uint8_t* data, size_t size, bool solid) {
    // The first entry of a stream has nothing to continue.
    if (!started_) solid = false;
    started_ = true;
    // Entries that PPM takes never reach the LZ side; after them the LZ side
    // may have to start afresh inside a solid stream (see PpmEntryCoder).
    std::vector<uint8_t> packed;
    bool lzSolid = solid;
    if (ppm_.encodeEntry(data, size, solid, packed, lzSolid)) return packed;
    std::vector<FilterBlock> blocks;
    std::vector<uint8_t> transformed;
    planFilters(data, size, ppm_.lzFilterMode(options_.filters), blocks, transformed);
    const uint8_t* src = blocks.empty() ? data : transformed.data();

    BitWriter out;
    lz_.beginEntry(lzSolid, out);
    lz_.encode(src, size, blocks, out);
    lz_.endEntry(out);
    return out.finish();
  }

 private:
  CompressOptions options_;
  lzenc::LzEncoder lz_;
  PpmEntryCoder ppm_;
  bool started_ = false;
};

StreamEncoder::StreamEncoder(const CompressOptions& options) : impl_(std::make_unique<StreamEncoderImpl>(options)) {}

StreamEncoder::~StreamEncoder() = default;

std::vector<uint8_t> StreamEncoder::encodeEntry(const uint8_t* data, size_t size, bool solid) {
  return impl_->encodeEntry(data, size, solid);
}
