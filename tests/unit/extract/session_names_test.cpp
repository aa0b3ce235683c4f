// Entry names the driver must refuse instead of creating: names that would
// be the destination itself or its parent, names whose bytes the safety
// checks and the converter would read differently, and names that only fit
// beside the destination when cut. Each refusal is reported.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "extract_harness.h"
#include "platform/dir.h"
#include "platform/errors.h"
#include "platform/message_ids.h"
#include "platform/path.h"
#include "platform/strings.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kReadOnly = 0x01, kHidden = 0x02, kSystem = 0x04;
constexpr uint32_t kDosTime1980 = (0u << 25) | (1u << 21) | (1u << 16);  // 1980-01-01 00:00

std::string message(ScriptedServices& s, int id, const std::string& argument = "") {
  char text[kFormatCapacity];
  formatText(text, s.stringById(id), argument.c_str());
  return text;
}

WriterEntry withForm(WriterEntry e, NameForm form) {
  e.nameForm = form;
  if (form != NameForm::Oem)
    for (char c : e.name) e.wideName += char16_t(uint8_t(c));
  return e;
}

// A folder entry that would make its folder read-only, hidden and system,
// with a time of 1980: whatever it names shows it.
WriterEntry markingFolder(const std::string& name, NameForm form) {
  WriterEntry e = withForm(folderEntry(name), form);
  e.attributes = 0x10 | kReadOnly | kHidden | kSystem;
  e.dosTime = kDosTime1980;
  return e;
}

Bytes archiveOf(const std::vector<WriterEntry>& entries, const std::vector<std::string>& contents) {
  return buildArchive({}, [&](ArchiveWriter& w) {
    for (size_t i = 0; i < entries.size(); ++i)
      w.addEntry(entries[i], reinterpret_cast<const uint8_t*>(contents[i].data()), contents[i].size());
  });
}

class NameTest : public ExtractTest {
 protected:
  // The destination exists before the run, so that its attributes and time
  // can be compared afterwards.
  void SetUp() override {
    ExtractTest::SetUp();
    dir.makeDirs("out");
    destTime = fs::last_write_time(dir.native("out"));
    destAttributes = getAttributes(dir.path("out").c_str());
  }
  void expectDestinationUntouched() {
    EXPECT_EQ(getAttributes(dir.path("out").c_str()), destAttributes);
    // Extracting into it moves its time forwards; an entry's would be 1980.
    EXPECT_GE(fs::last_write_time(dir.native("out")), destTime);
  }

  fs::file_time_type destTime;
  uint32_t destAttributes = 0;
};

