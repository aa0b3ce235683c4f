// Extraction across volumes: damaged parts, missing volumes and the
// next-volume question.
#include <gtest/gtest.h>

#include <filesystem>

#include "extract_harness.h"
#include "platform/errors.h"
#include "platform/message_ids.h"
#include "platform/path.h"
#include "platform/strings.h"

namespace {

// Builds the expected text from the services' own string for the id, so a test compares whole
// messages without spelling out their wording. An id without an argument formats with an empty
// one.
std::string message(ScriptedServices& s, int id, const std::string& argument = "") {
  char text[kFormatCapacity];
  formatText(text, s.stringById(id), argument.c_str());
  return text;
}

// The volumes are written to disk first and extraction gets only the path of the first one; the
// rest must be found by name or through the scripted answers.
class VolumeTest : public ExtractTest {
 protected:
  // Writes the volumes under the names the reader derives from `first`.
  std::vector<std::string> putVolumes(const std::string& first, const std::vector<Bytes>& volumes,
                                      bool oldScheme) {
    std::vector<std::string> names = volumeNames(first, int(volumes.size()), oldScheme);
    // These are the paths put() returned, in volume order: element 0 starts an extraction, and
    // element 1 is compared with the path the next-volume question names.
    std::vector<std::string> engine;
    for (size_t i = 0; i < volumes.size(); ++i) engine.push_back(put(names[i], volumes[i]));
    return engine;
  }

