/*
 * Makes test data of several kinds. Bitmaps, audio, tables and noise depend only on their
 * arguments, because their randomness comes from a small generator whose state each maker holds
 * itself. Text and x86 code are read from the machine first and generated when no usable file is
 * found, so those bytes can differ between machines. mixedFolder and largeMixed combine the other
 * makers, one as separate files, the other as a single long stream.
 */
#include "support/corpus.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace corpus {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Paths are tried as they are and through Wine's drive for the root, so the
// same tests find the files when they run as Windows programs.
FILE* openShared(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) f = std::fopen(("Z:" + path).c_str(), "rb");
  return f;
}

const char* const kLicences[] = {"GPL-3",   "Apache-2.0", "GPL-2", "LGPL-2.1", "MPL-2.0", "GFDL-1.3", "Artistic",
                                 "LGPL-3",  "BSD",        "MPL-1.1", "GFDL-1.2", "LGPL-2", "GPL-1",    "CC0-1.0"};
const char* const kLibraries[] = {"kernel32.dll", "msvcrt.dll", "user32.dll", "gdi32.dll", "ntdll.dll", "comctl32.dll",
                                  "ole32.dll",    "advapi32.dll", "shell32.dll"};
const char kLibraryDir[] = "/usr/lib/i386-linux-gnu/wine/i386-windows/";

// A xorshift step that advances the state in place and returns it. A zero state would stay zero
// for ever, so makers start from seed | 1, which also means that seeds 6 and 7 give the same
// sequence.
uint32_t next(uint32_t& s) {
  s ^= s << 13;
  s ^= s >> 17;
  s ^= s << 5;
  return s;
}

// Low byte first whatever the host's byte order. Higher bits are dropped: 0x12345 is stored as 45
// 23.
void put16(Bytes& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void put32(Bytes& b, uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}

void putTag(Bytes& b, const char* tag) {
  while (*tag) b.push_back(uint8_t(*tag++));
}

Bytes generatedText(size_t size, uint32_t seed) {
  static const char* const kWords[] = {"the",      "software", "license", "of",     "and",    "to",      "any",
                                       "work",     "you",      "may",     "copy",   "source", "code",    "that",
                                       "under",    "terms",    "this",    "or",     "in",     "program", "with",
                                       "conditions", "notice", "without", "warranty", "distribute", "a", "is"};
  Bytes out;
  uint32_t s = seed | 1;
  size_t col = 0;
  // Whole words are added, so the text can run past size; the final resize cuts it, perhaps inside
  // a word.
  while (out.size() < size) {
    const char* w = kWords[next(s) % (sizeof(kWords) / sizeof(kWords[0]))];
    size_t n = std::strlen(w);
    out.insert(out.end(), w, w + n);
    col += n + 1;
    if (next(s) % 11 == 0) out.push_back(',');
    if (col > 70) {
      out.push_back('\n');
      col = 0;
    } else {
      out.push_back(' ');
    }
  }
  out.resize(size);
  return out;
}

// x86-like code: prologues, moves and many calls and jumps to a few hundred
// targets, as compiled code has them.
Bytes generatedCode(size_t size, uint32_t seed) {
  Bytes out;
  uint32_t s = seed | 1;
  std::vector<uint32_t> targets;
  for (int i = 0; i < 300; i++) targets.push_back(next(s) % uint32_t(size));
  static const uint8_t kOps[][3] = {{0x55, 0x8B, 0xEC}, {0x8B, 0x45, 0x08}, {0x89, 0x45, 0xFC}, {0x83, 0xC4, 0x04},
                                    {0x5D, 0xC3, 0x90}, {0x33, 0xC0, 0x40}, {0x85, 0xC0, 0x74}};
  // A pass adds at most five bytes, so stopping eight short keeps out within size and the resize
  // below only ever pads, with one-byte no-operation instructions.
  while (out.size() + 8 < size) {
    uint32_t r = next(s) % 8;
    if (r < 2) {
      out.push_back(r ? 0xE9 : 0xE8);
      uint32_t target = targets[next(s) % targets.size()];
      // The operand counts from the end of the instruction. With the opcode at 100 the operand
      // ends at 105, so target 300 is stored as 195; a target further back wraps to a negative
      // distance. The same target thus gets a different operand at each place.
      put32(out, target - uint32_t(out.size() + 4));
    } else {
      const uint8_t* op = kOps[next(s) % 7];
      out.insert(out.end(), op, op + 3);
    }
  }
  out.resize(size, 0x90);
  return out;
}

}  // namespace

Bytes readFile(const std::string& path) {
  Bytes data;
  FILE* f = openShared(path);
  // A file that cannot be opened looks like an empty one, which lets englishText pass over missing
  // licences.
  if (!f) return data;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) data.insert(data.end(), buf, buf + n);
  std::fclose(f);
  return data;
}

