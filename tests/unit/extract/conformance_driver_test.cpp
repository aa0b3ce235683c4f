// Driver behaviour across archives and volumes that single-entry tests do
// not reach: which password survives from one archive to the next, a solid
// stream kept going past a file the user keeps, volumes whose headers run
// out while a skipped entry continues, the verdict on a split encrypted
// entry, and the one retry with a repaired name.
#include <gtest/gtest.h>

#include <filesystem>

#include "extract_harness.h"
#include "platform/errors.h"
#include "platform/message_ids.h"
#include "platform/path.h"
#include "platform/strings.h"

namespace {

std::string message(ScriptedServices& s, int id, const std::string& argument = "") {
  char text[kFormatCapacity];
  formatText(text, s.stringById(id), argument.c_str());
  return text;
}

void add(ArchiveWriter& w, const WriterEntry& e, const std::string& content) {
  w.addEntry(e, reinterpret_cast<const uint8_t*>(content.data()), content.size());
}

class DriverConformanceTest : public ExtractTest {
 protected:
  std::vector<std::string> putVolumes(const std::string& first, const std::vector<Bytes>& volumes) {
    std::vector<std::string> names = volumeNames(first, int(volumes.size()), false);
    std::vector<std::string> engine;
    for (size_t i = 0; i < volumes.size(); ++i) engine.push_back(put(names[i], volumes[i]));
    return engine;
  }

