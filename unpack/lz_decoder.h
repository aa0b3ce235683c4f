// Decoder of method 2.9 packed data (the unpacking versions that
// stream::decodableVersion names): LZ blocks with Huffman-coded symbols over
// a 4 MiB window, PPMd blocks, and filter programs applied to stretches of
// the output before it is written.
//
// One decoder serves a whole archive: construct it with the stream that
// supplies packed bytes and takes decoded bytes, call initWindow once, then
// for every entry set expectedSize and call decode. Entries of a solid
// archive continue the previous entry's window, tables, model and filters.
//
// The decoder reports nothing: corrupt input makes it stop early, and the
// caller sees the damage in the CRC and size it keeps of the decoded bytes.
#pragma once
#include <cstdint>
#include <memory>

class UnpackIo;
class LzDecoderCore;

class LzDecoder {
 public:
  explicit LzDecoder(UnpackIo& stream);
  ~LzDecoder();
  LzDecoder(const LzDecoder&) = delete;
  LzDecoder& operator=(const LzDecoder&) = delete;

  // Allocates the window (failure ends the program with the out-of-memory
  // error) and performs a full reset.
  void initWindow();

  // Unpacked size of the entry the next decode call produces. Output never
  // goes beyond it, filtered or not; a stream that makes more is damaged and
  // decoding stops soon after (producedSize then exceeds expectedSize). The
  // value an unknown size is read as is too large to be reached.
  uint64_t expectedSize = 0;

  // Decodes one entry. method is the entry's unpacking version: those of
  // stream::decodableVersion are decoded, any other number decodes nothing.
  // solid continues the previous entry's stream instead of starting afresh.
  void decode(int method, bool solid);

  // Bytes the last decode call produced, counting those beyond expectedSize
  // that were not written: more than expectedSize means damaged data.
  uint64_t producedSize() const;

  // The decoder's state, for tests and tools that inspect or reset it.
  LzDecoderCore& core() { return *core_; }

 private:
  std::unique_ptr<LzDecoderCore> core_;
};
