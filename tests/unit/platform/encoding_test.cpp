#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/encoding.h"
#include "platform/strings.h"
#include "platform_fixture.h"

namespace {

std::u16string decoded(const std::string& bytes, int capacity = 64) {
  std::vector<char16_t> out(size_t(capacity) + 8, u'#');
  decodeUtf8(bytes.c_str(), out.data(), capacity);
  return std::u16string(out.data());
}

struct Utf8Case {
  const char* what;
  std::string bytes;
  int capacity;
  std::u16string expected;
};

TEST(DecodeUtf8, TableOfWellFormedAndMalformedInput) {
  const Utf8Case cases[] = {
      {"two-byte letter", "\x41\xC3\xA9\x42", 64, u"A\u00E9B"},
      {"three-byte CJK", "\xE4\xB8\xAD", 64, u"\u4E2D"},
      {"four-byte pair", "\xF0\x9F\x98\x80", 64, u"\xD83D\xDE00"},
      {"pair does not fit beside the terminator", "\xF0\x9F\x98\x80", 2, u""},
      {"pair fits exactly", "\xF0\x9F\x98\x80", 3, u"\xD83D\xDE00"},
      {"stray continuation stops", "\x41\x80\x42", 64, u"A"},
      {"truncated two-byte form stops", "\x41\xC3\x41", 64, u"A"},
      {"truncated at the terminator", "\x41\xE4\xB8", 64, u"A"},
      {"overlong zero is accepted (then terminates)", std::string("\xC0\x80", 2), 64, u""},
      {"surrogate value is not rejected", "\xED\xA0\x80", 64, u"\xD800"},
      {"above U+10FFFF stops", "\x41\xF4\x90\x80\x80", 64, u"A"},
      {"F8 and above stop", "\x41\xF8\x88\x80\x80\x80", 64, u"A"},
      {"capacity 1 keeps only the terminator", "ABC", 1, u""},
      {"capacity cuts cleanly", "ABCDEF", 4, u"ABC"},
  };
  for (const auto& c : cases) EXPECT_EQ(decoded(c.bytes, c.capacity), c.expected) << c.what;
}

TEST(DecodeUtf8, OverlongZeroWritesTheZeroUnitThenTheTerminator) {
  char16_t out[4] = {u'#', u'#', u'#', u'#'};
  decodeUtf8("\xC0\x80", out, 4);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 0);
  EXPECT_EQ(out[2], u'#');
}

TEST(DecodeUtf8, RandomBytesNeverOverrunTheDestination) {
  uint32_t seed = 12345;
  for (int round = 0; round < 2000; ++round) {
    std::string bytes;
    int n = int(seed % 40);
    for (int i = 0; i < n; ++i) {
      seed = seed * 1103515245 + 12345;
      char b = char(seed >> 16);
      bytes.push_back(b ? b : 'x');
    }
    int capacity = 1 + int(seed % 12);
    std::vector<char16_t> out(size_t(capacity) + 4, u'#');
    decodeUtf8(bytes.c_str(), out.data(), capacity);
    EXPECT_EQ(out[size_t(capacity)], u'#');
    EXPECT_LT(textLength(out.data()), capacity);
  }
}

TEST(EncodeUtf8, RoundTripsAndReplacesLoneSurrogates) {
  char out[32];
  ASSERT_TRUE(encodeUtf8(u"A\u00E9\u4E2D\xD83D\xDE00", out, sizeof out));
  EXPECT_STREQ(out, "A\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80");
  ASSERT_TRUE(encodeUtf8(u"\xD800x", out, sizeof out, LoneSurrogates::Replace));
  EXPECT_STREQ(out, "\xEF\xBF\xBDx");
  EXPECT_FALSE(encodeUtf8(u"\u4E2D", out, 3));
  EXPECT_STREQ(out, "");
}

// The archive names' rule: a lone surrogate keeps its own 3-byte form, so
// that every UTF-16 name comes back unit for unit.
TEST(EncodeUtf8, KeepsLoneSurrogatesForNames) {
  struct Case {
    std::u16string wide;
    const char* utf8;
  };
  const Case cases[] = {
      {u"\xD800x", "\xED\xA0\x80x"},
      {u"a\xDC00", "a\xED\xB0\x80"},
      {u"\xDBFF\xDBFF\xDFFF", "\xED\xAF\xBF\xF4\x8F\xBF\xBF"},
      {u"\xDE00\xD83D", "\xED\xB8\x80\xED\xA0\xBD"},
  };
  for (const Case& c : cases) {
    char out[32];
    ASSERT_TRUE(encodeUtf8(c.wide.c_str(), out, sizeof out));
    EXPECT_STREQ(out, c.utf8);
    char16_t back[16];
    decodeUtf8(out, back, 16);
    EXPECT_EQ(std::u16string(back), c.wide);
  }
  // The longest form of a unit still fits the capacity the helper names.
  char exact[utf8Capacity(1) + 1];
  EXPECT_TRUE(encodeUtf8(u"\xD800", exact, sizeof exact));
}

