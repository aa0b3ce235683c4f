// jox messages make and dump, and jox sfx --messages with a translation
// file, a block or a shipped translation's name, as users run them.
#include <gtest/gtest.h>

#include <filesystem>

#include "jox_runner.h"
#include "support/fake_module.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Runs the jox program on translation files and checks what users see: exit codes, error lines,
// dumped text and the files left behind. The fixture gives each test a fresh temporary folder
// holding a payload and a fake installer module, and jox runs inside it, so the relative names in
// the arguments and in the expected messages refer to that folder. Most checks go round in a
// circle: a translation becomes a block or goes into an installer, and messages dump turns it back
// into text to compare. The German sample has one entry under strings and one under a dialog, so
// both kinds of section make the trip.
const char kGerman[] =
    "language = Deutsch\n"
    "[strings]\n"
    "101 = \"Entpacke %s\"\n"
    "[STARTDLG]\n"
    "1 = \"Installieren\"\n";

class JoxMessagesTest : public ::testing::Test {
 protected:
  // A failed ASSERT here also keeps the test body from running, so a missing program gives one
  // clear failure per test. The fake module lets jox sfx build installers without the real one
  // having been built.
  void SetUp() override {
    ASSERT_FALSE(joxBinary().empty()) << "the jox program is not built";
    dir.write("payload/readme.txt", "read me\n");
    dir.write("module.exe", fakeModuleImage());
  }
  JoxResult jox(const std::vector<std::string>& args) { return runJox(dir.native().string(), args); }
  TempDir dir;
};

TEST_F(JoxMessagesTest, MakeWritesABlockThatDumpShowsAgain) {
  dir.write("de.txt", kGerman);
  JoxResult made = jox({"messages", "make", "de.txt", "-o", "de.msg"});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  const std::string block = dir.read("de.msg");
  // rfind with position 0 can only match at the very start, so this is a prefix test: the block
  // has to open with this line, CRLF included.
  EXPECT_EQ(block.rfind("***messages** Deutsch\r\n", 0), 0u) << block;

  JoxResult shown = jox({"messages", "dump", "de.msg"});
  ASSERT_EQ(shown.exitCode, 0) << shown.err;
  EXPECT_NE(shown.out.find("101 = \"Entpacke %s\""), std::string::npos) << shown.out;
  // The sample has no line between the section header and the entry. The dump adds the # line
  // itself, and the remake below shows that such a line does not change the block.
  EXPECT_NE(shown.out.find("[STARTDLG]\n# 安装\n1 = \"Installieren\""), std::string::npos) << shown.out;
  // The dump is a translation file: made again, the same block.
  dir.write("again.txt", shown.out);
  ASSERT_EQ(jox({"messages", "make", "again.txt", "-o", "again.msg"}).exitCode, 0);
  EXPECT_EQ(dir.read("again.msg"), block);

  // An existing output stays without -f.
  JoxResult twice = jox({"messages", "make", "again.txt", "-o", "de.msg"});
  EXPECT_EQ(twice.exitCode, 2);
  EXPECT_NE(twice.err.find("de.msg exists (-f replaces it)"), std::string::npos) << twice.err;
  EXPECT_EQ(jox({"messages", "make", "-f", "again.txt", "-o", "de.msg"}).exitCode, 0);
}

