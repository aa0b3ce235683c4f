#include "archive/name_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::u16string decodeField(const std::string& oem, const std::string& encoded, int capacity = 1024) {
  std::string field = oem;
  field.push_back('\0');
  field += encoded;
  std::vector<uint8_t> buffer(4096, 0);
  std::copy(field.begin(), field.end(), buffer.begin());
  std::vector<char16_t> out(static_cast<size_t>(capacity) + 1, u'#');
  const int n = decodeCompressedName(buffer.data(), static_cast<int>(field.size()),
                                     buffer.data() + oem.size() + 1, static_cast<int>(encoded.size()), out.data(),
                                     capacity);
  EXPECT_EQ(out[static_cast<size_t>(n)], 0);
  return std::u16string(out.data(), static_cast<size_t>(n));
}

TEST(NameCodec, CopyCodeWithCorrection) {
  // H = 0x04; flag byte 0xC0 gives code 3; L = 0x81 (3 units), C = 1.
  const std::string encoded = {'\x04', '\xC0', '\x81', '\x01'};
  EXPECT_EQ(decodeField("abc", encoded), (std::u16string{0x0462, 0x0463, 0x0464}));
}

TEST(NameCodec, EachCodeDecodes) {
  // Codes 0, 1, 2, 3 (plain copy of 2 OEM bytes): flag byte 00 01 10 11.
  const std::string encoded = {'\x30', '\x1B', 'A', '\x42', '\x34', '\x12', '\x00'};
  EXPECT_EQ(decodeField("xyzwv", encoded), (std::u16string{u'A', 0x3042, 0x1234, u'w', u'v'}));
}

TEST(NameCodec, OutputStopsAtCapacity) {
  // One copy code of 129 units repeated: far more units than fit.
  std::string encoded = {'\x00'};
  for (int i = 0; i < 12; ++i) encoded += std::string{'\xFF', '\x7F', '\x7F', '\x7F', '\x7F'};
  const std::u16string out = decodeField(std::string(200, 'a'), encoded, 1024);
  EXPECT_EQ(out.size(), 1023u);
}

TEST(NameCodec, RoundTrips) {
  struct Case {
    std::string oem;
    std::u16string wide;
  };
  const std::vector<Case> cases = {
      {"readme.txt", u"readme.txt"},
      {"?????.txt", u"Жизнь.txt"},
      {"abc", u"abcdefgh"},
      {"", u"日本語のファイル"},
      {"a?b?c", u"a日Жb€c"},
      {"mix", u"\U0001F600 smile"},
      {std::string(600, 'x'), std::u16string(1000, u'x')},
      {std::string(300, 'q'), std::u16string(300, u'ф')},
  };
  for (const Case& c : cases) {
    const std::string encoded = encodeCompressedName(c.oem, c.wide);
    EXPECT_EQ(decodeField(c.oem, encoded), c.wide);
  }
}

TEST(NameCodec, EqualNamesEncodeCompactly) {
  // A name identical to its OEM form is one copy code: high byte, flags, length.
  EXPECT_EQ(encodeCompressedName("readme.txt", u"readme.txt").size(), 3u);
  // Cyrillic in one block: high byte 0x04 and corrected copies of the OEM bytes.
  EXPECT_LT(encodeCompressedName("\xE0\xE1\xE2\xE3", u"абвг").size(), 6u);
}

TEST(NameCodec, Utf8) {
  EXPECT_EQ(utf16ToUtf8(u"A\u00E9B"), "A\xC3\xA9" "B");
  EXPECT_EQ(utf16ToUtf8(u"\U0001F600"), "\xF0\x9F\x98\x80");
  EXPECT_EQ(utf16ToUtf8(u"文"), "\xE6\x96\x87");
}

}  // namespace
