// Volume names in both schemes and volume sets laid out by hand: an entry
// split over three volumes, each part with its own header, read across the
// switches as the extraction reads it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "archive/comment.h"
#include "archive/packed_stream.h"
#include "archive/reader.h"
#include "archive/volume.h"
#include "archive_test_util.h"
#include "conformance_bytes.h"

namespace {

using hand::Entry;

// The name is changed in place and may grow, as from part9 to part10, so it is copied into a
// buffer of full capacity first.
std::string next(const std::string& name, bool oldScheme) {
  char buffer[kNameCapacity] = {};
  std::strcpy(buffer, name.c_str());
  nextVolumeName(buffer, oldScheme);
  return buffer;
}

TEST(VolumeNameConformance, NewNumbering) {
  // Whatever the extension was, even an empty one, it becomes ".jox", while the rest keeps its
  // letter case. Digits in a directory name such as "v2.1" are not taken for the counter.
  const std::pair<const char*, const char*> cases[] = {
      {"setup.part1.exe", "setup.part2.jox"},
      {"setup.part1.jox", "setup.part2.jox"},
      {"setup.part9.jox", "setup.part10.jox"},
      {"setup.part19.jox", "setup.part20.jox"},
      {"setup.part99.jox", "setup.part100.jox"},
      // The counter keeps its width.
      {"setup.part01.exe", "setup.part02.jox"},
      {"setup.part09.jox", "setup.part10.jox"},
      {"setup.part001.jox", "setup.part002.jox"},
      {"SETUP.PART1.EXE", "SETUP.PART2.jox"},
      {"setup.part1.sfx", "setup.part2.jox"},
      {"setup.part3.", "setup.part4.jox"},
      {"c:\\v2.1\\setup.part1.exe", "c:\\v2.1\\setup.part2.jox"},
      // A digit run before the last one, after the first dot, is the counter.
      {"setup.part1of3.exe", "setup.part2of3.jox"},
  };
  for (const auto& [from, to] : cases) EXPECT_EQ(next(from, false), to) << from;
}

TEST(VolumeNameConformance, OldNumbering) {
  // An extension that does not end in two digits starts the series at j00. Otherwise the number
  // goes up and carries into the character before it: j99 gives k00. In "999" the carry reaches a
  // leading 9, which becomes A and not the character that follows 9 in ASCII.
  const std::pair<const char*, const char*> cases[] = {
      {"setup.exe", "setup.j00"},  {"setup.jox", "setup.j00"}, {"setup.j00", "setup.j01"},
      {"setup.j09", "setup.j10"},  {"setup.j99", "setup.k00"}, {"setup.k00", "setup.k01"},
      {"SETUP.EXE", "SETUP.j00"},  {"setup.sfx", "setup.j00"}, {"setup", "setup.j00"},
      {"setup.", "setup.j00"},     {"setup.j", "setup.j00"},   {"setup.999", "setup.A00"},
      {"dir.v2\\setup.exe", "dir.v2\\setup.j00"},
  };
  for (const auto& [from, to] : cases) EXPECT_EQ(next(from, true), to) << from;
}

TEST(VolumeNameConformance, NoExtensionGetsOneFirst) {
  EXPECT_EQ(next("setup", true), "setup.j00");
  // Once the extension is added, the digit at the end of the bare name serves as the counter.
  EXPECT_EQ(next("setup1", false), "setup2.jox");
}

TEST(VolumeNameConformance, CounterPosition) {
  // The position is the index of the counter's last digit: in "setup.part19.jox" the 9 is at 11. A
  // name without digits gives 0.
  const std::pair<const char*, int> cases[] = {
      {"setup.part1.exe", 10},   {"setup.part19.jox", 11}, {"setup.part1of3.exe", 10},
      {"vol7.part2.jox", 9},     {"setup.jox", 0},         {"a9.jox", 1},
  };
  for (const auto& [name, position] : cases) EXPECT_EQ(volumeNumberPosition(name), position) << name;
}

// ---- a hand-made set -----------------------------------------------------------

const std::string kWhole = "first part|second part|third and last part";
// The lengths 11, 12 and 19 add up to the 42 of kWhole. They differ, so a size taken from the
// wrong volume shows.
const std::vector<std::string> kParts = {"first part|", "second part|", "third and last part"};

// One volume of the set: module (first volume only), marker, main header,
// the entry's part, a small entry after the last part, the end block.
hand::Bytes volume(size_t index, uint16_t mainFlags, const hand::Bytes& prefix = {}) {
  const bool last = index + 1 == kParts.size();
  hand::Bytes out = prefix;
  hand::append(out, hand::marker());
  // 0x0001 marks a volume and 0x0100 the first one of the set; the caller's flags choose the
  // numbering scheme.
  hand::append(out, hand::mainHeader(static_cast<uint16_t>(mainFlags | 0x0001 | (index == 0 ? 0x0100 : 0))));
  Entry e = hand::storedFile("big.txt", kParts[index]);
  // Every part declares the unpacked size of the whole entry, while its packed size is that of the
  // part alone.
  e.unpSizeLow = static_cast<uint32_t>(kWhole.size());
  // Only the last header holds the CRC of the whole entry. The earlier ones hold the CRC of their
  // own packed part, so damage can be tied to one volume.
  e.fileCrc = last ? crc32Of(kWhole.data(), kWhole.size()) : crc32Of(kParts[index].data(), kParts[index].size());
  // In a file header 0x0001 means continued from the previous volume and 0x0002 continued in the
  // next. The middle part gets both.
  if (index > 0) e.flags |= 0x0001;
  if (!last) e.flags |= 0x0002;
  hand::append(out, e.bytes());
  hand::append(out, hand::textBytes(kParts[index]));
  if (last) {
    hand::append(out, hand::storedFile("small.txt", "tail").bytes());
    hand::append(out, hand::textBytes("tail"));
  }
  // Here 0x0001 says that another volume follows.
  hand::append(out, hand::endBlock(last ? 0 : 0x0001));
  return out;
}

class VolumeConformance : public ArchiveTest {
 protected:
  // Reads the split entry from the first volume on, as the driver does.
  std::string readSplit(ArchiveReader& r, PackedStream& s) {
    EXPECT_GT(r.readHeader(), 0);
    EXPECT_TRUE(r.fileHeader.flags & SplitAfter);
    // The size of the whole entry, 42, although this volume holds only 11 bytes of it.
    const int64_t size = static_cast<int64_t>(r.fileHeader.unpSize);
    DynArray<uint8_t> out;
    s.reset();
    s.setMemoryOutput(&out, static_cast<int32_t>(size));
    // This counts the current volume's part only; a switch sets it anew from the next header.
    s.packedLeft = static_cast<int64_t>(r.fileHeader.packSize);
    s.setSourceAndOutput(&r, nullptr);
    // Tells the stream that the entry goes on in another volume once packedLeft is used up.
    s.walk().nextVolumePending = true;
    s.progressEnabled = false;
    // The letter comes back in front of each volume name shown to the user, as in "X " and the
    // path.
    s.walk().command = 'X';
    // nextBlockPos is the end of the data area, so going back by the packed size gives its first
    // byte.
    r.seek(r.nextBlockPos - static_cast<int64_t>(r.fileHeader.packSize), SeekSet);
    // Asking for all 42 bytes forces two volume switches within this one call.
    s.copyStored(size);
    return textOf(out);
  }
};

TEST_F(VolumeConformance, SplitEntryAcrossBothSchemes) {
  struct Case {
    const char* label;
    uint16_t mainFlags;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"new numbering", 0x0010, {"setup.part1.exe", "setup.part2.jox", "setup.part3.jox"}},
      {"old numbering", 0x0000, {"setup.exe", "setup.j00", "setup.j01"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Lines left from the first scheme would spoil the comparison of the announced volumes in the
    // second.
    ui.lines.clear();
    errorReporter().reset();
    for (size_t i = 0; i < c.names.size(); ++i)
      put(c.names[i], volume(i, c.mainFlags, i == 0 ? hand::Bytes(4096, 0x4D) : hand::Bytes{}));
    ArchiveReader r;
    ASSERT_TRUE(r.openArchive(dir.path(c.names[0]).c_str(), nullptr));
    EXPECT_EQ(r.sfxOffset, 4096u);
    PackedStream s;
    EXPECT_EQ(readSplit(r, s), kWhole);
    // After the switches fileHeader is the last part's header, whose CRC covers the whole entry.
    // The running CRC is kept inverted, hence the complement.
    EXPECT_EQ(~s.dataCrc, r.fileHeader.fileCrc);
    EXPECT_TRUE(r.fileHeader.flags & SplitBefore);
    EXPECT_FALSE(r.fileHeader.flags & SplitAfter);
    EXPECT_EQ(std::string(r.fileName), dir.path(c.names[2]));
    // Only the volumes that are switched to are announced, not the one opened at the start.
    EXPECT_EQ(ui.linesOf(ScriptedLine::Archive),
              (std::vector<std::string>{"X " + dir.path(c.names[1]), "X " + dir.path(c.names[2])}));
    EXPECT_TRUE(ui.errors().empty());
    // The walk goes on behind the last part.
    r.seekToNext();
    // Found only if the reader's position and next block were moved on to the last volume.
    ASSERT_GT(r.readHeader(), 0);
    EXPECT_STREQ(r.fileHeader.name, "small.txt");
  }
}

TEST_F(VolumeConformance, TheEndBlockLeadsToTheNextVolume) {
  for (size_t i = 0; i < kParts.size(); ++i)
    put(std::vector<std::string>{"e.part1.jox", "e.part2.jox", "e.part3.jox"}[i], volume(i, 0x0010));
  ArchiveReader r;
  ASSERT_TRUE(r.openArchive(dir.path("e.part1.jox").c_str(), nullptr));
  // The split entry is passed over without reading its data, so the end block is the one of the
  // first volume.
  ASSERT_GT(r.findBlock(EndBlock), 0);
  ASSERT_TRUE(r.endHeader.flags & NextVolume);
  // No stream is given, because no entry is being unpacked at this point.
  ASSERT_TRUE(switchVolume(r, nullptr, 'T'));
  // Not split: the first header of the new volume, the continuation part.
  EXPECT_EQ(r.currentType, FileBlock);
  EXPECT_TRUE(r.fileHeader.flags & SplitBefore);
  // The switch leaves the reader at the start of the part's data, ready to be copied.
  EXPECT_EQ(r.tell(), r.nextBlockPos - static_cast<int64_t>(r.fileHeader.packSize));
  EXPECT_EQ(ui.linesOf(ScriptedLine::Archive), std::vector<std::string>{"T " + dir.path("e.part2.jox")});
}

TEST_F(VolumeConformance, DamagedPartIsReportedOnce) {
  hand::Bytes first = volume(0, 0x0010);
  // Change one data byte of the first part: its packed CRC no longer fits.
  const std::string& part = kParts[0];
  // The part is stored, so its text can be found as plain bytes in the volume.
  auto at = std::search(first.begin(), first.end(), part.begin(), part.end());
  ASSERT_NE(at, first.end());
  *at ^= 0x20;
  put("d.part1.jox", first);
  put("d.part2.jox", volume(1, 0x0010));
  put("d.part3.jox", volume(2, 0x0010));
  ArchiveReader r;
  ASSERT_TRUE(r.openArchive(dir.path("d.part1.jox").c_str(), nullptr));
  PackedStream s;
  const std::string out = readSplit(r, s);
  // Only the first byte was changed, and the copy goes on through the other volumes despite the
  // damage.
  EXPECT_EQ(out.substr(1), kWhole.substr(1));
  EXPECT_NE(~s.dataCrc, r.fileHeader.fileCrc);
  // One message, for the part whose own CRC fails. The CRC of the whole entry is wrong as well,
  // but copying does not report it; comparing it is left to the caller.
  EXPECT_EQ(ui.errors(), std::vector<std::string>{message(kMsgPackedCrcFailed, "big.txt")});
  // The message alone does not change the code.
  EXPECT_EQ(code(), Clean);
}

TEST_F(VolumeConformance, OldSchemeNameIsTriedWithoutAQuestion) {
  // The main header asks for new numbering, but only the old-scheme
  // names exist beside the first volume.
  put("o.part1.exe", volume(0, 0x0010));
  // The old scheme replaces just the extension, so "o.part1.exe" leads to "o.part1.j00" and the
  // "part1" stays.
  put("o.part1.j00", volume(1, 0x0010));
  put("o.part1.j01", volume(2, 0x0010));
  ArchiveReader r;
  ASSERT_TRUE(r.openArchive(dir.path("o.part1.exe").c_str(), nullptr));
  ASSERT_GT(r.readHeader(), 0);
  r.seek(r.nextBlockPos - static_cast<int64_t>(r.fileHeader.packSize), SeekSet);
  PackedStream s;
  // The stream is set up as if in the middle of the entry, since the switch has to update its
  // packed size.
  s.setSourceAndOutput(&r, nullptr);
  s.packedLeft = static_cast<int64_t>(r.fileHeader.packSize);
  ASSERT_TRUE(switchVolume(r, &s, 'X'));
  EXPECT_EQ(std::string(r.fileName), dir.path("o.part1.j00"));
  EXPECT_TRUE(ui.volumeQuestions.empty());
  // The count goes from the 11 bytes of the first part to the 12 of the second.
  EXPECT_EQ(s.packedLeft, static_cast<int64_t>(kParts[1].size()));
  // The second part is continued too, so another switch must remain possible.
  EXPECT_TRUE(s.walk().nextVolumePending);
}

TEST_F(VolumeConformance, SplitServiceDataFollowsItsOwnHeaderKind) {
  // A stream of the file "f" whose service data runs into the next volume.
  const std::string whole = "stream data in two parts";
  const std::string parts[2] = {"stream data ", "in two parts"};
  for (int i = 0; i < 2; ++i) {
    hand::Bytes v = hand::marker();
    hand::append(v, hand::mainHeader(static_cast<uint16_t>(0x0010 | 0x0001 | (i == 0 ? 0x0100 : 0))));
    // The file itself is empty and stands only in the first volume, ahead of its stream.
    if (i == 0) {
      hand::append(v, hand::storedFile("f", "").bytes());
    }
    Entry stm = hand::storedFile("STM", parts[i]);
    stm.type = 0x7A;
    stm.unpSizeLow = static_cast<uint32_t>(whole.size());
    stm.serviceData = {':', 0, 's', 0};
    stm.flags |= i == 0 ? 0x0002 : 0x0001;
    // The same rule as for split files: the first part's CRC covers that part, the last one's
    // covers the whole data.
    stm.fileCrc = i == 0 ? crc32Of(parts[0].data(), parts[0].size()) : crc32Of(whole.data(), whole.size());
    hand::append(v, stm.bytes());
    hand::append(v, hand::textBytes(parts[i]));
    hand::append(v, hand::endBlock(i == 0 ? 0x0001 : 0));
    put("s.part" + std::to_string(i + 1) + ".jox", v);
  }
  ArchiveReader r;
  ASSERT_TRUE(r.openArchive(dir.path("s.part1.jox").c_str(), nullptr));
  ASSERT_GT(r.readHeader(), 0);
  // Steps over the header of "f" to reach the service header.
  r.seekToNext();
  ASSERT_GT(r.readHeader(), 0);
  ASSERT_EQ(r.currentType, ServiceBlock);
  DynArray<uint8_t> out;
  ASSERT_TRUE(unpackService(r, &out, nullptr));
  EXPECT_EQ(std::string(out.items, out.items + out.size), whole);
  // The continuation was read into serviceHeader, not fileHeader, so the switch keeps to the kind
  // of header being unpacked.
  EXPECT_TRUE(r.serviceHeader.flags & SplitBefore);
  EXPECT_EQ(std::string(r.fileName), dir.path("s.part2.jox"));
  EXPECT_TRUE(ui.errors().empty());
}

}  // namespace
