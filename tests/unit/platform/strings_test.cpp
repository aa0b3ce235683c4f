/*
 * Pins down the text and byte helpers on small buffers whose content is known before and after
 * each call. The cases concentrate on the edges: a size of zero or one, a full buffer, overlapping
 * ranges, a search for the terminator, and formatted output longer than its buffer.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/strings.h"

namespace {

TEST(Copy, TerminatedAndUpToForms) {
  char out[8] = "#######";
  // The size counts the terminator, so 1 leaves room for nothing else; the '#' after it shows that
  // the rest is not padded.
  copyTerminated(out, "abc", 1);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(out[1], '#');
  copyTerminated(out, "abcdefghij", 8);
  EXPECT_STREQ(out, "abcdefg");
  char untouched[4] = "xyz";
  copyTerminated(untouched, "abc", 0);
  EXPECT_STREQ(untouched, "xyz");

  char raw[6] = {'#', '#', '#', '#', '#', '#'};
  copyUpTo(raw, "abcdef", 3);  // no terminator when n is reached
  EXPECT_EQ(std::string(raw, 6), "abc###");
  copyUpTo(raw, "z", 5);  // stops after copying the terminator
  EXPECT_EQ(std::string(raw, 6), std::string("z\0c###", 6));

  char16_t wide[4];
  copyTerminated(wide, u"abcdef", 4);
  EXPECT_EQ(std::u16string(wide), u"abc");

  char overlap[16] = "0123456789";
  // The source lies inside the destination and ahead of it, so the copy must not overwrite
  // characters it has yet to read.
  copyTerminated(overlap, overlap + 4, 16);
  EXPECT_STREQ(overlap, "456789");
}

TEST(Append, BoundedAppendAlwaysTerminates) {
  char out[8] = "abc";
  appendTerminated(out, "defghij", 8);
  EXPECT_STREQ(out, "abcdefg");
  // Seven characters and the terminator already fill the 8 bytes, so nothing is added.
  appendTerminated(out, "x", 8);
  EXPECT_STREQ(out, "abcdefg");
  char plain[16] = "ab";
  appendText(plain, "cd");
  EXPECT_STREQ(plain, "abcd");
}

TEST(Search, PlainFirstLastAndSet) {
  const char text[] = "a.b.c";
  EXPECT_EQ(findPlain(text, '.'), text + 1);
  EXPECT_EQ(findLastPlain(text, '.'), text + 3);
  EXPECT_EQ(findPlain(text, 'x'), nullptr);
  // Searching for 0 finds the terminator at index 5, not null.
  EXPECT_EQ(findPlain(text, 0), text + 5);
  EXPECT_EQ(findAnyOf(text, "cb"), text + 2);
  EXPECT_EQ(findAnyOf(text, "xyz"), nullptr);
  const char16_t wide[] = u"x;y;z";
  EXPECT_EQ(findLastPlain(wide, u';'), wide + 3);
}

TEST(Bytes, OverlappingMoveBothDirections) {
  char up[12] = "abcdef";
  // Copying upwards from the front would overwrite "cdef" before it was read.
  moveBytes(up + 2, up, 6);
  EXPECT_EQ(std::string(up, 8), "ababcdef");
  char down[12] = "abcdef";
  moveBytes(down, down + 2, 4);
  EXPECT_EQ(std::string(down, 6), "cdefef");
  char fill[4];
  fillBytes(fill, 'x', 3);
  fill[3] = 0;
  EXPECT_STREQ(fill, "xxx");
}

TEST(Compare, EqualityOnly) {
  EXPECT_EQ(compareText("abc", "abc"), 0);
  EXPECT_EQ(compareText("abd", "abc"), -1);
  // Either order gives -1, so the result tells equal from different and cannot be used for
  // sorting.
  EXPECT_EQ(compareText("abc", "abd"), -1);
  EXPECT_EQ(compareTextN("abcx", "abcy", 3), 0);
  EXPECT_EQ(compareTextN("ab", "ab", 10), 0);
  EXPECT_EQ(compareBytes("ab\0c", "ab\0d", 4), -1);
  EXPECT_EQ(compareText(u"x", u"x"), 0);
}

TEST(Format, LengthAndLimit) {
  char out[kFormatCapacity];
  EXPECT_EQ(formatText(out, "%s-%d-%u-%x", "ab", -5, 7u, 255u), 10);
  EXPECT_STREQ(out, "ab--5-7-ff");
  std::string big(3000, 'q');
  int n = formatText(out, "%s", big.c_str());
  // Cut output returns the length stored, not the 3000 characters wanted.
  EXPECT_EQ(n, kFormatCapacity - 1);
  EXPECT_EQ(std::string(out), std::string(kFormatCapacity - 1, 'q'));
}

TEST(Decimal, LeadingDigitsOnly) {
  EXPECT_EQ(parseDecimal("12ab"), 12u);
  EXPECT_EQ(parseDecimal("ab"), 0u);
  EXPECT_EQ(parseDecimal("-3"), 0u);
  EXPECT_EQ(parseDecimal(u"0042;"), 42u);
  EXPECT_TRUE(isDecimalDigit('7'));
  EXPECT_FALSE(isDecimalDigit('a'));
  EXPECT_EQ(std::u16string(orEmpty(static_cast<const char16_t*>(nullptr))), u"");
}

}  // namespace
