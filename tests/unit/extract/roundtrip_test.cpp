// Round trips through the library: folders packed by the archive builder
// (or made into an installer) and extracted by an ExtractSession, with
// times, attributes, comments, passwords, volumes and the solid flag.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "archive/comment.h"
#include "archive/reader.h"
#include "crypto/key_derivation.h"
#include "extract_harness.h"
#include "pack/archive_builder.h"
#include "support/corpus.h"
#include "pack/sfx_builder.h"
#include "platform/dir.h"
#include "platform/encoding.h"
#include "platform/errors.h"
#include "platform/file.h"
#include "platform/memory.h"
#include "platform/message_ids.h"
#include "platform/path.h"
#include "platform/strings.h"

namespace {

// Input files with known times: modification and access set exactly, so
// the extracted copies can be compared to 100 ns.
struct InputFile {
  std::string relative;  // UTF-8, "/" separated
  std::string content;
  // Serves for two times: makeInputs sets it as the modification time and, with the day changed to
  // 1, as the access time.
  TimeStamp modified;
  uint32_t attributes = 0;  // extra attributes (read-only, hidden)
};

// The remainder counts units of 100 ns below the second, so 1234567 stands for 0.1234567 s and
// 9999999 is the last step before the next second.
TimeStamp stamp(int year, int month, int day, int hour, int minute, int second, int remainder) {
  TimeStamp t;
  t.year = year;
  t.month = month;
  t.day = day;
  t.hour = hour;
  t.minute = minute;
  t.second = second;
  t.remainder = remainder;
  return t;
}

// Supplies the two halves of a round trip: makeInputs puts files with known times below "in", and
// pack turns them into an archive in the scratch folder. The inherited extract writes to "out",
// where statOut and out look at the copies. Tests that extract several times remove "out" in
// between, so a file from an earlier round cannot satisfy a later check.
class RoundTripTest : public ExtractTest {
 protected:
  // Content, times and attributes are applied in that order. Writing the content would change the
  // times, and a read-only file could no longer be opened for setting them.
  void makeInputs(const std::vector<InputFile>& files) {
    for (const InputFile& f : files) {
      dir.write("in/" + f.relative, f.content);
      std::string engine = dir.path("in/" + f.relative);
      char16_t wide[1024];
      // The wide name is used from here on because one sample name lies outside the code page and
      // has no ANSI form.
      decodeUtf8(engine.c_str(), wide, 1024);
      FileHandle h;
      ASSERT_TRUE(h.open(nullptr, wide, true));
      TimeStamp accessed = f.modified;
      // Makes the access time differ from the modification time, so that mixing up the two is
      // noticed: 2019-03-04 is accessed on 2019-03-01.
      accessed.day = 1;
      h.setTimes(&f.modified, nullptr, &accessed);
      h.close();
      if (f.attributes) setAttributesByName(nullptr, wide, f.attributes | AttrArchive);
    }
  }

  // Names go in as UTF-8 paths relative to the scratch folder, and a trailing separator is kept,
  // since it changes what is packed. A failed build is reported here, but the result is still
  // returned, so a caller that depends on it needs its own ASSERT.
  BuildResult pack(const std::vector<std::string>& inputs, const ArchiveBuildOptions& options,
                   const std::string& outRelative) {
    std::vector<BuildInput> list;
    for (const std::string& i : inputs) {
      BuildInput b;
      std::string engine = dir.path(i);
      char16_t wide[1024];
      decodeUtf8(engine.c_str(), wide, 1024);
      b.wideName = wide;
      char ansi[1024];
      // A name that the code page cannot express leaves b.name empty, and the builder then has the
      // wide name alone to work with.
      if (wideToAnsi(wide, ansi, 1024)) b.name = ansi;
      list.push_back(b);
    }
    // The steps of a test pack over the archives of earlier steps.
    ArchiveBuildOptions replacing = options;
    replacing.replaceExisting = true;
    BuildResult result;
    EXPECT_TRUE(buildArchive(list, replacing, dir.path(outRelative).c_str(), result)) << result.error;
    return result;
  }

