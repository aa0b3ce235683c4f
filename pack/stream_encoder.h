// The method 2.9 stream encoder: turns entry contents into packed data that
// the LZ decoder reads back. One encoder serves a whole archive; entries of a
// solid archive continue the previous entry's stream.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

enum class FilterMode { Auto, None, X86, Delta, Rgb, Audio };

struct PpmdOptions {
  bool enabled = false;   // use PPMd blocks (or let Auto decide at levels 4 and 5)
  bool automatic = true;  // choose PPMd by content when enabled is false
  int order = 6;          // 2..64
  int memoryMiB = 16;     // 1..256
};

struct CompressOptions {
  int level = 3;  // 1 fastest .. 5 best (0, storing, is handled by the archive writer)
  FilterMode filters = FilterMode::Auto;
  PpmdOptions ppmd;
};

class StreamEncoderImpl;

class StreamEncoder {
 public:
  explicit StreamEncoder(const CompressOptions& options);
  ~StreamEncoder();
  StreamEncoder(const StreamEncoder&) = delete;
  StreamEncoder& operator=(const StreamEncoder&) = delete;

  // Packed data of one entry. solid = true continues the previous entry's
  // window, tables and model (the entry header must then carry the solid flag).
  std::vector<uint8_t> encodeEntry(const uint8_t* data, size_t size, bool solid);

 private:
  std::unique_ptr<StreamEncoderImpl> impl_;
};
