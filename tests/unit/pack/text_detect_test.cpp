// Text detection over kinds of text the detector was not tuned on, in the
// encodings installers carry, and the choice it feeds at levels 4 and 5:
// PPM for every text entry where PPM codes it smaller.
#include "pack/text_detect.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pack/stream_encoder.h"
#include "support/corpus.h"
#include "support/memory_unpack_io.h"
#include "unpack/lz_decoder.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string prose(size_t n) {
  // The string form lets the callers below splice in markup, line by line or at a byte offset.
  Bytes b = corpus::englishText(n);
  return std::string(b.begin(), b.end());
}

// Lines of the prose, each wrapped by the given pieces of markup.
std::string marked(size_t n, const std::string& head, const std::string& before, const std::string& after) {
  // Cuts the prose at its line feeds and drops them, so the line end in the result has to come
  // from the trailing piece; every caller passes one that contains it.
  std::string p = prose(n), s = head;
  size_t at = 0;
  while (at < p.size()) {
    size_t end = p.find('\n', at);
    // The last line may have no line feed. Its end is then the end of the text, and the step to
    // end + 1 below leaves the loop.
    if (end == std::string::npos) end = p.size();
    s += before + p.substr(at, end - at) + after;
    at = end + 1;
  }
  return s;
}

std::string source(size_t n) {
  // Adds whole functions until n bytes are reached, so the result may run past n. The running
  // number goes into the names, comments and bounds, so the functions are alike but not identical.
  std::string s = "#include <stdio.h>\n\n";
  for (int i = 0; s.size() < n; i++) {
    std::string k = std::to_string(i);
    s += "/* Returns the sum of the first " + k + " values. */\nstatic int sum" + k +
         "(const int *v, int n) {\n\tint total = 0;\n\tfor (int i = 0; i < n && i < " + k +
         "; i++)\n\t\ttotal += v[i] * " + std::to_string(i % 7 + 1) + ";\n\treturn total;\n}\n\n";
  }
  return s;
}

// Words in one encoding, as bytes, between ASCII spaces and line ends.
std::string words(const std::vector<std::string>& vocabulary, size_t n, const char* lineEnd = "\n") {
  // The fixed seed gives the same text on every run. Higher bits of one generator step choose the
  // word and other bits the separator, a line end about once in 13 words. The last word may carry
  // the text past n.
  std::string s;
  uint32_t seed = 7;
  while (s.size() < n) {
    seed = seed * 1103515245u + 12345u;
    s += vocabulary[(seed >> 16) % vocabulary.size()];
    s += (seed >> 8) % 13 == 0 ? lineEnd : " ";
  }
  return s;
}

std::string latin1(size_t n) {
  // The literal for the third word is split after \xFC because a hex escape takes every hex digit
  // that follows, and the b and e of "ber" are such digits.
  return words({"caf\xE9", "na\xEFve", "\xFC" "ber", "gar\xE7on", "se\xF1or", "the", "file", "and", "\xE0", "d\xE9j\xE0"}, n);
}
std::string cp1252(size_t n) {
  // The price is split after \x80 for the same reason: the digit 5 would otherwise become part of
  // the escape.
  return words({"\x93quoted\x94", "it\x92s", "\x96", "price \x80" "5", "the", "setup", "files", "folder"}, n, "\r\n");
}
std::string gbk(size_t n) {
  return words({"\xB0\xB2\xD7\xB0", "\xB3\xCC\xD0\xF2", "\xCE\xC4\xBC\xFE", "\xC4\xBF\xC2\xBC", "\xC4\xFA\xBA\xC3",
                "\xC8\xB7\xB6\xA8", "Setup"},
               n, "\r\n");
}
std::string utf8Chinese(size_t n) {
  return words({"\xE5\xAE\x89\xE8\xA3\x85", "\xE7\xA8\x8B\xE5\xBA\x8F", "\xE6\x96\x87\xE4\xBB\xB6", "OK",
                "\xE7\x9B\xAE\xE5\xBD\x95"},
               n);
}

// UTF-16 of ASCII text, or of the given code units.
Bytes utf16(const std::string& ascii, bool bigEndian, bool mark) {
  Bytes b;
  // Writes one 16-bit unit in the chosen byte order. The mark goes through it too, so it comes out
  // as FF FE in little endian and FE FF in big endian.
  auto put = [&](uint32_t u) {
    b.push_back(uint8_t(bigEndian ? u >> 8 : u));
    b.push_back(uint8_t(bigEndian ? u : u >> 8));
  };
  if (mark) put(0xFEFF);
  // Taken as unsigned char so that a byte above 0x7F would become a unit below 0x100 and not be
  // sign-extended.
  for (unsigned char c : ascii) put(c);
  return b;
}
Bytes utf16Chinese(size_t units) {
  // Eight Chinese characters, the ideographic full stop, a space, CR and LF. The remainder taken
  // below must match the number of entries, 12.
  static const uint32_t kUnits[] = {0x5B89, 0x88C5, 0x7A0B, 0x5E8F, 0x6587, 0x4EF6, 0x76EE, 0x5F55, 0x3002, 0x20, 0x0D, 0x0A};
  Bytes b;
  uint32_t seed = 3;
  for (size_t i = 0; i < units; i++) {
    seed = seed * 69069u + 1;
    uint32_t u = kUnits[(seed >> 16) % 12];
    // Low byte first and no mark in front, so the detector has only the units themselves to go by.
    // The result is twice as many bytes as units.
    b.push_back(uint8_t(u));
    b.push_back(uint8_t(u >> 8));
  }
  return b;
}

Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

struct Kind {
  const char* name;
  Bytes data;
  // None stands for data that must not be taken for text.
  TextEncoding expected;
};

