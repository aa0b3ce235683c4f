// Test corpus made at test time from material on the machine: English text
// (the licence texts), 32-bit x86 code (Wine's i386 DLLs), and generated
// 24-bit bitmaps, 16-bit PCM audio, tables of records and noise. Where the
// machine lacks the files, generated stand-ins take their place and the
// *FromMachine flags say so.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace corpus {

using Bytes = std::vector<uint8_t>;

struct File {
  std::string name;
  Bytes data;
};

// About `size` bytes of English text: the licence texts (about 280 KB),
// repeated as needed.
Bytes englishText(size_t size, bool* fromMachine = nullptr);

// The first maxSize bytes of a 32-bit Windows DLL (a whole PE header and
// the start of its code), or generated call-rich x86-like bytes.
Bytes x86Code(size_t maxSize, bool* fromMachine = nullptr);
// Names of the i386 DLLs found, for callers that want several.
std::vector<std::string> x86Libraries();
Bytes readFile(const std::string& path);

// A 24-bit BMP file: a smooth picture with edges and a little noise.
Bytes bmp24(uint32_t width, uint32_t height, uint32_t seed);
// A 16-bit PCM WAV file: tones with a slow envelope and noise.
Bytes wav16(uint32_t channels, uint32_t frames, uint32_t seed);
// Raw 16-bit samples without a header.
Bytes pcm16(uint32_t channels, uint32_t frames, uint32_t seed);
// A table of fixed-size little-endian records (counters, slow values, flags).
Bytes recordTable(uint32_t records, uint32_t seed);
Bytes pseudoRandom(size_t n, uint32_t seed);

// A mixed folder: text, code, a bitmap, audio, a table, an empty and a
// one-byte file, noise.
std::vector<File> mixedFolder();
// More than `size` bytes of mixed content (text, code, pixels, repeats far
// apart), for streams longer than the window.
Bytes largeMixed(size_t size);

}  // namespace corpus