  ExtractRun extractAll(const std::vector<std::string>& archives) {
    ExtractRequest r;
    r.archives = archives;
    r.dest = dir.path("out");
    return runExtraction(r);
  }
};

TEST_F(DriverConformanceTest, HeaderPasswordIsAskedPerArchiveEntryPasswordOncePerRun) {
  services.rememberPassword = false;
  struct Case {
    const char* label;
    bool encryptHeaders;
    std::vector<std::pair<int, std::string>> questions;  // kind, name
  };
  const std::string a = dir.path("a.jox"), b = dir.path("b.jox");
  const Case cases[] = {
      // A header password typed for one archive is put back out of the
      // options before the next.
      {"encrypted headers", true, {{2, a}, {2, b}}},
      // An entry password stays with the session.
      {"encrypted entries", false, {{1, "a.txt"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::filesystem::remove_all(dir.native("out"));
    WriterOptions o;
    o.password = "pw";
    o.encryptHeaders = c.encryptHeaders;
    WriterEntry ea = storedEntry("a.txt", "aa"), eb = storedEntry("b.txt", "bb");
    ea.encrypt = eb.encrypt = true;
    put("a.jox", buildArchive(o, [&](ArchiveWriter& w) { add(w, ea, "aa"); }));
    put("b.jox", buildArchive(o, [&](ArchiveWriter& w) { add(w, eb, "bb"); }));
    services.passwordQuestions.clear();
    services.passwords = {"pw", "pw"};
    ExtractRun run = extractAll({a, b});
    EXPECT_EQ(run.exitCode, Clean);
    EXPECT_EQ(run.extracted, 2);
    EXPECT_EQ(out("a.txt"), "aa");
    EXPECT_EQ(out("b.txt"), "bb");
    EXPECT_EQ(services.passwordQuestions, c.questions);
    EXPECT_TRUE(services.errors().empty());
  }
}

TEST_F(DriverConformanceTest, FileKeptInASolidArchiveIsDecodedWithoutOutput) {
  WriterOptions o;
  o.solid = true;
  std::string archive = put("s.jox", buildArchive(o, [](ArchiveWriter& w) {
    add(w, storedEntry("a.txt", "first"), "first");
    add(w, storedEntry("b.txt", "second"), "second");
    add(w, storedEntry("c.txt", "third"), "third");
  }));
  dir.write("out/b.txt", "kept");
  services.overwriteAnswers = {{'N', ""}};
  ExtractRun run = extract(archive);
  EXPECT_EQ(run.exitCode, Clean);
  EXPECT_EQ(run.extracted, 2);
  EXPECT_EQ(out("b.txt"), "kept");
  EXPECT_EQ(out("c.txt"), "third");
  EXPECT_EQ(services.overwriteQuestions.size(), 1u);
  EXPECT_TRUE(services.errors().empty());
}

TEST_F(DriverConformanceTest, VolumesWithoutEndBlocksFollowASkippedSplitEntry) {
  // When the headers of a volume run out while the entry just passed over
  // continues, the driver itself moves on to the next volume.
  const std::string big(3000, 'B');
  WriterOptions o;
  o.volumeSize = 1200;
  o.writeEndBlock = false;
  std::vector<Bytes> volumes = buildVolumes(o, [&](ArchiveWriter& w) {
    add(w, storedEntry("big.bin", big), big);
    add(w, storedEntry("b.txt", "bb"), "bb");
  });
  ASSERT_GE(volumes.size(), 3u);
  std::vector<std::string> names = putVolumes("n.part1.jox", volumes);
  ExtractRun only = extract(names[0], {"b.txt"});
  EXPECT_EQ(only.exitCode, Clean);
  EXPECT_EQ(only.extracted, 1);
  EXPECT_EQ(out("b.txt"), "bb");
  EXPECT_FALSE(outExists("big.bin"));
  EXPECT_EQ(services.linesOf(ScriptedLine::Entry), std::vector<std::string>{"b.txt"});

  services.lines.clear();
  services.overwriteAnswers = {{'Y', ""}};
  ExtractRun all = extract(names[0]);
  EXPECT_EQ(all.exitCode, Clean);
  EXPECT_EQ(out("big.bin"), big);
  EXPECT_TRUE(services.volumeQuestions.empty());
  EXPECT_TRUE(services.errors().empty());
}

TEST_F(DriverConformanceTest, SplitEncryptedEntryWithAWrongPasswordIsJudgedOnce) {
  // The parts' packed CRCs hold; the whole entry fails as an encrypted one.
  const std::string big(3000, 'B');
  WriterOptions o;
  o.volumeSize = 1200;
  o.password = "right";
  std::vector<Bytes> volumes = buildVolumes(o, [&](ArchiveWriter& w) {
    WriterEntry e = storedEntry("big.bin", big);
    e.encrypt = true;
    add(w, e, big);
  });
  ASSERT_GE(volumes.size(), 3u);
  std::vector<std::string> names = putVolumes("w.part1.jox", volumes);
  ExtractRun run = extract(names[0], {"*"}, "wrong");
  EXPECT_EQ(run.exitCode, DataDamaged);
  EXPECT_FALSE(outExists("big.bin"));
  EXPECT_EQ(services.errors(), std::vector<std::string>{message(services, kMsgEncryptedCrc, "big.bin")});
}

TEST_F(DriverConformanceTest, InvalidNameThatCannotBeCreatedIsRetriedOnceRepaired) {
  // A file stands where the entry's folder belongs, so neither the name
  // nor its repaired form can be created.
  std::string archive = put("r.jox", buildArchive({}, [](ArchiveWriter& w) {
    add(w, storedEntry("x\\y?.txt", "data"), "data");
  }));
  dir.write("out/x", "in the way");
  ExtractRun run = extract(archive);
  EXPECT_EQ(run.exitCode, CreateFailed);
  EXPECT_EQ(run.extracted, 0);
  EXPECT_EQ(services.errors(), (std::vector<std::string>{message(services, kMsgCannotCreate, dir.path("out\\x\\y?.txt")),
                                                         message(services, kMsgCannotCreate, dir.path("out\\x\\y_.txt"))}));
  EXPECT_EQ(out("x"), "in the way");
}

}  // namespace

namespace {

// A destination so long that the joined name is cut right after a leading
// "..": the cut name would be the destination's parent, whose attributes a
// folder entry would otherwise set; the entry is reported as not created.
TEST_F(DriverConformanceTest, NameCutToParentByLongDestinationIsNotCreated) {
#ifdef _WIN32
  GTEST_SKIP() << "the ANSI file calls of Windows take no path this long";
#endif
  std::string dest = dir.path("out");
  // The harness adds the separator: destination + "\\" + ".." fills the
  // 1,023 units exactly.
  while (dest.size() < kPathCapacity - 4) dest += dest.size() % 100 == 99 ? "\\" : "d";
  dest.resize(kPathCapacity - 4);
  std::string native = dest;
  for (char& c : native)
    if (c == '\\') c = '/';
  std::filesystem::create_directories(native);
  WriterEntry folder = folderEntry("..a");
  folder.attributes = 0x10 | 0x01;  // read-only folder
  put("a.jox", buildArchive(WriterOptions{}, [&](ArchiveWriter& w) { add(w, folder, ""); }));
  ExtractRequest r;
  r.archives = {dir.path("a.jox")};
  r.dest = dest;
  ExtractRun run = runExtraction(r);
  EXPECT_EQ(run.exitCode, CreateFailed);
  EXPECT_EQ(run.extracted, 0);
  EXPECT_EQ(services.errors(), std::vector<std::string>{message(services, kMsgCannotCreate, "..a")});
}

}  // namespace
