/*
 * Checks how names of archive volumes are derived and how a split entry is read back across them.
 * The naming tests call the name functions directly. The VolumeTest cases write a real set into a
 * temporary folder, then open the first volume, read a header, let startEntry prepare the stream
 * and read through it. A read that empties one part moves the same ArchiveReader to the next
 * volume, so its file name and file header change during the call. The questions and errors raised
 * on the way are collected in ui.
 */
#include "archive/volume.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "archive/packed_stream.h"
#include "archive/reader.h"
#include "archive_test_util.h"
#include "crypto/crc32.h"
#include "pack/output_volumes.h"
#include "platform/encoding.h"

namespace {

// nextVolumeName edits its argument in place and may lengthen it (part9 to part10), so the name
// goes into a full-capacity buffer first. The copy stops one byte short of the zeroed buffer,
// which keeps even a cut name terminated.
std::string next(const std::string& name, bool oldScheme) {
  char buffer[kNameCapacity] = {};
  std::strncpy(buffer, name.c_str(), sizeof(buffer) - 1);
  nextVolumeName(buffer, oldScheme);
  return buffer;
}

TEST(VolumeNames, NextName) {
  struct Case {
    const char* name;
    bool oldScheme;
    const char* expected;
  };
  // The new scheme counts up the part number and widens it when needed: part99 gives part100, and
  // the 2 of dir2 is left alone. The old scheme changes the extension instead, and a carry out of
  // its two digits moves the letter on, so j99 gives k00.
  const Case cases[] = {
      {"setup.part1.exe", false, "setup.part2.jox"},
      {"setup.part1.jox", false, "setup.part2.jox"},
      {"setup.part9.jox", false, "setup.part10.jox"},
      {"setup.part19.jox", false, "setup.part20.jox"},
      {"setup.part99.jox", false, "setup.part100.jox"},
      {"c:\\dir2\\setup.part01.jox", false, "c:\\dir2\\setup.part02.jox"},
      {"setup.exe", true, "setup.j00"},
      {"SETUP.SFX", true, "SETUP.j00"},
      {"setup.jox", true, "setup.j00"},
      {"setup.j00", true, "setup.j01"},
      {"setup.j09", true, "setup.j10"},
      {"setup.j99", true, "setup.k00"},
      {"setup", true, "setup.j00"},
      {"setup.", true, "setup.j00"},
      {"setup.part1.jox", true, "setup.part1.j00"},
  };
  for (const Case& c : cases) EXPECT_EQ(next(c.name, c.oldScheme), c.expected) << c.name;
}

TEST(VolumeNames, OldSchemeSequence) {
  EXPECT_EQ(volumeNames("setup.exe", 4, true),
            (std::vector<std::string>{"setup.exe", "setup.j00", "setup.j01", "setup.j02"}));
}

TEST(VolumeNames, NumberPosition) {
  // The position is the zero-based index of the number's last digit: "setup.part" takes 0 to 9, so
  // part1 gives 10 and part19 gives 11. The digit in the folder name v2 is not taken for the
  // number.
  EXPECT_EQ(volumeNumberPosition("setup.part1.exe"), 10);
  EXPECT_EQ(volumeNumberPosition("setup.part19.jox"), 11);
  EXPECT_EQ(volumeNumberPosition("v2\\setup.part3.jox"), 13);
}

// ---- switching ----------------------------------------------------------------

class VolumeTest : public ArchiveTest {
 protected:
  // Writes a set with one split entry (and a small entry after it) as files.
  std::vector<std::string> writeSet(const std::string& first, const std::string& content, uint64_t volumeSize,
                                    bool newNumbering = true, int damagePart = -1, bool encrypt = false) {
    TestWriterOptions options;
    options.volumeSize = volumeSize;
    options.newNumbering = newNumbering;
    options.password = "volume password";
    // The sink's flag asks for the old numbering, the reverse of newNumbering.
    OutputVolumeSink sink(dir.path(first).c_str(), !newNumbering, true);
    TestWriter writer(sink, options);
    writer.begin();
    TestEntry e = storedEntry("big.bin", content);
    // damagePart counts from zero, and -1 damages nothing.
    e.damagePart = damagePart;
    e.encrypt = encrypt;
    writer.addEntry(e, bytesOf(content), content.size());
    writer.addEntry(storedEntry("small.txt", "tail"), bytesOf("tail"), 4);
    writer.finish();
    std::string error;
    // EXPECT is needed here: an ASSERT returns without a value, which a function returning the
    // names cannot do.
    EXPECT_TRUE(sink.commit(error)) << error;
    return sink.names;
  }