Bytes englishText(size_t size, bool* fromMachine) {
  Bytes out;
  bool any = false;
  while (out.size() < size) {
    size_t before = out.size();
    for (const char* name : kLicences) {
      Bytes t = readFile(std::string("/usr/share/common-licenses/") + name);
      out.insert(out.end(), t.begin(), t.end());
      if (out.size() >= size) break;
    }
    // A whole round that added nothing means that no licence could be read; without this break the
    // loop would never end.
    if (out.size() == before) break;
    any = true;
  }
  // Also taken for size 0, where no file is tried and the flag comes out false.
  if (!any) out = generatedText(size, 7);
  out.resize(size);
  if (fromMachine) *fromMachine = any;
  return out;
}

std::vector<std::string> x86Libraries() {
  std::vector<std::string> found;
  for (const char* name : kLibraries) {
    std::string path = std::string(kLibraryDir) + name;
    // Opened only to see that it is there. The path is returned without the drive prefix, since
    // readFile tries both forms again.
    FILE* f = openShared(path);
    if (f) {
      std::fclose(f);
      found.push_back(path);
    }
  }
  return found;
}

Bytes x86Code(size_t maxSize, bool* fromMachine) {
  for (const std::string& path : x86Libraries()) {
    Bytes d = readFile(path);
    // The first library of at least 4096 bytes wins. It is cut to maxSize but not padded, so the
    // result can be shorter than asked for, unlike the generated one.
    if (d.size() >= 4096) {
      if (d.size() > maxSize) d.resize(maxSize);
      if (fromMachine) *fromMachine = true;
      return d;
    }
  }
  if (fromMachine) *fromMachine = false;
  // A minimal PE header in front, so that content detection sees an i386 image.
  Bytes out(0x200, 0);
  out[0] = 'M', out[1] = 'Z';
  // The field at 0x3C gives the offset of the PE signature, here 0x80. The machine number 0x014C
  // follows the signature, low byte first.
  out[0x3C] = 0x80;
  std::memcpy(out.data() + 0x80, "PE\0\0", 4);
  out[0x84] = 0x4C, out[0x85] = 0x01;
  Bytes code = generatedCode(maxSize > 0x200 ? maxSize - 0x200 : 0, 11);
  out.insert(out.end(), code.begin(), code.end());
  out.resize(maxSize);
  return out;
}

Bytes bmp24(uint32_t width, uint32_t height, uint32_t seed) {
  // BMP rows are padded to a multiple of four bytes: a width of 121 needs 363 bytes and gets 364.
  uint32_t stride = (width * 3 + 3) & ~3u;
  Bytes b;
  b.push_back('B');
  b.push_back('M');
  // The pixels start at 54, after a file header of 14 bytes and an info header of 40.
  put32(b, 54 + stride * height);
  put32(b, 0);
  put32(b, 54);
  put32(b, 40);
  put32(b, width);
  // A positive height means that rows are stored bottom up, so y = 0 below is the lowest row of
  // the picture.
  put32(b, height);
  put16(b, 1);
  put16(b, 24);
  put32(b, 0);
  put32(b, stride * height);
  put32(b, 2835);
  put32(b, 2835);
  put32(b, 0);
  put32(b, 0);
  uint32_t s = seed | 1;
  for (uint32_t y = 0; y < height; y++) {
    for (uint32_t x = 0; x < width; x++) {
      double fx = double(x) / width, fy = double(y) / height;
      // Position and radius are fractions of the picture, so the disc scales with it: centre 0.6,
      // 0.4 and radius about 0.22, whose square is 0.05.
      bool disc = (fx - 0.6) * (fx - 0.6) + (fy - 0.4) * (fy - 0.4) < 0.05;
      int r = int(200 * fx + 30 * std::sin(fy * 9)), g = int(180 * fy + 40 * std::sin(fx * 7)), bl = int(90 + 80 * fx * fy);
      if (disc) r = 240 - r / 4, g = 60 + g / 5, bl = 30;
      int noise = int(next(s) % 7) - 3;
      // Clamped before the cast, which would turn 256 into 0. The format wants blue first, then
      // green and red.
      b.push_back(uint8_t(std::min(255, std::max(0, bl + noise))));
      b.push_back(uint8_t(std::min(255, std::max(0, g + noise))));
      b.push_back(uint8_t(std::min(255, std::max(0, r + noise))));
    }
    for (uint32_t p = width * 3; p < stride; p++) b.push_back(0);
  }
  return b;
}