  // Looks the file up by its wide name, for the same reason as makeInputs. On failure the test is
  // marked as failed and a zeroed entry comes back, so later comparisons read defined values.
  FoundEntry statOut(const std::string& relative) {
    FoundEntry found{};
    char16_t wide[1024];
    decodeUtf8(dir.path("out/" + relative).c_str(), wide, 1024);
    EXPECT_TRUE(statFile(nullptr, found, wide)) << relative;
    return found;
  }
};

// The list is built once and shared. It covers an empty file, a read-only one, names inside and
// outside the code page and the largest remainder. The names span three folders once they are
// below "in": "in", "in/sub" and "in/sub/deeper".
const std::vector<InputFile>& sampleFiles() {
  static const std::vector<InputFile> files = {
      {"a.txt", "alpha\n", stamp(2019, 3, 4, 5, 6, 7, 1234567), 0},
      {"empty.bin", "", stamp(2020, 1, 2, 3, 4, 5, 0), 0},
      {"ro.txt", "read only", stamp(2021, 12, 31, 23, 59, 59, 9999999), AttrReadOnly},
      {"sub/deeper/z.dat", std::string(70000, 'z'), stamp(2018, 7, 8, 9, 10, 11, 500), 0},
      {"sub/数据.txt", "中文名字", stamp(2022, 2, 2, 2, 2, 2, 2), 0},
      {"sub/\xF0\x9F\x98\x80.txt", "outside the code page", stamp(2023, 6, 6, 6, 6, 6, 6), 0},
  };
  return files;
}

TEST_F(RoundTripTest, FoldersWithTimesAndAttributes) {
  makeInputs(sampleFiles());
  ArchiveBuildOptions options;
  options.level = 0;
  BuildResult built = pack({"in"}, options, "t.jox");
  EXPECT_EQ(built.files, 6);
  EXPECT_EQ(built.folders, 3);
  ExtractRun run = extract(dir.path("t.jox"));
  EXPECT_EQ(run.exitCode, Clean);
  // Folders count as extracted entries too: 6 files + 3 folders = 9.
  EXPECT_EQ(run.extracted, 9);
  for (const InputFile& f : sampleFiles()) {
    // Looked at before the file is read, which may change its access time.
    FoundEntry found = statOut("in/" + f.relative);
    EXPECT_EQ(out("in/" + f.relative), f.content) << f.relative;
    EXPECT_EQ(found.modified.toFileTime(), f.modified.toFileTime()) << f.relative;
    TimeStamp accessed = f.modified;
    accessed.day = 1;
    EXPECT_EQ(found.accessed.toFileTime(), accessed.toFileTime()) << f.relative;
    // Just the read-only bit is compared, as the other attributes may differ between the input and
    // its copy.
    EXPECT_EQ(found.attributes & AttrReadOnly, f.attributes & AttrReadOnly) << f.relative;
  }
  // Folders come after their contents, so their own times survive.
  FoundEntry inFolder{};
  ASSERT_TRUE(statFile(dir.path("in\\sub").c_str(), inFolder));
  EXPECT_TRUE(statOut("in/sub").isDirectory);
  // makeInputs sets no folder times, so the expected value is read from the input folder itself.
  EXPECT_EQ(statOut("in/sub").modified.toFileTime(), inFolder.modified.toFileTime());
}

TEST_F(RoundTripTest, TrailingSeparatorPacksTheContentsOnly) {
  makeInputs({{"x.txt", "x", stamp(2020, 1, 1, 0, 0, 0, 0), 0}, {"d/y.txt", "y", stamp(2020, 1, 1, 0, 0, 0, 0), 0}});
  ArchiveBuildOptions options;
  options.level = 0;
  pack({"in/"}, options, "c.jox");
  EXPECT_EQ(extract(dir.path("c.jox")).exitCode, Clean);
  EXPECT_EQ(out("x.txt"), "x");
  EXPECT_EQ(out("d/y.txt"), "y");
  // Had the folder itself been stored, its files would be below "out/in" instead of directly in
  // "out".
  EXPECT_FALSE(outExists("in"));
  // A file named alone is stored under its name part.
  std::filesystem::remove_all(dir.native("out"));
  pack({"in/d/y.txt"}, options, "f.jox");
  EXPECT_EQ(extract(dir.path("f.jox")).exitCode, Clean);
  EXPECT_EQ(tree().count("out/y.txt"), 1u);
}

TEST_F(RoundTripTest, CommentsAreReadBackInTheAnsiCodePage) {
  makeInputs({{"f.txt", "f", stamp(2020, 1, 1, 0, 0, 0, 0), 0}});
  struct Case {
    std::string file;      // the comment file's bytes
    std::string expected;  // as the installer reads it (code page 936)
  };
  char chinese[64];
  // These are the same two characters that the second case spells as UTF-8 bytes after a byte
  // order mark. Converting them here gives the expected code page bytes without typing them in.
  char16_t wide[] = u"Title=安装\r\n";
  ASSERT_TRUE(wideToAnsi(wide, chinese, sizeof chinese));
  std::string longText(300, 'L');
  const Case cases[] = {
      {"Title=Plain\r\nSilent=1\r\n", "Title=Plain\r\nSilent=1\r\n"},
      {"\xEF\xBB\xBFTitle=\xE5\xAE\x89\xE8\xA3\x85\r\n", chinese},
      {longText, longText},
  };
  for (const Case& c : cases) {
    ArchiveBuildOptions options;
    options.level = 0;
    options.hasComment = true;
    options.comment.assign(c.file.begin(), c.file.end());
    pack({"in"}, options, "cmt.jox");
    int32_t length = 0;
    char* text = readArchiveComment(dir.path("cmt.jox").c_str(), length);
    ASSERT_NE(text, nullptr);
    // The string is built from the returned length, so bytes missing from or added to the end of
    // the comment fail the comparison.
    EXPECT_EQ(std::string(text, size_t(length)), c.expected);
    // The text belongs to the caller, who gives it back after each round.
    release(text);
  }
}

TEST_F(RoundTripTest, PasswordWithAndWithoutEncryptedHeaders) {
  makeInputs({{"s/secret.txt", "classified", stamp(2020, 5, 5, 5, 5, 5, 5), 0}});
  services.rememberPassword = false;
  for (bool headers : {false, true}) {
    SCOPED_TRACE(headers ? "encrypted headers" : "plain headers");
    std::filesystem::remove_all(dir.native("out"));
    ArchiveBuildOptions options;
    options.level = 0;
    options.password = "pass word";
    options.encryptHeaders = headers;
    options.hasComment = true;
    options.comment = {'h', 'i'};
    pack({"in"}, options, "p.jox");

    // The comment of an archive without encrypted headers needs no password.
    if (!headers) {
      int32_t length = 0;
      char* text = readArchiveComment(dir.path("p.jox").c_str(), length);
      ASSERT_NE(text, nullptr);
      EXPECT_EQ(std::string(text, size_t(length)), "hi");
      release(text);
    }
    EXPECT_EQ(extract(dir.path("p.jox"), {"*"}, options.password).exitCode, Clean);
    EXPECT_EQ(out("in/s/secret.txt"), "classified");
    // A password handed over at the start has to be enough for both headers and data, without a
    // question.
    EXPECT_TRUE(services.passwordQuestions.empty());

    // Asked when not given: kind 2 for the headers, else kind 1 for the data.
    std::filesystem::remove_all(dir.native("out"));
    // This time no password is passed to extract, so the scripted one has to be asked for.
    services.passwords = {options.password};
    EXPECT_EQ(extract(dir.path("p.jox")).exitCode, Clean);
    ASSERT_FALSE(services.passwordQuestions.empty());
    EXPECT_EQ(services.passwordQuestions[0].first, headers ? 2 : 1);
    EXPECT_EQ(out("in/s/secret.txt"), "classified");
    // The next round again expects an empty list after its first extraction, so the questions of
    // this one must not remain.
    services.passwordQuestions.clear();
  }
}

// Every encrypted header of an archive, across its volumes, carries the
// same salt: reading all of them costs one key derivation. Entry data keeps
// a salt of its own per entry.
TEST_F(RoundTripTest, EncryptedHeadersShareOneSaltAndOneDerivation) {
  std::vector<InputFile> files;
  for (int i = 0; i < 6; ++i)
    files.push_back({"f" + std::to_string(i) + ".txt", std::string(400, char('a' + i)), stamp(2021, 2, 3, 4, 5, 6, 7), 0});
  makeInputs(files);
  ArchiveBuildOptions options;
  options.level = 0;
  options.password = "pass word";
  options.encryptHeaders = true;
  options.hasComment = true;
  options.comment = {'h', 'i'};
  // Six stored files of 400 bytes make 2,400 bytes of data, more than one volume of 1,500 holds.
  // The set therefore has at least two volumes, and sharing across volumes is really put to the
  // test.
  options.volumeSize = 1500;
  BuildResult built = pack({"in/"}, options, "s.jox");
  ASSERT_GE(built.volumes.size(), 2u);

  // Packing has derived keys as well. The reset drops them and their count, so that what follows
  // measures reading alone.
  keyCacheReset();
  std::set<std::vector<uint8_t>> salts;
  int headers = 0;
  for (const std::string& volume : built.volumes) {
    char password[kPasswordCapacity] = "pass word";
    // Each volume gets a fresh reader, which knows nothing of the one before. A single derivation
    // for all of them can then come from the shared cache alone.
    ArchiveReader reader(password);
    ASSERT_TRUE(reader.openArchive(volume.c_str(), nullptr)) << volume;
    while (reader.readHeader() > 0) {
      salts.insert(std::vector<uint8_t>(reader.headerSalt, reader.headerSalt + kSaltSize));
      ++headers;
      reader.seekToNext();
    }
  }
  // Guards the two checks below: a loop that stopped after the first header would also find one
  // salt and one derivation. With two volumes the bound is 2 * 2 + 6 = 10 headers.
  EXPECT_GE(headers, 2 * int(built.volumes.size()) + 6);  // entries, comment, end blocks
  EXPECT_EQ(salts.size(), 1u);
  EXPECT_EQ(keyCache().derivations, 1u);

  // The extraction adds one derivation for the data of each entry and of
  // the comment.
  keyCacheReset();
  EXPECT_EQ(extract(built.volumes[0], {"*"}, options.password).exitCode, Clean);
  EXPECT_EQ(out("f5.txt"), files[5].content);
  // One for the headers, one for the comment and one for each of the six files: 8 in all.
  EXPECT_EQ(keyCache().derivations, 1u + 1u + files.size());
}

TEST_F(RoundTripTest, WrongHeaderPasswordClosesTheArchive) {
  makeInputs({{"a.txt", "a", stamp(2020, 5, 5, 5, 5, 5, 5), 0}});
  ArchiveBuildOptions options;
  options.level = 0;
  options.password = "right";
  options.encryptHeaders = true;
  pack({"in"}, options, "h.jox");
  ExtractRun run = extract(dir.path("h.jox"), {"*"}, "wrong");
  // A wrong header password is reported as damaged data, and the run ends before an entry has been
  // extracted.
  EXPECT_EQ(run.exitCode, DataDamaged);
  EXPECT_EQ(run.extracted, 0);
  EXPECT_FALSE(outExists("in"));
}

TEST_F(RoundTripTest, VolumesInBothNamingSchemes) {
  std::vector<InputFile> files = {
      {"big.bin", std::string(5000, 'b'), stamp(2020, 1, 1, 1, 1, 1, 1), 0},
      {"small.txt", "small", stamp(2020, 1, 1, 1, 1, 1, 1), 0},
      {"mid.bin", std::string(2500, 'm'), stamp(2020, 1, 1, 1, 1, 1, 1), 0},
  };
  makeInputs(files);
  struct Case {
    bool oldNames;
    const char* out;
    std::vector<std::string> firstNames;  // the first three volumes
  };
  const Case cases[] = {
      {false, "set.jox", {"set.part1.jox", "set.part2.jox", "set.part3.jox"}},
      // Digits of the name are not the counter.
      {false, "v7.jox", {"v7.part1.jox", "v7.part2.jox", "v7.part3.jox"}},
      {true, "old.jox", {"old.jox", "old.j00", "old.j01"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    std::filesystem::remove_all(dir.native("out"));
    ArchiveBuildOptions options;
    options.level = 0;
    options.volumeSize = 2000;
    options.oldVolumeNames = c.oldNames;
    BuildResult built = pack({"in/"}, options, c.out);
    // The contents are 5,000 + 5 + 2,500 = 7,505 bytes, stored as they are. Three volumes of 2,000
    // bytes hold at most 6,000, so a fourth is needed, and the three names compared below exist.
    ASSERT_GE(built.volumes.size(), 4u);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(built.volumes[i], dir.path(c.firstNames[i]));
    for (const std::string& v : built.volumes) {
      std::filesystem::path native = dir.native(std::string(pointToName(v.c_str())));
      // The limit applies to the whole file on disk, headers included, and not just to the entry
      // data in it.
      EXPECT_LE(std::filesystem::file_size(native), 2000u) << v;
    }
    // Just the first volume is named, so the session has to work out the names of the others by
    // the scheme in use.
    ExtractRun run = extract(dir.path(c.firstNames[0]));
    EXPECT_EQ(run.exitCode, Clean);
    for (const InputFile& f : files) EXPECT_EQ(out(f.relative), f.content) << f.relative;
  }
}

TEST_F(RoundTripTest, SolidFlagReachesTheArchive) {
  makeInputs({{"a.txt", "a", stamp(2020, 1, 1, 1, 1, 1, 1), 0}, {"b.txt", "b", stamp(2020, 1, 1, 1, 1, 1, 1), 0}});
  for (bool solid : {false, true}) {
    ArchiveBuildOptions options;
    options.level = 0;
    options.solid = solid;
    pack({"in/"}, options, "s.jox");
    ArchiveReader reader;
    ASSERT_TRUE(reader.openArchive(dir.path("s.jox").c_str(), nullptr));
    EXPECT_EQ(reader.isSolid, solid);
    reader.close();
    std::filesystem::remove_all(dir.native("out"));
    EXPECT_EQ(extract(dir.path("s.jox"), {"b.txt"}).exitCode, Clean);
    EXPECT_EQ(out("b.txt"), "b");
    // The mask wants b.txt alone. In a solid archive a.txt must be decoded before it and is
    // announced too, which makes two lines instead of one.
    EXPECT_EQ(services.linesOf(ScriptedLine::Entry).size(), solid ? 2u : 1u);
    services.lines.clear();
  }
}

TEST_F(RoundTripTest, TheOutputIsNeverPackedIntoItself) {
  makeInputs({{"a.txt", "a", stamp(2020, 1, 1, 1, 1, 1, 1), 0}});
  ArchiveBuildOptions options;
  options.level = 0;
  pack({"in/"}, options, "in/self.jox");
  // The first pack has left self.jox inside the input folder, where this second one comes across
  // it. Counting it would give 2 files.
  BuildResult again = pack({"in/"}, options, "in/self.jox");
  EXPECT_EQ(again.files, 1);
}

TEST_F(RoundTripTest, MissingInputFailsWithoutLeavingAnArchive) {
  ArchiveBuildOptions options;
  options.level = 0;
  // buildArchive is called directly because pack treats a failure as a test error.
  std::vector<BuildInput> inputs = {{dir.path("nothing-here"), u""}};
  BuildResult result;
  EXPECT_FALSE(buildArchive(inputs, options, dir.path("x.jox").c_str(), result));
  EXPECT_NE(result.error.find("cannot find"), std::string::npos);
  EXPECT_FALSE(dir.exists("x.jox"));
}

TEST_F(RoundTripTest, InstallerIsModuleMessagesAndArchive) {
  makeInputs({{"setup.ini", "[setup]", stamp(2020, 1, 1, 1, 1, 1, 1), 0},
              {"payload.bin", std::string(3000, 'p'), stamp(2020, 1, 1, 1, 1, 1, 1), 0}});
  std::vector<uint8_t> module(100000, 0x90);
  module[0] = 'M';
  module[1] = 'Z';
  std::string block = "***messages**\r\n50a17ae8=\"LTR\"\r\n";
  std::vector<uint8_t> messages(block.begin(), block.end());
  // The module counts towards the size of the first volume. With 100,000 bytes of module, 31 of
  // messages and 3,000 of payload the total passes 102,000, so the second round needs a part2.
  for (uint64_t volumeSize : {uint64_t(0), uint64_t(102000)}) {
    SCOPED_TRACE(volumeSize);
    std::filesystem::remove_all(dir.native("out"));
    ArchiveBuildOptions options;
    options.level = 0;
    options.volumeSize = volumeSize;
    options.hasComment = true;
    options.comment = {'S', 'i', 'l', 'e', 'n', 't', '=', '1'};
    // The trailing separator packs the contents of "in", which puts setup.ini at the top of the
    // archive.
    std::vector<BuildInput> inputs = {{dir.path("in") + "\\", u""}};
    BuildResult result;
    ASSERT_TRUE(buildSfx(module, messages, inputs, options, dir.path("setup.exe").c_str(), result)) << result.error;
    const std::string first = volumeSize ? "setup.part1.exe" : "setup.exe";
    EXPECT_EQ(result.volumes.front(), dir.path(first));
    if (volumeSize) {
      // The first volume alone carries the module and the .exe extension; the one after it is an
      // ordinary archive volume.
      EXPECT_EQ(result.volumes.back(), dir.path("setup.part2.jox"));
    }
    Bytes bytes = readBytes(dir.native(first).string());
    // Has to stop the test on failure, because the comparisons below read that many bytes from the
    // start of the file.
    ASSERT_GT(bytes.size(), module.size() + messages.size());
    EXPECT_TRUE(std::equal(module.begin(), module.end(), bytes.begin()));
    EXPECT_TRUE(std::equal(messages.begin(), messages.end(), bytes.begin() + long(module.size())));

    ArchiveReader reader;
    ASSERT_TRUE(reader.openArchive(dir.path(first).c_str(), nullptr));
    // The archive begins directly behind module and messages, at 100,000 + 31 = 100,031.
    EXPECT_EQ(reader.sfxOffset, module.size() + messages.size());
    EXPECT_TRUE(reader.hasComment);
    reader.close();
    EXPECT_EQ(extract(dir.path(first)).exitCode, Clean);
    EXPECT_EQ(out("payload.bin"), std::string(3000, 'p'));
    EXPECT_EQ(out("setup.ini"), "[setup]");
  }
}

TEST_F(RoundTripTest, CompressedAtEveryLevelSolidAndNot) {
  std::vector<corpus::File> files = corpus::mixedFolder();
  for (const corpus::File& f : files) dir.write("in/" + f.name, std::string(f.data.begin(), f.data.end()));
  struct Case {
    int level;
    bool solid;
    FilterMode filters;
    bool ppmd;
    const char* password;
  };
  // A selection rather than every combination: each level from 1 to 5 occurs, and level 3 occurs
  // twice, once with filters off and once solid with a password.
  const Case cases[] = {
      {1, false, FilterMode::Auto, false, ""}, {2, true, FilterMode::Auto, false, ""},
      {3, false, FilterMode::None, false, ""}, {3, true, FilterMode::Auto, false, "pw"},
      {4, false, FilterMode::Auto, true, ""},  {5, true, FilterMode::Auto, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "level " << c.level << (c.solid ? " solid" : "") << (c.ppmd ? " ppmd" : ""));
    std::filesystem::remove_all(dir.native("out"));
    ArchiveBuildOptions options;
    options.level = c.level;
    options.solid = c.solid;
    options.filters = c.filters;
    options.ppmd.enabled = c.ppmd;
    options.password = c.password;
    options.hasComment = true;
    options.comment.assign(200, 'c');  // long enough to be packed
    BuildResult built = pack({"in/"}, options, "z.jox");
    EXPECT_EQ(built.files, int64_t(files.size()));
    ExtractRun run = extract(dir.path("z.jox"), {"*"}, c.password);
    EXPECT_EQ(run.exitCode, Clean);
    for (const corpus::File& f : files) EXPECT_EQ(out(f.name), std::string(f.data.begin(), f.data.end())) << f.name;
    int32_t length = 0;
    char* text = readArchiveComment(dir.path("z.jox").c_str(), length);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text, size_t(length)), std::string(200, 'c'));
    release(text);
  }
}

TEST_F(RoundTripTest, AnEncryptedSolidEntryDecodedOnlyStillAsksForThePassword) {
  // The mask passes over a.txt, yet its packed data starts the stream that
  // b.txt continues: it needs the key as much as the entry that is kept.
  // Decoded without one it would feed the decoder noise and b.txt would
  // fail its CRC.
  std::string text;
  // The factor scatters the numbers (0, 919, 838, ...), so the lines differ while most of their
  // text repeats. As b.txt starts with the whole of a.txt, its packed form can refer back to data
  // of the earlier entry.
  for (int i = 0; i < 60; ++i) text += "line " + std::to_string(i * 7919 % 1000) + " of the shared part\n";
  dir.write("in/a.txt", text);
  dir.write("in/b.txt", text + "and the end of b\n");
  ArchiveBuildOptions options;
  options.level = 3;
  options.solid = true;
  options.password = "pw";
  pack({"in/a.txt", "in/b.txt"}, options, "s.jox");

  services.passwords = {"pw"};
  ExtractRun run = extract(dir.path("s.jox"), {"b.txt"});
  EXPECT_EQ(run.exitCode, Clean);
  // An entry that is decoded just to feed the stream does not count as extracted.
  EXPECT_EQ(run.extracted, 1);
  // One question, and it names a.txt, the first entry whose data needs the key, although the mask
  // asks for b.txt.
  EXPECT_EQ(services.passwordQuestions, (std::vector<std::pair<int, std::string>>{{1, "a.txt"}}));
  EXPECT_EQ(out("b.txt"), text + "and the end of b\n");
  EXPECT_FALSE(outExists("a.txt"));
}

TEST(SfxParts, ProblemsThatWouldBreakTheInstaller) {
  const std::vector<uint8_t> module(1000, 'm');
  auto bytes = [](const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); };
  std::vector<uint8_t> withMarker = module;
  const uint8_t marker[] = {'J', 'o', 'x', '!', 0x1A, 0x07, 0x00};
  withMarker.insert(withMarker.begin() + 500, marker, marker + 7);
  std::vector<uint8_t> withMarkerStart = module;
  // One byte short of the full marker. Alone such a start is accepted, but together with a message
  // block the same module is refused.
  withMarkerStart.insert(withMarkerStart.begin() + 500, marker, marker + 6);
  std::vector<uint8_t> moduleWithMessages = module;
  for (char c : std::string("***messages**")) moduleWithMessages.push_back(uint8_t(c));
  struct Case {
    std::vector<uint8_t> module, messages;
    SfxPartsProblem expected;
  };
  // The verdict depends on both parts together: a message marker in the module matters just when
  // messages follow. Messages start where the module ends, so the module's size is their offset.
  // The archive offset limit is inclusive: a prefix of exactly kMaxArchiveOffset bytes passes and
  // one byte more fails.
  const Case cases[] = {
      {module, {}, SfxPartsProblem::None},
      {module, bytes("***messages**\r\n"), SfxPartsProblem::None},
      {{}, {}, SfxPartsProblem::EmptyModule},
      {withMarker, {}, SfxPartsProblem::ArchiveMarkerInModule},
      {withMarkerStart, {}, SfxPartsProblem::None},
      {withMarkerStart, bytes("***messages**"), SfxPartsProblem::MarkerStartInModule},
      {moduleWithMessages, bytes("***messages**"), SfxPartsProblem::MessageMarkerInModule},
      {moduleWithMessages, {}, SfxPartsProblem::None},
      {module, bytes("no marker here"), SfxPartsProblem::MessagesWithoutMarker},
      {module, bytes("***messages**Jox!\x1a\x07"), SfxPartsProblem::ArchiveMarkerInMessages},
      {std::vector<uint8_t>(kMaxMessageBlockOffset + 1, 'm'), bytes("***messages**"), SfxPartsProblem::MessagesTooFar},
      {std::vector<uint8_t>(kMaxArchiveOffset, 'm'), {}, SfxPartsProblem::None},
      {std::vector<uint8_t>(kMaxArchiveOffset + 1, 'm'), {}, SfxPartsProblem::PrefixTooLarge},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(checkSfxParts(c.module, c.messages), c.expected) << describeSfxProblem(c.expected);
  }
}