std::vector<Kind> kinds() {
  const size_t n = 24 * 1024;
  std::string info = prose(n);
  // A hypertext manual: node marks, and the NUL-led tag table at its end.
  for (size_t at = 4000; at < info.size(); at += 9000) info.insert(at, "\x1F\nFile: jox.info,  Node: Top\n\n");
  // The length 14 is given because the piece holds two NULs, and a string built from the bare
  // literal would end at the first one. Two NULs are still few enough for text, as the NUL test
  // below shows.
  info += std::string("\x1F\n\0\x08[index\0\x08]\n", 14);
  std::string overstrike;  // a formatted manual page: bold by backspaces
  // Each letter becomes letter, backspace, letter, so N turns into the three bytes N, 08, N.
  for (char c : std::string("NAME  SYNOPSIS  DESCRIPTION")) overstrike += std::string(1, c) + "\x08" + c;
  overstrike += "\n" + prose(n);
  return {
      {"English prose", bytes(prose(n)), TextEncoding::EightBit},
      {"pod", bytes(marked(n, "=head1 NAME\n\n", "", "\n\n=item C<jox>\n\n")), TextEncoding::EightBit},
      {"troff", bytes(marked(n, ".TH JOX 1\n.SH NAME\n", ".PP\n\\fB", "\\fR\n")), TextEncoding::EightBit},
      {"markdown", bytes(marked(n, "# Jox\n\n", "- ", "  \n")), TextEncoding::EightBit},
      {"HTML", bytes(marked(n, "<!DOCTYPE html>\n<html><body>\n", "<p class=\"t\">", "</p>\n")), TextEncoding::EightBit},
      {"C source", bytes(source(n)), TextEncoding::EightBit},
      {"info manual", bytes(info), TextEncoding::EightBit},
      {"overstruck manual", bytes(overstrike), TextEncoding::EightBit},
      {"Latin-1", bytes(latin1(n)), TextEncoding::EightBit},
      {"CP-1252", bytes(cp1252(n)), TextEncoding::EightBit},
      {"GBK", bytes(gbk(n)), TextEncoding::EightBit},
      {"UTF-8 Chinese", bytes(utf8Chinese(n)), TextEncoding::EightBit},
      {"UTF-16LE with mark", utf16(prose(n), false, true), TextEncoding::Utf16Le},
      {"UTF-16BE without mark", utf16(prose(n), true, false), TextEncoding::Utf16Be},
      {"UTF-16LE Chinese", utf16Chinese(n / 2), TextEncoding::Utf16Le},
      {"x86 code", corpus::x86Code(n), TextEncoding::None},
      {"bitmap", corpus::bmp24(128, 128, 1), TextEncoding::None},
      {"audio", corpus::wav16(2, 12000, 2), TextEncoding::None},
      {"records", corpus::recordTable(4000, 3), TextEncoding::None},
      {"noise", corpus::pseudoRandom(n, 4), TextEncoding::None},
  };
}

TEST(TextDetect, KindsAndEncodings) {
  for (const Kind& k : kinds()) EXPECT_EQ(detectText(k.data.data(), k.data.size()), k.expected) << k.name;
  // An empty input is not text, and a null pointer is accepted with length 0.
  EXPECT_EQ(detectText(nullptr, 0), TextEncoding::None);
}

TEST(TextDetect, NulBytesBeyondAFewMeanBinary) {
  // Two, and one more for each 16 KiB.
  Bytes t = bytes(prose(32 * 1024));
  // For 32 KiB the allowance is 2 + 2 = 4, so these four are still text. The fifth, set further
  // down, goes one over and changes the answer.
  for (size_t at : {100, 9000, 17000, 31000}) t[at] = 0;
  EXPECT_EQ(detectText(t.data(), t.size()), TextEncoding::EightBit);
  t[25000] = 0;
  EXPECT_EQ(detectText(t.data(), t.size()), TextEncoding::None);
}

// The two flags give the three results compared below: automatic alone lets the encoder choose,
// forced alone gives the PPM size, and neither gives the LZ size.
Bytes packed(const Bytes& data, int level, bool ppmAuto, bool ppmForced) {
  CompressOptions o;
  o.level = level;
  o.ppmd.automatic = ppmAuto;
  o.ppmd.enabled = ppmForced;
  StreamEncoder enc(o);
  return enc.encodeEntry(data.data(), data.size(), false);
}

// At levels 4 and 5 each text kind comes out no larger than the smaller of
// the two coders' results (within the margin of judging on a stretch), and
// decodes.
TEST(TextDetect, TextTakesTheSmallerCoder) {
  for (const Kind& k : kinds()) {
    if (k.expected == TextEncoding::None) continue;
    for (int level : {4, 5}) {
      Bytes chosen = packed(k.data, level, true, false);
      size_t lz = packed(k.data, level, false, false).size();
      size_t ppm = packed(k.data, level, false, true).size();
      size_t best = lz < ppm ? lz : ppm;
      // The margin is a fiftieth of the better size: where the better coder gives 5000 bytes, the
      // automatic choice may take up to 5100.
      EXPECT_LE(chosen.size(), best + best / 50) << k.name << " at -m" << level << ": LZ " << lz << ", PPM " << ppm;

      MemoryUnpackIo io(chosen);
      LzDecoder d(io);
      d.initWindow();
      // The expected size is set before decoding starts. The entry was packed as not solid, so it
      // is decoded that way too, with a new decoder for each result.
      d.expectedSize = k.data.size();
      d.decode(29, false);
      EXPECT_TRUE(io.output == k.data) << k.name;
    }
  }
}

}  // namespace