TEST(WideBytes, LittleEndianBothWaysStoppingAtZeroOrCount) {
  uint8_t bytes[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
  wideToBytes(u"\u4E2DA", bytes, 4);
  const uint8_t expected[8] = {0x2D, 0x4E, 0x41, 0x00, 0x00, 0x00, 0xEE, 0xEE};
  EXPECT_EQ(0, compareBytes(bytes, expected, 8));

  uint8_t two[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  wideToBytes(u"AB", two, 1);
  EXPECT_EQ(two[0], 0x41);
  EXPECT_EQ(two[2], 0xEE);

  const uint8_t source[6] = {0x2D, 0x4E, 0x41, 0x00, 0x00, 0x00};
  char16_t units[4] = {u'#', u'#', u'#', u'#'};
  bytesToWide(source, units, 4);
  EXPECT_EQ(units[0], u'\u4E2D');
  EXPECT_EQ(units[1], u'A');
  EXPECT_EQ(units[2], 0);
  EXPECT_EQ(units[3], u'#');
}

// Code page 936 is the ANSI code page of the test runs on both platforms.
TEST(LeadBytes, CodePage936) {
  const LeadByteTable& t = leadBytes();
  EXPECT_TRUE(t.multiByte);
  EXPECT_FALSE(t.isLead[0x41]);
  EXPECT_FALSE(t.isLead[0x80]);
  EXPECT_TRUE(t.isLead[0x81]);
  EXPECT_TRUE(t.isLead[0xB0]);
  EXPECT_TRUE(t.isLead[0xFE]);
  EXPECT_FALSE(t.isLead[0xFF]);
}

TEST(CharNext, StepsOverTwoByteCharactersAndStopsAtTheEnd) {
  // 0x815C is a two-byte character whose trail byte is "\".
  const char text[] = "a\x81\x5C" "b";
  const char* p = text;
  p = charNext(p);
  EXPECT_EQ(p, text + 1);
  p = charNext(p);
  EXPECT_EQ(p, text + 3);
  p = charNext(p);
  EXPECT_EQ(p, text + 4);
  EXPECT_EQ(charNext(p), p);  // the terminator stays
  const char lone[] = "\x81";
  EXPECT_EQ(charNext(lone), lone + 1);  // a lead byte before the terminator is one byte
}

TEST(FindChar, NeverMatchesATrailByte) {
  const char name[] = "dir\\\x81\x5C";  // last character's trail byte is 0x5C
  EXPECT_EQ(findLastChar(name, '\\'), name + 3);
  EXPECT_EQ(findChar(name + 4, '\\'), nullptr);
  const char abc[] = "abc";
  EXPECT_EQ(findChar(abc, 'c'), abc + 2);
  EXPECT_EQ(findChar(abc, 'x'), nullptr);
  EXPECT_EQ(findLastChar("", '\\'), nullptr);
}

TEST(AnsiWide, ChineseTextThroughCodePage936) {
  char16_t units[16];
  ASSERT_TRUE(ansiToWide("\xD6\xD0\xCE\xC4", units, 16));  // 中文 in CP936
  EXPECT_EQ(std::u16string(units), u"\u4E2D\u6587");
  char bytes[16];
  ASSERT_TRUE(wideToAnsi(u"\u4E2D\u6587.txt", bytes, 16));
  EXPECT_STREQ(bytes, "\xD6\xD0\xCE\xC4.txt");
}

TEST(AnsiWide, TooSmallDestinationFails) {
  char16_t units[3];
  EXPECT_FALSE(ansiToWide("abcd", units, 3));
  EXPECT_TRUE(ansiToWide("ab", units, 3));
  char bytes[4];
  EXPECT_FALSE(wideToAnsi(u"\u4E2D\u6587", bytes, 4));  // needs 5 bytes
  EXPECT_TRUE(wideToAnsi(u"\u4E2D", bytes, 4));
}

TEST(AnsiWide, UnrepresentableCharacterBecomesQuestionMark) {
  char bytes[16];
  ASSERT_TRUE(wideToAnsi(u"a\u0E01b", bytes, 16));  // Thai is not in CP936
  EXPECT_STREQ(bytes, "a?b");
}

// The scans take a lead byte and whatever follows it for one character, so
// the converters do too: a pair that is no character becomes one "?", and a
// "/" or "." after a lead byte never comes out as a separator or a dot.
TEST(AnsiWide, ALeadByteSwallowsTheByteAfterIt) {
  struct Case {
    const char* bytes;
    std::u16string expected;
  };
  const Case cases[] = {
      {"\x81/..", u"?.."},
      {"a\x81\\b", u"a\u4E57b"},  // 81 5C is a character: its trail byte is "\"
      {"\x81.\x81 x", u"??x"},
      {"x\x81", u"x?"},  // a lead byte before the terminator is one byte
  };
  for (const Case& c : cases) {
    char16_t units[16];
    ASSERT_TRUE(ansiToWide(c.bytes, units, 16));
    EXPECT_EQ(std::u16string(units), c.expected) << c.bytes;
  }
  ASSERT_TRUE(setCodePages(1252, 936));
  char text[16];
  oemToAnsi("\x81/..", text, sizeof text);
  EXPECT_STREQ(text, "?..");
  ASSERT_TRUE(setCodePages(936, 936));
}

TEST(Oem, IdentityWhenBothCodePagesAre936AndInPlace) {
  char text[16] = "\xD6\xD0-abc";
  oemToAnsi(text, text, sizeof text);
  EXPECT_STREQ(text, "\xD6\xD0-abc");
  EXPECT_STREQ(oemToAnsiShared("\xCE\xC4"), "\xCE\xC4");
  char small[4];
  oemToAnsi("\xD6\xD0\xCE\xC4", small, sizeof small);
  EXPECT_STREQ(small, "\xD6\xD0");  // cut at a character boundary
}

TEST(Oem, OtherCodePagesConvertAndGrowWithinCapacity) {
  ASSERT_TRUE(setCodePages(1252, 437));
  char text[8];
  oemToAnsi("\x82\x41", text, sizeof text);  // OEM 437 e-acute, A
  EXPECT_STREQ(text, "\xE9\x41");
  char back[8];
  ansiToOem("\xE9", back, sizeof back);
  EXPECT_STREQ(back, "\x82");
  EXPECT_FALSE(leadBytes().multiByte);
  EXPECT_EQ(upperOemChar('\x82'), '\x90');  // E-acute in 437
  EXPECT_EQ(upperAnsiChar('\xE9'), '\xC9');

  ASSERT_TRUE(setCodePages(936, 437));
  char grown[8];
  oemToAnsi("\x82", grown, sizeof grown);  // e-acute is a two-byte character in 936
  EXPECT_EQ(textLength(grown), 2);
  char cut[2];
  oemToAnsi("\x82", cut, sizeof cut);
  EXPECT_STREQ(cut, "");  // the character does not fit: nothing half-written
  ASSERT_TRUE(setCodePages(936, 936));
  EXPECT_TRUE(leadBytes().multiByte);
  EXPECT_EQ(ansiCodePage(), 936);
  EXPECT_EQ(oemCodePage(), 936);
}

TEST(Oem, UnknownCodePageIsRefusedAndChangesNothing) {
  EXPECT_FALSE(setCodePages(12345, 0));
  EXPECT_EQ(ansiCodePage(), 936);
}

TEST(Compare, CaseInsensitiveEquality) {
  EXPECT_EQ(compareNoCase("ReadMe.TXT", "readme.txt"), 0);
  EXPECT_NE(compareNoCase("readme.txt", "readme.tx"), 0);
  EXPECT_EQ(compareNoCase("\xD6\xD0" "A", "\xD6\xD0" "a"), 0);
  EXPECT_NE(compareNoCase("\xD6\xD0", "\xCE\xC4"), 0);
  EXPECT_EQ(compareNoCaseN("ABCdef", "abcxyz", 3), 0);
  EXPECT_NE(compareNoCaseN("ABCdef", "abcxyz", 4), 0);
  // A text shorter than n ends at its terminator.
  EXPECT_NE(compareNoCaseN("ab", "abc", 3), 0);
  EXPECT_EQ(compareNoCaseN("ab", "AB", 10), 0);
}

TEST(UpperOem, LowerIIsAlwaysUpperI) {
  EXPECT_EQ(upperOemChar('i'), 'I');
  EXPECT_EQ(upperOemChar('a'), 'A');
  EXPECT_EQ(upperOemChar('Z'), 'Z');
  EXPECT_EQ(upperOemChar('1'), '1');
}

TEST(PlainAscii, RangeIs0x20To0x7F) {
  EXPECT_TRUE(isPlainAscii(""));
  EXPECT_TRUE(isPlainAscii("a b~\x7F"));
  EXPECT_FALSE(isPlainAscii("a\tb"));
  EXPECT_FALSE(isPlainAscii("\xD6\xD0"));
  EXPECT_TRUE(isPlainAscii(u""));
  EXPECT_TRUE(isPlainAscii(u"abc.txt"));
  EXPECT_FALSE(isPlainAscii(u"\u00E9"));
  EXPECT_FALSE(isPlainAscii(u"\x1F"));
}

}  // namespace