TEST(FirstVolumeName, CounterAddedOnlyWhereTheNewSchemeNeedsOne) {
  struct Case {
    const char* out;
    uint64_t volumeSize;
    bool oldNames;
    const char* expected;
  };
  // An existing counter is kept, while a digit at the end of the name (app2) or in the folder (d2)
  // is not taken for one. Without an extension ".part1" goes at the very end. The old scheme and a
  // size of 0 leave the name alone.
  const Case cases[] = {
      {"d\\setup.jox", 0, false, "d\\setup.jox"},
      {"d\\setup.jox", 4096, false, "d\\setup.part1.jox"},
      {"d\\setup.exe", 4096, false, "d\\setup.part1.exe"},
      {"d2\\setup", 4096, false, "d2\\setup.part1"},
      {"d\\setup.part1.jox", 4096, false, "d\\setup.part1.jox"},
      {"d\\app2.jox", 4096, false, "d\\app2.part1.jox"},
      {"d\\setup.jox", 4096, true, "d\\setup.jox"},
  };
  for (const Case& c : cases) {
    ArchiveBuildOptions o;
    o.volumeSize = c.volumeSize;
    o.oldVolumeNames = c.oldNames;
    EXPECT_EQ(firstVolumeName(c.out, o), c.expected) << c.out;
  }
}

}  // namespace