  // Positions a stream on the entry just read, as the driver does.
  void startEntry(ArchiveReader& r, PackedStream& s, DynArray<uint8_t>& out) {
    s.reset();
    s.setMemoryOutput(&out, static_cast<int32_t>(r.fileHeader.unpSize));
    // packSize covers only the part in this volume, while unpSize above is the size of the whole
    // entry.
    s.packedLeft = static_cast<int64_t>(r.fileHeader.packSize);
    s.setSourceAndOutput(&r, nullptr);
    s.walk().nextVolumePending = (r.fileHeader.flags & SplitAfter) != 0;
    s.progressEnabled = false;
    s.walk().command = 'X';
    // nextBlockPos lies just past this part's data, so stepping back by packSize finds its first
    // byte. With a next block at 100 and 40 packed bytes, reading starts at 60.
    r.seek(r.nextBlockPos - static_cast<int64_t>(r.fileHeader.packSize), SeekSet);
  }

  std::string content = std::string(300, '\0');
  VolumeTest() {
    // The repeating alphabet makes lost or swapped pieces visible, unless they are shifted by a
    // multiple of 26.
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>('a' + i % 26);
  }
};

TEST_F(VolumeTest, WriterKeepsVolumesWithinTheirSize) {
  const auto names = writeSet("setup.part1.jox", content, 120);
  // The content alone would fit in three volumes of 120 bytes; the higher count comes from the
  // headers each volume also has to hold.
  ASSERT_GE(names.size(), 5u);
  for (const std::string& n : names) {
    SCOPED_TRACE(n);
    // Cuts the folder and its separator off the full name, because native takes a path relative to
    // the temporary folder.
    const auto size = std::filesystem::file_size(dir.native(n.substr(dir.path().size() + 1)));
    EXPECT_LE(size, 120u);
  }
  EXPECT_EQ(names[1], dir.path("setup.part2.jox"));
}

TEST_F(VolumeTest, SplitEntryIsReadAcrossEveryVolume) {
  const auto names = writeSet("setup.part1.jox", content, 100);
  ASSERT_GE(names.size(), 10u);  // the switch from part9 to part10 happens
  char16_t wideFirst[kNameCapacity];
  ASSERT_TRUE(ansiToWide(names[0].c_str(), wideFirst, kNameCapacity));
  ArchiveReader r;
  ASSERT_TRUE(r.openArchive(names[0].c_str(), wideFirst));
  ASSERT_GT(r.readHeader(), 0);
  ASSERT_TRUE(r.fileHeader.flags & SplitAfter);
  PackedStream s;
  DynArray<uint8_t> out;
  startEntry(r, s, out);
  // One call asks for the entire entry, so every volume switch happens inside it. Afterwards
  // r.fileHeader is that of the last part, which is why SplitAfter, set before the call, is now
  // expected to be clear.
  s.copyStored(static_cast<int64_t>(r.fileHeader.unpSize));
  EXPECT_EQ(textOf(out), content);
  EXPECT_EQ(~s.dataCrc, r.fileHeader.fileCrc);  // the last part carries the whole entry's CRC
  EXPECT_FALSE(r.fileHeader.flags & SplitAfter);
  EXPECT_TRUE(r.fileHeader.flags & SplitBefore);
  EXPECT_TRUE(ui.errors().empty());
  // The walk goes on with the entry after the split one, through end blocks.
  r.seekToNext();
  // The bound keeps a walk that never leaves the end blocks from hanging the test.
  for (int guard = 0; guard < 20; ++guard) {
    ASSERT_GT(r.readHeader(), 0);
    if (r.currentType != EndBlock) break;
    ASSERT_TRUE(r.endHeader.flags & NextVolume);
    ASSERT_TRUE(switchVolume(r, nullptr, 'X'));
    // Goes back to the start of the current block, so that the next readHeader returns this block
    // of the new volume and does not pass over it.
    r.seek(r.curBlockPos, SeekSet);
  }
  EXPECT_STREQ(r.fileHeader.name, "small.txt");
  // Each switch reports one archive line, and reaching the last of N volumes takes N - 1 switches.
  EXPECT_EQ(ui.linesOf(ScriptedLine::Archive).size(), names.size() - 1);
  // Both names changed alike, also from part9 to part10.
  EXPECT_EQ(std::string(r.fileName), names.back());
  char16_t wideLast[kNameCapacity];
  ASSERT_TRUE(ansiToWide(names.back().c_str(), wideLast, kNameCapacity));
  EXPECT_EQ(std::u16string(r.wideName), std::u16string(wideLast));
}

TEST_F(VolumeTest, EncryptedSplitEntryDecryptsAcrossVolumes) {
  const auto names = writeSet("setup.part1.jox", content, 110, true, -1, true);
  ASSERT_GE(names.size(), 4u);
  ArchiveReader r;
  ASSERT_TRUE(r.openArchive(names[0].c_str(), nullptr));
  ASSERT_GT(r.readHeader(), 0);
  ASSERT_TRUE(r.fileHeader.flags & Encrypted);
  PackedStream s;
  DynArray<uint8_t> out;
  startEntry(r, s, out);
  // Decryption is set after startEntry, whose reset comes first. The password has to be the one
  // writeSet uses, and the salt comes from the header just read.
  s.setDecryption(r.fileHeader.unpVersion, "volume password", r.fileHeader.salt, false);
  s.copyStored(static_cast<int64_t>(r.fileHeader.unpSize));
  EXPECT_EQ(textOf(out), content);
  EXPECT_EQ(~s.dataCrc, r.fileHeader.fileCrc);
  EXPECT_TRUE(ui.errors().empty());  // every part's CRC of its encrypted bytes matched
}

TEST_F(VolumeTest, DataEndingAtAVolumeBoundaryFillsTheSameRequest) {
  const auto names = writeSet("setup.part1.jox", content, 100);
  ArchiveReader r;
  ASSERT_TRUE(r.openArchive(names[0].c_str(), nullptr));
  ASSERT_GT(r.readHeader(), 0);
  // Kept now, because the read below replaces r.fileHeader with the header of the second part.
  const int64_t firstPart = static_cast<int64_t>(r.fileHeader.packSize);
  PackedStream s;
  DynArray<uint8_t> out;
  startEntry(r, s, out);
  uint8_t buffer[64];
  const int n = s.readPacked(buffer, 64);
  EXPECT_GT(n, firstPart);  // the first part was emptied and the next volume continued it
  EXPECT_EQ(std::memcmp(buffer, content.data(), static_cast<size_t>(n)), 0);
  // packedRead starts again with each volume: if the first part had 30 bytes and n were 64, it
  // would be 34.
  EXPECT_EQ(s.packedRead, n - firstPart);
}

TEST_F(VolumeTest, DamagedPartIsReportedAndReadingGoesOn) {
  const auto names = writeSet("setup.part1.jox", content, 120, true, 0);
  ArchiveReader r;
  ASSERT_TRUE(r.openArchive(names[0].c_str(), nullptr));
  ASSERT_GT(r.readHeader(), 0);
  PackedStream s;
  DynArray<uint8_t> out;
  startEntry(r, s, out);
  s.copyStored(static_cast<int64_t>(r.fileHeader.unpSize));
  EXPECT_EQ(ui.errors(), std::vector<std::string>{message(kMsgPackedCrcFailed, "big.bin")});
  // A bad part is only reported and leaves the exit code alone. The mismatch of the whole entry's
  // CRC below is what remains for the caller to act on.
  EXPECT_EQ(code(), Clean);
  EXPECT_NE(~s.dataCrc, r.fileHeader.fileCrc);
  // Relies on the first part ending before offset 100, since headers take up some of its 120
  // bytes.
  EXPECT_EQ(textOf(out).substr(100), content.substr(100));  // later parts arrive intact
}

TEST_F(VolumeTest, MissingVolumeAsksThenGivesUp) {
  const auto names = writeSet("setup.part1.jox", content, 120);
  std::filesystem::remove(dir.native("setup.part2.jox"));
  ArchiveReader r;
  ASSERT_TRUE(r.openArchive(names[0].c_str(), nullptr));
  ASSERT_GT(r.readHeader(), 0);
  PackedStream s;
  DynArray<uint8_t> out;
  startEntry(r, s, out);
  const int64_t dataStart = r.tell();
  uint8_t buffer[4096];
  // The request exceeds the whole entry, so it must run into the missing volume. The result is
  // then -1, not the number of bytes the first part had already delivered.
  EXPECT_EQ(s.readPacked(buffer, 4096), -1);
  EXPECT_TRUE(s.walk().abort);
  EXPECT_EQ(ui.volumeQuestions, std::vector<std::string>{dir.path("setup.part2.jox")});
  const std::string missing = dir.path("setup.part2.jox");
  EXPECT_EQ(ui.errors(), std::vector<std::string>{message(kMsgVolumeMissing)});
  // The first volume is open again where the reading stopped.
  EXPECT_TRUE(r.isOpen());
  EXPECT_EQ(std::string(r.fileName), names[0]);
  // The first part had been read to its end before the switch failed, so the restored position is
  // its start plus packSize.
  EXPECT_EQ(r.tell(), dataStart + static_cast<int64_t>(r.fileHeader.packSize));
}

TEST_F(VolumeTest, OldSchemeAlternativeOpensWithoutAQuestion) {
  const auto names = writeSet("setup.part1.jox", content, 150);
  // The new name is what the old scheme derives from setup.part1.jox, the second candidate once
  // setup.part2.jox is not found.
  std::filesystem::rename(dir.native("setup.part2.jox"), dir.native("setup.part1.j00"));
  ArchiveReader r;
  ASSERT_TRUE(r.openArchive(names[0].c_str(), nullptr));
  ASSERT_GT(r.readHeader(), 0);
  PackedStream s;
  DynArray<uint8_t> out;
  startEntry(r, s, out);
  // Only into the second volume: the names after a renamed one mean nothing.
  const int firstPart = static_cast<int>(r.fileHeader.packSize);
  uint8_t buffer[4096];
  // One byte more than the first part is the smallest request that needs the second volume.
  EXPECT_EQ(s.readPacked(buffer, firstPart + 1), firstPart + 1);
  EXPECT_TRUE(ui.volumeQuestions.empty());
  EXPECT_EQ(std::string(r.fileName), dir.path("setup.part1.j00"));
}

TEST_F(VolumeTest, UserNamesAnotherFolder) {
  const auto names = writeSet("setup.part1.jox", content, 150);
  dir.makeDirs("elsewhere");
  std::filesystem::rename(dir.native("setup.part2.jox"), dir.native("elsewhere/moved.jox"));
  // Queues the answer to the volume question. The reader's names use backslashes, unlike the
  // relative paths given to native.
  ui.nextVolumes = {dir.path("elsewhere\\moved.jox")};
  ArchiveReader r;
  ASSERT_TRUE(r.openArchive(names[0].c_str(), nullptr));
  ASSERT_GT(r.readHeader(), 0);
  PackedStream s;
  DynArray<uint8_t> out;
  startEntry(r, s, out);
  const int firstPart = static_cast<int>(r.fileHeader.packSize);
  uint8_t buffer[4096];
  EXPECT_EQ(s.readPacked(buffer, firstPart + 1), firstPart + 1);
  EXPECT_EQ(ui.volumeQuestions.size(), 1u);
  EXPECT_EQ(std::string(r.fileName), dir.path("elsewhere\\moved.jox"));
}

TEST_F(VolumeTest, OldSchemeSetThroughEndBlocks) {
  const auto names = writeSet("setup.jox", content, 120, false);
  ASSERT_GE(names.size(), 3u);
  EXPECT_EQ(names[1], dir.path("setup.j00"));
  EXPECT_EQ(names[2], dir.path("setup.j01"));
  // The driver's way: walk headers, switch at each end block with NextVolume.
  ArchiveReader r;
  ASSERT_TRUE(r.openArchive(names[0].c_str(), nullptr));
  std::vector<std::string> seen;
  for (int guard = 0; guard < 100; ++guard) {
    if (r.readHeader() == 0) break;
    if (r.currentType == EndBlock) {
      if (!(r.endHeader.flags & NextVolume)) break;
      ASSERT_TRUE(switchVolume(r, nullptr, 'X'));
      r.seek(r.curBlockPos, SeekSet);
      continue;
    }
    // A plus sign marks a part continued from the volume before, so the walk collects big.bin,
    // then big.bin+ for each further part, then small.txt.
    if (r.currentType == FileBlock)
      seen.push_back(std::string(r.fileHeader.name) + ((r.fileHeader.flags & SplitBefore) ? "+" : ""));
    // Skips the part's data unread. No stream is involved, so each part shows up as a header of
    // its own.
    r.seekToNext();
  }
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen.front(), "big.bin");
  EXPECT_EQ(seen.back(), "small.txt");
  EXPECT_EQ(seen[1], "big.bin+");
}

}  // namespace