TEST_F(JoxMessagesTest, BadFilesAndUsageEndWithTwo) {
  dir.write("bad.txt", "language = X\n[strings]\n999 = \"x\"\n# fine\n[STARTDLG]\n1 = unquoted\n");
  JoxResult bad = jox({"messages", "make", "bad.txt", "-o", "bad.msg"});
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_NE(bad.err.find("jox: bad.txt:3: the module's string table has no string 999"), std::string::npos) << bad.err;
  EXPECT_NE(bad.err.find("jox: bad.txt:6: the translation goes in double quotes"), std::string::npos) << bad.err;
  EXPECT_FALSE(dir.exists("bad.msg"));

  // jox sfx reports the same lines and makes no installer.
  JoxResult sfx = jox({"sfx", "-o", "setup.exe", "--module", "module.exe", "--messages", "bad.txt", "-m0", "payload"});
  EXPECT_EQ(sfx.exitCode, 2);
  EXPECT_NE(sfx.err.find("bad.txt:3:"), std::string::npos) << sfx.err;
  EXPECT_FALSE(dir.exists("setup.exe"));

  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  // Usage errors and an unreadable translation file share exit code 2, so the text is what tells
  // them apart. The folder of this test has no de.txt, so the third case also shows that the
  // missing -o is reported rather than the missing file.
  const Case cases[] = {
      {{"messages"}, "messages needs make or dump"},
      {{"messages", "translate", "x"}, "messages needs make or dump"},
      {{"messages", "make", "de.txt"}, "needs one translation file and -o OUT.msg"},
      {{"messages", "dump"}, "needs exactly one installer or block file"},
      {{"messages", "make", "missing.txt", "-o", "x.msg"}, "cannot read the messages file missing.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    JoxResult r = jox(c.args);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
}

TEST_F(JoxMessagesTest, DumpShowsTheBlockAnInstallerCarries) {
  dir.write("de.txt", kGerman);
  ASSERT_EQ(jox({"messages", "make", "de.txt", "-o", "de.msg"}).exitCode, 0);
  // A translation file, or the block made of it: the same installer.
  for (const char* given : {"de.txt", "de.msg"}) {
    SCOPED_TRACE(given);
    // The second round writes setup.exe over the one from the first, hence -f.
    JoxResult sfx = jox({"sfx", "-f", "-o", "setup.exe", "--module", "module.exe", "--messages", given, "-m0", "payload"});
    ASSERT_EQ(sfx.exitCode, 0) << sfx.err;
    EXPECT_EQ(jox({"messages", "dump", "setup.exe"}).out, jox({"messages", "dump", "de.msg"}).out);
  }
  ASSERT_EQ(jox({"sfx", "-o", "plain.exe", "--module", "module.exe", "-m0", "payload"}).exitCode, 0);
  JoxResult none = jox({"messages", "dump", "plain.exe"});
  // A readable file without a block ends with 1, while a file that is not there ends with 6 below;
  // a script can tell the two apart by the code alone.
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_NE(none.err.find("plain.exe carries no message block"), std::string::npos) << none.err;
  EXPECT_EQ(jox({"messages", "dump", "nothing-here.exe"}).exitCode, 6);
}

TEST_F(JoxMessagesTest, TheShippedEnglishIsTakenByName) {
  // The test folder has no file called en, so the name can only be resolved as a shipped
  // translation.
  JoxResult sfx = jox({"sfx", "-o", "en.exe", "--module", "module.exe", "--messages", "en", "-m0", "payload"});
  ASSERT_EQ(sfx.exitCode, 0) << sfx.err;
  JoxResult shown = jox({"messages", "dump", "en.exe"});
  ASSERT_EQ(shown.exitCode, 0) << shown.err;
  EXPECT_EQ(shown.out.rfind("language = English\ndirection = ltr\n", 0), 0u) << shown.out;
  EXPECT_NE(shown.out.find("1 = \"Install\""), std::string::npos) << shown.out;

  JoxResult unknown = jox({"sfx", "-o", "xx.exe", "--module", "module.exe", "--messages", "xx", "-m0", "payload"});
  EXPECT_EQ(unknown.exitCode, 2);
  EXPECT_NE(unknown.err.find("no messages file xx, and no shipped translation"), std::string::npos) << unknown.err;
  EXPECT_NE(unknown.err.find("xx.txt"), std::string::npos) << unknown.err;
  EXPECT_FALSE(dir.exists("xx.exe"));
}

// A copy of jox in a build tree's layout (build/host/cli/jox): the installed
// share folder first, then beside jox, then the source tree's examples.
TEST_F(JoxMessagesTest, TheShippedSearchOrderIsShareBesideJoxThenTheSourceTree) {
  const fs::path program = fs::path(joxBinary());
  const std::string cli = "build/host/cli/";
  dir.makeDirs(cli);
  const fs::path copy = dir.native(cli + program.filename().string());
  // The copy is what moves the search into the test folder: from build/host/cli, the share folder
  // is one level up and the examples are three levels up. The real program would look around its
  // own build tree instead.
  fs::copy_file(program, copy);
  fs::permissions(copy, fs::perms::owner_all, fs::perm_options::add);
  const struct {
    const char* file;
    const char* language;
  } places[] = {
      {"build/host/share/quillo-sfx/messages/xy.txt", "Share"},
      {"build/host/cli/messages/xy.txt", "Beside"},
      {"examples/messages/xy.txt", "Source"},
  };
  // All three files exist before the first run, each with its own language name, so the dumped
  // name tells which one was taken. The first run must give Share; with that file removed the
  // second must give Beside, and the third Source.
  for (const auto& p : places) dir.write(p.file, std::string("language = ") + p.language + "\n");
  for (const auto& p : places) {
    SCOPED_TRACE(p.language);
    JoxResult r = runJoxProgram(copy.string(), dir.native().string(),
                                {"sfx", "-f", "-o", "xy.exe", "--module", "module.exe", "--messages", "xy", "-m0", "payload"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(jox({"messages", "dump", "xy.exe"}).out, std::string("language = ") + p.language + "\n");
    fs::remove(dir.native(p.file));
  }
  // A file of that name in the current folder comes before all of them.
  dir.write("xy", "language = Here\n");
  JoxResult here = runJoxProgram(copy.string(), dir.native().string(),
                                 {"sfx", "-f", "-o", "xy.exe", "--module", "module.exe", "--messages", "xy", "-m0", "payload"});
  EXPECT_EQ(here.exitCode, 0) << here.err;
  EXPECT_EQ(jox({"messages", "dump", "xy.exe"}).out, "language = Here\n");
}

}  // namespace