  // Pass the same content the entry was built from, since the entry carries a CRC of its own that
  // extraction checks.
  static void add(TestWriter& w, const TestEntry& e, const std::string& content) {
    w.addEntry(e, reinterpret_cast<const uint8_t*>(content.data()), content.size());
  }
};

// One damaged part gives two errors: the part's packed CRC fails first, then the CRC of the whole
// file. The output is not kept, yet reading goes on to the entry behind it.
TEST_F(VolumeTest, DamagedPartIsReportedAndExtractionGoesOn) {
  const std::string big(3000, 'B');
  TestWriterOptions o;
  // 3000 stored bytes cannot fit in two volumes of 1200, so the entry spans at least three and the
  // damaged first part has others after it.
  o.volumeSize = 1200;
  std::vector<Bytes> volumes = buildVolumes(o, [&](TestWriter& w) {
    TestEntry e = storedEntry("big.bin", big);
    e.damagePart = 0;
    add(w, e, big);
    add(w, storedEntry("after.txt", "after"), "after");
  });
  ASSERT_GE(volumes.size(), 3u);
  std::vector<std::string> names = putVolumes("d.part1.jox", volumes, false);
  ExtractRun run = extract(names[0]);
  EXPECT_EQ(run.exitCode, DataDamaged);
  EXPECT_EQ(services.errors(), (std::vector<std::string>{message(services, kMsgPackedCrcFailed, "big.bin"),
                                                         message(services, kMsgCrcFailed, "big.bin")}));
  EXPECT_FALSE(outExists("big.bin"));
  EXPECT_EQ(out("after.txt"), "after");
  EXPECT_TRUE(services.volumeQuestions.empty());
}

// A continuation header whose packed size wraps the file position is damage
// in the next volume: the entry fails, nothing is sought by its sizes, and the
// extraction ends with the damage code.
TEST_F(VolumeTest, ContinuationWithAWrappingPackedSizeIsDamage) {
  const std::string big(3000, 'B');
  TestWriterOptions o;
  o.volumeSize = 1200;
  std::vector<Bytes> volumes = buildVolumes(o, [&](TestWriter& w) {
    TestEntry e = storedEntry("big.bin", big);
    // This is the largest signed 64-bit value, so adding it to any position above zero overflows.
    e.packSizeOverride = uint64_t{0x7FFFFFFFFFFFFFFF};
    e.overridePart = 1;
    add(w, e, big);
  });
  ASSERT_GE(volumes.size(), 2u);
  std::vector<std::string> names = putVolumes("w.part1.jox", volumes, false);
  ExtractRun run = extract(names[0]);
  EXPECT_EQ(run.exitCode, DataDamaged);
  // Only the presence of an error is checked here, not which messages report the damage.
  EXPECT_FALSE(services.errors().empty());
  EXPECT_FALSE(outExists("big.bin"));
}

// Two volumes whose boundary falls between entries: the first holds a.txt
// whole, the second b.txt.
std::vector<Bytes> twoWholeVolumes(bool oldScheme) {
  TestWriterOptions o;
  // The flag is the inverse of oldScheme, and callers must give putVolumes the same oldScheme so
  // that archive and file names agree.
  o.newNumbering = !oldScheme;
  // marker 7 + main header 13 + entry header 37 + data 100 + end block 7
  o.volumeSize = 164;
  return buildVolumes(o, [](TestWriter& w) {
    // Both names have five letters and both contents 100 bytes, so the sum for the volume size
    // holds for either entry.
    const std::string a(100, 'a'), b(100, 'b');
    w.addEntry(storedEntry("a.txt", a), reinterpret_cast<const uint8_t*>(a.data()), a.size());
    w.addEntry(storedEntry("b.txt", b), reinterpret_cast<const uint8_t*>(b.data()), b.size());
  });
}

TEST_F(VolumeTest, MissingVolumeAtAnEndBlockIsAskedForThenAWarning) {
  for (bool oldScheme : {false, true}) {
    SCOPED_TRACE(oldScheme ? "old names" : "new names");
    // Without this, a.txt from the first pass could satisfy the check in the second.
    std::filesystem::remove_all(dir.native("out"));
    services.lines.clear();
    services.volumeQuestions.clear();
    std::vector<Bytes> volumes = twoWholeVolumes(oldScheme);
    ASSERT_EQ(volumes.size(), 2u);
    std::vector<std::string> names = putVolumes(oldScheme ? "m.jox" : "m.part1.jox", volumes, oldScheme);
    // dir.native() takes a name relative to the test folder, so the folder is stripped from the
    // full path first.
    std::filesystem::remove(dir.native(std::string(pointToName(names[1].c_str()))));
    ExtractRun run = extract(names[0]);
    // No entry was cut by the gap, so this is a warning; a gap inside an entry ends with
    // DataDamaged instead.
    EXPECT_EQ(run.exitCode, Warned);
    EXPECT_EQ(out("a.txt"), std::string(100, 'a'));
    EXPECT_FALSE(outExists("b.txt"));
    EXPECT_EQ(services.volumeQuestions, std::vector<std::string>{names[1]});
    EXPECT_EQ(services.errors(), std::vector<std::string>{message(services, kMsgVolumeMissing)});
    std::filesystem::remove(dir.native(std::string(pointToName(names[0].c_str()))));
  }
}

TEST_F(VolumeTest, AnswerNamingAnotherFolderFindsTheVolume) {
  std::vector<Bytes> volumes = twoWholeVolumes(false);
  std::vector<std::string> names = putVolumes("q.part1.jox", volumes, false);
  std::filesystem::create_directories(dir.native("elsewhere"));
  std::filesystem::rename(dir.native("q.part2.jox"), dir.native("elsewhere/moved.jox"));
  // The answer differs from the expected volume in both folder and file name, so it must be used
  // as given.
  services.nextVolumes = {dir.path("elsewhere/moved.jox")};
  ExtractRun run = extract(names[0]);
  EXPECT_EQ(run.exitCode, Clean);
  EXPECT_EQ(out("b.txt"), std::string(100, 'b'));
  EXPECT_EQ(services.volumeQuestions.size(), 1u);
  // The volume is announced under the name it was found by.
  std::vector<std::string> archives = services.linesOf(ScriptedLine::Archive);
  ASSERT_FALSE(archives.empty());
  EXPECT_NE(archives.back().find("moved.jox"), std::string::npos);
}

TEST_F(VolumeTest, MissingVolumeInsideAnEntryEndsTheArchive) {
  const std::string big(3000, 'B');
  TestWriterOptions o;
  o.volumeSize = 1200;
  std::vector<Bytes> volumes = buildVolumes(o, [&](TestWriter& w) {
    add(w, storedEntry("big.bin", big), big);
    add(w, storedEntry("after.txt", "after"), "after");
  });
  ASSERT_GE(volumes.size(), 3u);
  std::vector<std::string> names = putVolumes("s.part1.jox", volumes, false);
  // Only the middle of the entry goes missing. The third volume stays on disk, but extraction must
  // not skip ahead to it, so after.txt is not written either.
  std::filesystem::remove(dir.native("s.part2.jox"));
  ExtractRun run = extract(names[0]);
  EXPECT_EQ(run.exitCode, DataDamaged);
  EXPECT_FALSE(outExists("big.bin"));
  EXPECT_FALSE(outExists("after.txt"));
  // The order matters: the missing volume is reported first, then the entry fails its CRC because
  // its data stopped early.
  EXPECT_EQ(services.errors(), (std::vector<std::string>{message(services, kMsgVolumeMissing),
                                                         message(services, kMsgCrcFailed, "big.bin")}));
}

TEST_F(VolumeTest, EntryEndingExactlyAtTheVolumeBoundary) {
  // The read that empties the first part switches volumes and fills the
  // same request from the second.
  TestWriterOptions o;
  o.volumeSize = 164;
  // A volume of 164 bytes has room for 100 bytes of data beside its blocks, so the 150 split into
  // 100 in the first volume and 50 in the second.
  const std::string data(150, 'x');
  std::vector<Bytes> volumes = buildVolumes(o, [&](TestWriter& w) { add(w, storedEntry("a.txt", data), data); });
  ASSERT_EQ(volumes.size(), 2u);
  std::vector<std::string> names = putVolumes("e.part1.jox", volumes, false);
  EXPECT_EQ(extract(names[0]).exitCode, Clean);
  EXPECT_EQ(out("a.txt"), data);
}

}  // namespace
