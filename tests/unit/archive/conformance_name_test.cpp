// Entry names as other writers store them: OEM names, UTF-8 names, and the
// compressed UTF-16 form with every one of its codes, decoded directly and
// through the reader from hand-laid name fields.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "archive/name_codec.h"
#include "archive/reader.h"
#include "archive_test_util.h"
#include "conformance_bytes.h"
#include "platform/encoding.h"

namespace {

using hand::Entry;

std::u16string decode(const hand::Bytes& oem, const hand::Bytes& encoded) {
  hand::Bytes field = oem;
  field.push_back(0);
  hand::append(field, encoded);
  char16_t out[kNameCapacity];
  const int n = decodeCompressedName(field.data(), static_cast<int>(field.size()), field.data() + oem.size() + 1,
                                     static_cast<int>(encoded.size()), out, kNameCapacity);
  EXPECT_EQ(out[n], 0);
  return std::u16string(out, static_cast<size_t>(n));
}

TEST(CompressedNameConformance, EveryCode) {
  struct Case {
    const char* label;
    hand::Bytes oem;
    hand::Bytes encoded;  // high byte, flag bytes and their data
    std::u16string units;
  };
  const std::vector<Case> cases = {
      {"code 0: the byte is the unit", {}, {0x04, 0x00, 'a', 'b', 'c', 'd'}, u"abcd"},
      {"code 1: the high byte above the byte",
       {},
       {0x04, 0x55, 0x10, 0x11, 0x12, 0x13},
       {0x0410, 0x0411, 0x0412, 0x0413}},
      {"code 2: two bytes, low first", {}, {0x04, 0xA0, 0x34, 0x12, 0x5E, 0x67}, {0x1234, 0x675E}},
      {"code 3: a plain run of L + 2 OEM bytes", hand::textBytes("abcdef"), {0x00, 0xC0, 0x02, 'Z'}, u"abcdZ"},
      {"code 3 with bit 7: the high byte and a correction",
       {0x61, 0x62, 0x63},
       {0x04, 0xC0, 0x81, 0x01},
       {0x0462, 0x0463, 0x0464}},
      {"the correction wraps within the low byte", {0xF0, 0xF1}, {0x04, 0xC0, 0x80, 0x20}, {0x0410, 0x0411}},
      {"a run continues at the output position",
       hand::textBytes("ABCDEFG"),
       {0x04, 0x1B, 'x', 0x30, 0x01, 0x02, 0x00, 0x00, 'y'},
       {u'x', 0x0430, 0x0201, u'D', u'E', u'y'}},
      {"a plain run has high byte 0 whatever H is", hand::textBytes("pq"), {0x21, 0xC0, 0x00}, u"pq"},
      {"four codes per flag byte, taken from the top bits",
       {},
       {0x00, 0x00, '1', '2', '3', '4', 0x40, '5', 0x07},
       {u'1', u'2', u'3', u'4', u'5', 0x0007}},
      {"only the high byte: nothing", hand::textBytes("abc"), {0x04}, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(decode(c.oem, c.encoded), c.units);
  }
}

TEST(CompressedNameConformance, OutputEndsAtTheCapacity) {
  hand::Bytes encoded = {0x00};
  for (int i = 0; i < 1100; ++i) {
    if (i % 4 == 0) encoded.push_back(0x00);
    encoded.push_back('a' + i % 26);
  }
  const std::u16string units = decode({}, encoded);
  ASSERT_EQ(units.size(), 1023u);
  EXPECT_EQ(units[1022], u'a' + 1022 % 26);

  // A run that crosses the capacity stops there.
  hand::Bytes oem(1100, 'o');
  hand::Bytes run = {0x00};
  for (int i = 0; i < 1020; ++i) {
    if (i % 4 == 0) run.push_back(0x00);
    run.push_back('r');
  }
  run.push_back(0xC0);  // flag byte 1020 / 4 = 255 is fresh
  run.push_back(0x7F);  // 129 units from the OEM name
  const std::u16string cut = decode(oem, run);
  ASSERT_EQ(cut.size(), 1023u);
  EXPECT_EQ(cut[1019], u'r');
  EXPECT_EQ(cut[1020], u'o');
  EXPECT_EQ(cut[1022], u'o');
}

class NameConformance : public ArchiveTest {
 protected:
  // Reads one file header with this name field and these flags.
  std::unique_ptr<ArchiveReader> readName(const hand::Bytes& field, uint16_t flags = 0x8200) {
    Entry e;
    e.flags = flags;
    e.name = field;
    auto r = open(hand::archive({e.bytes(), hand::endBlock(0)}), "n" + std::to_string(++count_) + ".jox");
    EXPECT_TRUE(opened);
    EXPECT_GT(r->readHeader(), 0);
    EXPECT_EQ(r->currentType, FileBlock);
    return r;
  }
  static std::string ansiOf(const char16_t* wide) {
    char out[kNameCapacity] = {};
    EXPECT_TRUE(wideToAnsi(wide, out, kNameCapacity));
    return out;
  }

 private:
  int count_ = 0;
};

TEST_F(NameConformance, CompressedFormThroughTheReader) {
  // OEM name "dir/ab.txt", a zero, then: H = 0x04; codes 3 (plain run of 4:
  // "dir/"), 1 (0x0436), 1 (0x0431), 3 (plain run of 4 from position 6: ".txt").
  hand::Bytes field = hand::textBytes("dir/ab.txt");
  field.push_back(0);
  hand::append(field, {0x04, 0xD7, 0x02, 0x36, 0x31, 0x02});
  auto r = readName(field);
  const EntryHeader& f = r->fileHeader;
  EXPECT_STREQ(f.name, "dir\\ab.txt");
  EXPECT_EQ(std::u16string(f.wideName), u"dir\\жб.txt");
  EXPECT_TRUE(f.flags & UnicodeName);
  EXPECT_EQ(f.nameSize, field.size());
  EXPECT_TRUE(ui.errors().empty());
}

TEST_F(NameConformance, CompressedFormDecodingToNothingClearsTheFlag) {
  hand::Bytes field = hand::textBytes("plain");
  field.push_back(0);
  field.push_back(0x04);
  auto r = readName(field);
  EXPECT_STREQ(r->fileHeader.name, "plain");
  EXPECT_EQ(r->fileHeader.wideName[0], 0);
  EXPECT_FALSE(r->fileHeader.flags & UnicodeName);
}

TEST_F(NameConformance, Utf8Names) {
  struct Case {
    const char* label;
    const char* utf8;
    std::u16string wide;
    bool ansiExists;  // the ANSI code page (936) holds every character
  };
  const Case cases[] = {
      {"Chinese with a slash", "\xE7\x9B\xAE\xE5\xBD\x95/\xE6\x96\x87\xE4\xBB\xB6.txt", u"目录\\文件.txt", true},
      {"plain ASCII", "readme.txt", u"readme.txt", true},
      {"a character beyond the basic plane", "a\xF0\x9F\x98\x80.txt", u"a\U0001F600.txt", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto r = readName(hand::textBytes(c.utf8));
    const EntryHeader& f = r->fileHeader;
    EXPECT_EQ(std::u16string(f.wideName), c.wide);
    EXPECT_TRUE(f.flags & UnicodeName);
    // The narrow name is the ANSI (here also the OEM) form of the wide one.
    if (c.ansiExists) {
      EXPECT_EQ(std::string(f.name), ansiOf(c.wide.c_str()));
    }
  }
}

TEST_F(NameConformance, OemNamesWithoutUnicode) {
  // GBK bytes stay as they are; no wide name.
  auto r = readName({0xCE, 0xC4, 0xBC, 0xFE, '/', 'a'}, 0x8000);
  EXPECT_STREQ(r->fileHeader.name, "\xCE\xC4\xBC\xFE\\a");
  EXPECT_EQ(r->fileHeader.wideName[0], 0);
  EXPECT_FALSE(r->fileHeader.flags & UnicodeName);
}

TEST_F(NameConformance, LongNamesAreReadWholeAndMarkedWhenTheRecordCutsThem) {
  struct Case {
    const char* label;
    hand::Bytes field;
    uint16_t flags;
    bool cut;
    bool unicode;
  };
  hand::Bytes compressed = hand::Bytes(10, 'c');
  compressed.push_back(0);
  // High byte 0, then runs of 129 units (OEM bytes, or the zero padding,
  // plus 2): far more units, none of them zero, than the field has bytes.
  hand::append(compressed, {0x00});
  for (int i = 0; i < 4; ++i) hand::append(compressed, {0xFC, 0xFF, 0x02, 0xFF, 0x02, 0xFF, 0x02, 'z'});
  const Case cases[] = {
      {"an OEM name of 1,023 bytes fits", hand::Bytes(1023, 'a'), 0x8000, false, false},
      {"an OEM name of 5,000 bytes", hand::Bytes(5000, 'a'), 0x8000, true, false},
      // The whole field is read, so it still is "without a zero": UTF-8.
      {"a UTF-8 name of 5,000 bytes", hand::Bytes(5000, 'u'), 0x8200, true, true},
      {"a UTF-8 name of 1,000 bytes fits", hand::Bytes(1000, 'u'), 0x8200, false, true},
      {"a compressed name of 1,500 units from a short field", compressed, 0x8200, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto r = readName(c.field, c.flags);
    const EntryHeader& f = r->fileHeader;
    EXPECT_EQ(f.nameCut, c.cut);
    EXPECT_EQ(bool(f.flags & UnicodeName), c.unicode);
    EXPECT_LE(std::strlen(f.name), size_t(kNameCapacity - 1));
    EXPECT_EQ(f.nameSize, c.field.size());
    // The fields behind the name are read after all of it.
    EXPECT_EQ(r->nextBlockPos, int64_t(20 + 32 + c.field.size()));
    EXPECT_TRUE(ui.errors().empty());
  }
}

}  // namespace