Bytes pcm16(uint32_t channels, uint32_t frames, uint32_t seed) {
  Bytes b;
  b.reserve(size_t(frames) * channels * 2);
  uint32_t s = seed | 1;
  for (uint32_t n = 0; n < frames; n++) {
    double t = n / 44100.0;
    double env = 0.5 + 0.5 * std::sin(t * 1.3);
    for (uint32_t c = 0; c < channels; c++) {
      // The channel number raises the first tone by one percent and shifts the phase of the
      // second, so channels are alike but not equal: channel 1 has 222.2 Hz where channel 0 has
      // 220.
      double v = env * (9000 * std::sin(2 * kPi * 220 * (1 + 0.01 * c) * t) + 4000 * std::sin(2 * kPi * 331 * t + c) +
                        1500 * std::sin(2 * kPi * 1250 * t));
      // The tones reach at most 14500 and the noise 100, so a sample fits in 16 bits without
      // clamping.
      v += double(int(next(s) % 201) - 100);
      int32_t x = int32_t(v);
      put16(b, uint32_t(x) & 0xFFFF);
    }
  }
  return b;
}

Bytes wav16(uint32_t channels, uint32_t frames, uint32_t seed) {
  Bytes data = pcm16(channels, frames, seed);
  Bytes b;
  putTag(b, "RIFF");
  // The RIFF size leaves out its own eight bytes: 36 bytes of the remaining header plus the
  // samples, so 48000 bytes of samples give 48036.
  put32(b, uint32_t(36 + data.size()));
  putTag(b, "WAVEfmt ");
  put32(b, 16);
  put16(b, 1);
  put16(b, channels);
  put32(b, 44100);
  // Bytes per second, then bytes per frame: 176400 and 4 for two channels. Both must agree with
  // the 16-bit samples of pcm16.
  put32(b, 44100 * channels * 2);
  put16(b, channels * 2);
  put16(b, 16);
  putTag(b, "data");
  put32(b, uint32_t(data.size()));
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

Bytes recordTable(uint32_t records, uint32_t seed) {
  Bytes b;
  uint32_t s = seed | 1;
  uint32_t counter = 1000, value = 50000;
  for (uint32_t i = 0; i < records; i++) {
    counter += 1 + next(s) % 3;
    // Steps run from -30 to 33. A draw below 30 wraps in unsigned arithmetic, and the addition
    // wraps it back, so a draw of 0 lowers value by 30.
    value += next(s) % 64 - 30;
    put32(b, counter);
    put32(b, value);
    put16(b, uint32_t(1000 + 200 * std::sin(i * 0.05)));
    put16(b, next(s) % 4);
  }
  return b;
}

Bytes pseudoRandom(size_t n, uint32_t seed) {
  Bytes b(n);
  uint32_t s = seed | 1;
  for (auto& x : b) x = uint8_t(next(s) >> 7);
  return b;
}

std::vector<File> mixedFolder() {
  std::vector<File> files;
  files.push_back({"readme.txt", englishText(40000)});
  files.push_back({"app.dll", x86Code(120000)});
  files.push_back({"picture.bmp", bmp24(120, 90, 3)});
  files.push_back({"sound.wav", wav16(2, 12000, 4)});
  files.push_back({"table.dat", recordTable(3000, 5)});
  files.push_back({"empty.txt", {}});
  files.push_back({"one.bin", {0x5A}});
  files.push_back({"noise.bin", pseudoRandom(5000, 6)});
  // englishText starts at the same point on each call, so this repeats the first 3000 bytes of
  // readme.txt with the other files in between.
  files.push_back({"notes.txt", englishText(3000)});
  return files;
}

Bytes largeMixed(size_t size) {
  Bytes out;
  Bytes text = englishText(300000);
  Bytes code = x86Code(400000);
  Bytes image = bmp24(400, 300, 9);
  uint32_t s = 77;
  while (out.size() < size) {
    switch (next(s) % 5) {
      case 0:
        out.insert(out.end(), text.begin(), text.end());
        break;
      case 1:
        out.insert(out.end(), code.begin(), code.end());
        break;
      case 2:
        out.insert(out.end(), image.begin(), image.end());
        break;
      case 3: {
        Bytes r = pseudoRandom(200000, next(s));
        out.insert(out.end(), r.begin(), r.end());
        break;
      }
      default: {
        // Something from far back: a match longer ago than the window.
        size_t len = 100000;
        // While out holds 100000 bytes or fewer nothing is added and the loop draws again; the
        // check also keeps the modulus below from being zero.
        if (out.size() > len) {
          size_t from = next(s) % (out.size() - len);
          // A separate copy is needed because a vector may not insert a range of itself: growing
          // could move the bytes being read.
          Bytes copy(out.begin() + long(from), out.begin() + long(from + len));
          out.insert(out.end(), copy.begin(), copy.end());
        }
        break;
      }
    }
  }
  // Cuts the overshoot of the last piece, so exactly size bytes are returned.
  out.resize(size);
  return out;
}

}  // namespace corpus