TEST_F(NameTest, NamesOfTheDestinationOrItsParentAreRefusedAndReported) {
  struct Case {
    const char* stored;
    NameForm form;
  };
  const Case cases[] = {
      {".", NameForm::Oem},      {". ", NameForm::Oem},       {" ", NameForm::Oem},
      {"..", NameForm::Oem},     {"x\\.. ", NameForm::Oem},    {".\\.", NameForm::Oem},
      {".", NameForm::Utf8},     {"..", NameForm::Utf8},       {"a\\..", NameForm::Compressed},
      {". ", NameForm::Compressed},
      // A component of dots and spaces inside the name: one that the path
      // rules can shorten to ".." takes the rest of the name out of the
      // destination, so it is refused here, not left to the creation.
      {"x\\.. \\y", NameForm::Oem}, {"x\\...\\y", NameForm::Utf8}, {"x\\ . .\\y", NameForm::Compressed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    services.lines.clear();
    std::string archive = put("in/a.jox", archiveOf({markingFolder(c.stored, c.form), storedEntry("ok.txt", "ok")},
                                                    {"", "ok"}));
    ExtractRun run = extract(archive);
    EXPECT_EQ(run.exitCode, Warned);
    EXPECT_EQ(services.errors(), (std::vector<std::string>{message(services, kMsgUnsafeName, c.stored)}));
    expectDestinationUntouched();
    EXPECT_EQ(tree(), (std::set<std::string>{"in", "in/a.jox", "out", "out/ok.txt"}));
  }
}

TEST_F(NameTest, ATrailByteIsNeverASeparatorAfterConversion) {
  // 81 is a lead byte of code page 936 and "/" no trail byte: the scans
  // take the pair for one character, so the converter must too. Read as
  // "?" and a separator, the folder would be "?/..", the destination, and
  // the file "?/../x.txt" would be x.txt.
  std::string archive = put("in/a.jox", archiveOf({storedEntry("\x81/../x.txt", "x"),
                                                   markingFolder("\x81/..", NameForm::Oem)},
                                                  {"x", ""}));
  extract(archive);
  expectDestinationUntouched();
  EXPECT_FALSE(outExists("x.txt"));
}

TEST_F(NameTest, TestingJudgesTheDataOfARefusedEntry) {
  WriterEntry bad = withForm(storedEntry("x\\..", "payload"), NameForm::Utf8);
  bad.fileCrc ^= 1;
  std::string archive = put("in/a.jox", archiveOf({bad, storedEntry("ok.txt", "ok")}, {"payload", "ok"}));
  ExtractRequest r;
  r.archives = {archive};
  r.dest = dir.path("out");
  r.command = 'T';
  ExtractRun run = runExtraction(r);
  EXPECT_EQ(run.exitCode, DataDamaged);
  EXPECT_EQ(services.errors(), (std::vector<std::string>{message(services, kMsgUnsafeName, "x\\.."),
                                                         message(services, kMsgCrcFailed, "x\\..")}));

  // With good data the test ends with the warning, not "all OK".
  services.lines.clear();
  archive = put("in/b.jox", archiveOf({withForm(storedEntry("x\\..", "payload"), NameForm::Utf8)}, {"payload"}));
  r.archives = {archive};
  EXPECT_EQ(runExtraction(r).exitCode, Warned);
  EXPECT_EQ(services.errors(), (std::vector<std::string>{message(services, kMsgUnsafeName, "x\\..")}));
}

TEST_F(NameTest, ANameThatDoesNotFitBesideTheDestinationIsNotCut) {
#ifdef _WIN32
  GTEST_SKIP() << "folders this deep are beyond what the ANSI file calls take";
#endif
  // Cut at the same place, both names would be one file, and the second
  // would replace the first.
  std::string deep = "out";
  for (int i = 0; i < 4; ++i) deep += "\\" + std::string(200, char('d' + i));
  dir.makeDirs(deep);
  const std::string destination = dir.path(deep);
  const int room = kPathCapacity - 1 - int(destination.size()) - 1;
  ASSERT_GT(room, 20);
  const std::string stem(size_t(room) - 4, 'n');
  const std::string first = stem + "_one.txt", second = stem + "_two.txt", shortName = "short.txt";
  for (NameForm form : {NameForm::Oem, NameForm::Utf8}) {
    SCOPED_TRACE(int(form));
    services.lines.clear();
    std::string archive = put("in/a.jox", archiveOf({withForm(storedEntry(first, "1"), form),
                                                     withForm(storedEntry(second, "2"), form),
                                                     withForm(storedEntry(shortName, "s"), form)},
                                                    {"1", "2", "s"}));
    ExtractRequest r;
    r.archives = {archive};
    r.dest = destination;
    ExtractRun run = runExtraction(r);
    EXPECT_EQ(run.exitCode, CreateFailed);
    EXPECT_EQ(services.errors(), (std::vector<std::string>{message(services, kMsgCannotCreate, first),
                                                           message(services, kMsgCannotCreate, second)}));
    EXPECT_TRUE(services.overwriteQuestions.empty());
    std::vector<std::string> written;
    for (const auto& entry : fs::directory_iterator(dir.native(deep))) written.push_back(entry.path().filename().string());
    EXPECT_EQ(written, std::vector<std::string>{shortName});
    fs::remove(dir.native(deep + "\\" + shortName));
  }
}

TEST_F(NameTest, NamesLongerThanTheRecordHoldsAreNotCutIntoOne) {
  // Past the parent steps the names differ only beyond their 1,023rd byte:
  // held cut, both would be the same 23 "n" below the destination, and the
  // second would replace the first.
  std::string steps;
  for (int i = 0; i < 200; ++i) steps += "a\\..\\";
  const std::string stem = steps + std::string(100, 'n');
  const std::string first = stem + "_one.txt", second = stem + "_two.txt", shortName = "short.txt";
  for (NameForm form : {NameForm::Oem, NameForm::Utf8}) {
    SCOPED_TRACE(int(form));
    services.lines.clear();
    std::string archive = put("in/a.jox", archiveOf({withForm(storedEntry(first, "1"), form),
                                                     withForm(storedEntry(second, "2"), form),
                                                     withForm(storedEntry(shortName, "s"), form)},
                                                    {"1", "2", "s"}));
    ExtractRun run = extract(archive);
    EXPECT_EQ(run.exitCode, CreateFailed);
    // Reported by what the record holds, past the parent steps.
    const std::string held(form == NameForm::Oem ? 23 : 22, 'n');
    EXPECT_EQ(services.errors(), (std::vector<std::string>{message(services, kMsgCannotCreate, held),
                                                           message(services, kMsgCannotCreate, held)}));
    EXPECT_TRUE(services.overwriteQuestions.empty());
    std::vector<std::string> written;
    for (const auto& entry : fs::directory_iterator(dir.native("out"))) written.push_back(entry.path().filename().string());
    EXPECT_EQ(written, std::vector<std::string>{shortName});
    fs::remove(dir.native("out\\" + shortName));
  }
}

}  // namespace
