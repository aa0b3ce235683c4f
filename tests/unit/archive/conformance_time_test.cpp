// The extended time record of file headers as other writers store it: the
// flag word of four 4-bit fields, a DOS time for every time but the
// modification time, the extra second and 0 to 3 remainder bytes, the last
// byte read being the top byte of the 24-bit remainder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/reader.h"
#include "archive_test_util.h"
#include "conformance_bytes.h"

namespace {

using hand::Entry;

// DOS times hold even seconds only, so all four values use them, and an odd second in a result can
// come only from the extra-second bit. The values differ from one another so that mixed-up fields
// show.
constexpr uint32_t kBase = hand::dos(2008, 12, 31, 12, 0, 58);
constexpr uint32_t kCreated = hand::dos(2001, 2, 3, 4, 5, 6);
constexpr uint32_t kAccessed = hand::dos(2002, 3, 4, 5, 6, 8);
constexpr uint32_t kArchived = hand::dos(2003, 4, 5, 6, 7, 10);

// A default Want means that the time must not be set. In the braces the year comes last, after the
// remainder; month and day are not compared.
struct Want {
  bool set = false;
  int hour = 0, minute = 0, second = 0;
  int32_t remainder = 0;
  int year = 0;
};

// A failed assertion leaves only this helper, so the other times of the same case are still
// checked.
void expectTime(const TimeStamp& t, const Want& w, const char* which) {
  SCOPED_TRACE(which);
  ASSERT_EQ(t.isSet(), w.set);
  if (!w.set) return;
  EXPECT_EQ(t.year, w.year);
  EXPECT_EQ(t.hour, w.hour);
  EXPECT_EQ(t.minute, w.minute);
  EXPECT_EQ(t.second, w.second);
  EXPECT_EQ(t.remainder, w.remainder);
}

// The parts must come in the order of the flag word from its top field down: modification,
// creation, access, archive.
hand::Bytes record(uint16_t word, const std::vector<hand::Bytes>& parts) {
  hand::Bytes b;
  hand::put16(b, word);
  for (const hand::Bytes& p : parts) hand::append(b, p);
  return b;
}

// For the three times that bring their own DOS time. The modification time passes bare remainder
// bytes instead, since its DOS time is in the file header.
hand::Bytes dosBytes(uint32_t dos, const hand::Bytes& extra = {}) {
  hand::Bytes b;
  hand::put32(b, dos);
  hand::append(b, extra);
  return b;
}

class TimeConformance : public ArchiveTest {};

TEST_F(TimeConformance, EveryPrecisionAndTheExtraSecond) {
  const Want noon58{true, 12, 0, 58, 0, 2008};
  struct Case {
    const char* label;
    hand::Bytes record;
    Want m, c, a, arc;
  };
  // In each 4-bit field bit 3 means present, bit 2 adds a second and the low two bits count the
  // remainder bytes. The word 0x9ABC thus gives 1, 2 and 3 bytes, then none but a second more, so
  // 10 becomes 11. The bytes 7F 96 98 make 0x98967F, which is 9999999. In 0x7800 the first field
  // is 7: bit 3 is clear, so its second and its 3 bytes are ignored.
  const std::vector<Case> cases = {
      {"modification time plus one second", record(0xC000, {}), {true, 12, 0, 59, 0, 2008}, {}, {}, {}},
      {"one remainder byte is the top byte", record(0x9000, {{0x10}}), {true, 12, 0, 58, 0x100000, 2008}, {}, {}, {}},
      {"two bytes", record(0xA000, {{0x01, 0x02}}), {true, 12, 0, 58, 0x020100, 2008}, {}, {}, {}},
      {"three bytes, the largest remainder, plus one second",
       record(0xF000, {{0x7F, 0x96, 0x98}}),
       {true, 12, 0, 59, 9999999, 2008},
       {},
       {},
       {}},
      {"modification time absent: the DOS time stays", record(0x0000, {}), noon58, {}, {}, {}},
      {"a field without bit 3 reads nothing", record(0x7800, {dosBytes(kCreated)}), noon58, {true, 4, 5, 6, 0, 2001}, {}, {}},
      {"creation time only", record(0x0800, {dosBytes(kCreated)}), noon58, {true, 4, 5, 6, 0, 2001}, {}, {}},
      {"all four, each with its own precision",
       record(0x9ABC, {{0x11}, dosBytes(kCreated, {0x21, 0x22}), dosBytes(kAccessed, {0x31, 0x32, 0x33}),
                       dosBytes(kArchived)}),
       {true, 12, 0, 58, 0x110000, 2008},
       {true, 4, 5, 6, 0x222100, 2001},
       {true, 5, 6, 8, 0x333231, 2002},
       {true, 6, 7, 11, 0, 2003}},
      {"access and archive times, modification absent",
       record(0x0088, {dosBytes(kAccessed), dosBytes(kArchived)}),
       noon58,
       {},
       {true, 5, 6, 8, 0, 2002},
       {true, 6, 7, 10, 0, 2003}},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // An empty file needs no data area, so the end block can follow the header directly.
    Entry f = hand::storedFile("t", "");
    // 0x1000 tells the reader that an extended time record is in the header.
    f.flags = 0x8000 | 0x1000;
    f.dosTime = kBase;
    f.extTime = c.record;
    // Behind the record, so that a record read too long or too short shows.
    f.tail = {0xAB};
    f.flags |= 0x0008;
    auto r = open(hand::archive({f.bytes(), hand::endBlock(0)}), "t" + std::to_string(++index) + ".jox");
    ASSERT_TRUE(opened);
    ASSERT_GT(r->readHeader(), 0);
    EXPECT_FALSE(r->brokenHeader);
    const EntryHeader& h = r->fileHeader;
    // All four times are compared in every case, so a value that lands in the wrong field fails in
    // both places.
    expectTime(h.mtime, c.m, "modification");
    expectTime(h.ctime, c.c, "creation");
    expectTime(h.atime, c.a, "access");
    expectTime(h.arctime, c.arc, "archive");
    EXPECT_TRUE(ui.errors().empty());
  }
}

}  // namespace
