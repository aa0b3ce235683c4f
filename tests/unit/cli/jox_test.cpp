// The jox program as users run it: the command forms, help and usage
// errors, round trips through pack and extract, and the exit codes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "jox_runner.h"
#include "support/archive_fixtures.h"
#include "support/fake_module.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Drives the jox program from outside: a test writes input files into the fixture's folder, runs
// jox there through runJox, and judges the exit code, the captured text and the files left behind.
// Most archives are made by jox itself with pack and then read back by its other commands; a few
// are built or altered byte by byte to get damage that pack would not write. The child has no
// terminal, so questions cannot be answered here. Steps within a test share the folder, and later
// ones often rely on files that earlier ones made.
class JoxTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps googletest from running the test body, so a missing program
  // gives one clear message instead of many failed checks.
  void SetUp() override { ASSERT_FALSE(joxBinary().empty()) << "the jox program is not built"; }

  // The folder is the child's working folder, so relative names in args and those given to write
  // and read mean the same files.
  JoxResult jox(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {}) {
    return runJox(dir.native().string(), args, env);
  }
  void write(const std::string& relative, const std::string& bytes) { dir.write(relative, bytes); }
  std::string read(const std::string& relative) { return dir.read(relative); }

  // A payload folder with a nested folder, an empty file and a non-ASCII name.
  void makePayload() {
    write("payload/readme.txt", "read me\n");
    write("payload/empty.dat", "");
    write("payload/bin/tool.bin", std::string(5000, '\x7f'));
    write("payload/数据/说明.txt", "中文\n");
    // Cut to whole seconds and set 1000 days back: an extraction that left the current time on the
    // file could not match it by chance.
    auto past = std::chrono::time_point_cast<std::chrono::seconds>(fs::file_time_type::clock::now()) -
                std::chrono::hours(24 * 1000);
    fs::last_write_time(dir.native("payload/readme.txt"), past);
  }

  // googletest builds a new fixture object for each test, and with it a new TempDir.
  TempDir dir;
};

TEST_F(JoxTest, HelpVersionAndUsageErrors) {
  JoxResult version = jox({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  // rfind with position 0 looks at the start alone, so this means "begins with"; the same form is
  // used throughout.
  EXPECT_EQ(version.out.rfind("jox ", 0), 0u);

  JoxResult help = jox({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  for (const char* form : {"jox pack", "jox sfx", "jox list", "jox test", "jox extract", "jox comment", "jox messages"})
    EXPECT_NE(help.out.find(form), std::string::npos) << form;

  struct Case {
    std::vector<std::string> args;
    const char* usageForm;  // the usage printed after the one-line message
    // Null when jox is run with no command, where just the usage is checked.
    const char* message;
  };
  // Nothing named here is ever created. A missing archive gives 6 elsewhere, so exit 2 for "list
  // --bogus a.jox" shows that the options are judged before the archive is opened.
  const Case cases[] = {
      {{}, "usage: jox COMMAND", nullptr},
      {{"frobnicate"}, "usage: jox COMMAND", "jox: unknown command frobnicate"},
      {{"pack", "out.jox"}, "usage: jox pack OUT.jox INPUT...", "jox: pack needs"},
      {{"pack", "-m", "7", "out.jox", "x"}, "usage: jox pack", "jox: -m takes a level from 0 to 5"},
      {{"pack", "--encrypt-headers", "out.jox", "x"}, "usage: jox pack", "jox: --encrypt-headers needs a password"},
      {{"pack", "--volume-size", "12q", "out.jox", "x"}, "usage: jox pack", "jox: bad volume size"},
      {{"pack", "--filters", "zip", "out.jox", "x"}, "usage: jox pack", "jox: --filters takes"},
      {{"pack", "--ppmd=1:16", "out.jox", "x"}, "usage: jox pack", "jox: --ppmd takes"},
      {{"sfx", "payload"}, "usage: jox sfx -o OUT.exe", "jox: sfx needs -o OUT.exe"},
      {{"list"}, "usage: jox list ARCHIVE", "jox: list needs an archive"},
      {{"list", "--bogus", "a.jox"}, "usage: jox list", "jox: unknown option --bogus"},
      {{"test", "-d", "x", "a.jox"}, "usage: jox test ARCHIVE", "jox: unknown option -d"},
      {{"extract", "a.jox", "--overwrite", "maybe"}, "usage: jox extract ARCHIVE", "jox: --overwrite takes"},
      {{"extract", "a.jox", "-d"}, "usage: jox extract", "jox: option -d needs a value"},
      {{"extract", "--ansi-cp", "abc", "a.jox"}, "usage: jox extract", "jox: bad code page abc"},
      {{"comment"}, "usage: jox comment ARCHIVE", "jox: comment needs exactly one archive"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    SCOPED_TRACE(shown);
    JoxResult r = jox(c.args);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find(c.usageForm), std::string::npos) << r.err;
    if (c.message) {
      EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
      // The first line end must be the very one in front of "usage:", so a second message line
      // would make the two positions differ.
      EXPECT_EQ(r.err.find('\n'), r.err.find("\nusage:")) << "one line before the usage";
    }
  }
  EXPECT_NE(help.out.find("--version"), std::string::npos);
  EXPECT_NE(help.out.find("jox help COMMAND"), std::string::npos);
  for (const char* command : {"pack", "sfx", "list", "test", "extract", "comment", "inspect", "lint"}) {
    SCOPED_TRACE(command);
    JoxResult r = jox({command, "--help"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out.rfind(std::string("usage: jox ") + command, 0), 0u);
    // Both ways of asking must give the same text, byte for byte.
    JoxResult byHelp = jox({"help", command});
    EXPECT_EQ(byHelp.exitCode, 0);
    EXPECT_EQ(byHelp.out, r.out);
    // Every option (a line "  -x" or "  --x" under Options:) has its example.
    size_t options = 0, examples = 0;
    // at always stands on a line end, so each compare looks at the start of the next line. The
    // first hit is the line end before the heading, and options named earlier in the text are not
    // counted.
    for (size_t at = r.out.find("\nOptions:\n"); at != std::string::npos; at = r.out.find('\n', at + 1)) {
      if (r.out.compare(at, 4, "\n  -") == 0) ++options;
      // 20 is the length of the compared text: the line end, six spaces and the 13 characters of
      // "example: jox ".
      if (r.out.compare(at, 20, "\n      example: jox ") == 0) ++examples;
    }
    // Without the Options heading both counts would be 0 and equal, so the next check alone would
    // pass.
    EXPECT_GT(options, 2u) << r.out;
    EXPECT_EQ(examples, options) << r.out;
    // The paragraph on masks belongs in the help of the commands that take masks, and must be
    // absent from the others.
    const bool masks = std::string(command) == "list" || std::string(command) == "test" ||
                       std::string(command) == "extract";
    EXPECT_EQ(r.out.find("Case does not matter") != std::string::npos, masks) << r.out;
  }
  JoxResult unknown = jox({"help", "frobnicate"});
  EXPECT_EQ(unknown.exitCode, 2);
  EXPECT_EQ(unknown.err.rfind("jox: unknown command frobnicate", 0), 0u) << unknown.err;
}

// The manual page in docs/ is the one jox makes from its help texts
// (scripts/make-man.sh writes it): a help text changed without it fails.
TEST_F(JoxTest, ManualPageIsMadeFromTheHelp) {
#ifdef _WIN32
  GTEST_SKIP() << "made and installed by the Linux build";
#else
  JoxResult man = jox({"--man"});
  ASSERT_EQ(man.exitCode, 0);
  // A manual page in roff form opens with a comment, written as a dot, a backslash and a quote.
  EXPECT_EQ(man.out.rfind(".\\\"", 0), 0u) << man.out.substr(0, 200);
  for (const char* part : {".TH JOX 1", ".SH SYNOPSIS", ".SH MASKS", ".SH \"EXIT STATUS\"", "\\-\\-volume\\-size"})
    EXPECT_NE(man.out.find(part), std::string::npos) << part;
  // Read in binary and compared whole, so even a changed line end or trailing space counts as a
  // difference.
  std::ifstream page(std::string(QUILLO_SOURCE_DIR) + "/docs/jox.1", std::ios::binary);
  ASSERT_TRUE(page) << "docs/jox.1 is missing";
  const std::string kept((std::istreambuf_iterator<char>(page)), std::istreambuf_iterator<char>());
  EXPECT_EQ(kept, man.out) << "docs/jox.1 is out of date: run scripts/make-man.sh";
#endif
}

TEST_F(JoxTest, PackThenExtractKeepsTreeTimesAndContents) {
  makePayload();
  // The level stands apart from -m here and is joined to it (-m0) further down; both forms must be
  // accepted.
  JoxResult pack = jox({"pack", "-m", "0", "p.jox", "payload"});
  ASSERT_EQ(pack.exitCode, 0) << pack.err;
  EXPECT_EQ(jox({"test", "p.jox"}).exitCode, 0);
  JoxResult x = jox({"extract", "p.jox", "-d", "out"});
  ASSERT_EQ(x.exitCode, 0) << x.err;
  for (const char* f : {"readme.txt", "empty.dat", "bin/tool.bin", "数据/说明.txt"})
    EXPECT_EQ(read(std::string("out/payload/") + f), read(std::string("payload/") + f)) << f;
  // makePayload set this file's time far in the past, so equality means the time travelled through
  // the archive.
  EXPECT_EQ(fs::last_write_time(dir.native("out/payload/readme.txt")),
            fs::last_write_time(dir.native("payload/readme.txt")));

  // Masks select what is extracted; a trailing / packs a folder's contents.
  ASSERT_EQ(jox({"pack", "-m0", "c.jox", "payload/"}).exitCode, 0);
  // "*.txt" has no folder part, yet it must also select the file inside the nested folder.
  JoxResult some = jox({"extract", "c.jox", "-d", "sel", "*.txt"});
  EXPECT_EQ(some.exitCode, 0) << some.err;
  EXPECT_TRUE(dir.exists("sel/readme.txt"));
  EXPECT_TRUE(dir.exists("sel/数据/说明.txt"));
  EXPECT_FALSE(dir.exists("sel/empty.dat"));
  // Absent because the trailing slash left the folder's own name out of the archive.
  EXPECT_FALSE(dir.exists("sel/payload"));
}

// Every compressing option of the tool, each round trip checked by jox test
// and by the extracted bytes; the packed archive must be smaller than the
// stored one.
TEST_F(JoxTest, CompressionOptionsRoundTrip) {
  // The numbers run 0, 919, 838 and so on, repeating after 1000 lines. The lines differ but share
  // most of their text, so a compressor has plenty to save.
  std::string text;
  for (int i = 0; i < 3000; i++) text += "line " + std::to_string(i * 7919 % 1000) + " of the sample text\n";
  std::string code;
  // Every ninth byte is 0xE8, the opcode of an x86 call, so the case with --filters x86 works on
  // data that contains some. The other bytes follow a repeating pattern that compresses.
  for (int i = 0; i < 20000; i++) code += i % 9 == 0 ? '\xE8' : char(i * 31 % 251);
  write("in/text.txt", text);
  write("in/code.bin", code);
  write("in/empty.txt", "");
  // The baseline for the size checks: the same input stored without compression.
  ASSERT_EQ(jox({"pack", "-m0", "stored.jox", "in"}).exitCode, 0);
  const auto storedSize = fs::file_size(dir.native("stored.jox"));
  const std::vector<std::vector<std::string>> cases = {
      {"-m1"}, {"-m3"}, {"-m5"}, {"-m5", "--solid"}, {"--ppmd"}, {"--ppmd=8:1", "--solid"},
      {"-m3", "--filters", "x86"}, {"-m2", "--filters", "none"}, {"-m4", "--solid", "--password", "pw"}};
  int n = 0;
  for (const auto& options : cases) {
    // Each case gets its own archive (c0.jox, c1.jox, ...) and its own output folder (outc0.jox,
    // ...), so no case can pass on files another one left.
    std::string name = "c" + std::to_string(n++) + ".jox";
    std::vector<std::string> args = {"pack"};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {name, "in"});
    std::string what = ::testing::PrintToString(options);
    JoxResult pack = jox(args);
    ASSERT_EQ(pack.exitCode, 0) << what << pack.err;
    EXPECT_LT(fs::file_size(dir.native(name)), storedSize) << what;
    std::vector<std::string> password;
    // This works because the password stands last in its case; a case with options after it would
    // be tested without its password.
    if (options.back() == "pw") password = {"-p", "pw"};
    std::vector<std::string> test = {"test", name};
    test.insert(test.end(), password.begin(), password.end());
    EXPECT_EQ(jox(test).exitCode, 0) << what;
    std::vector<std::string> extract = {"extract", name, "-d", "out" + name};
    extract.insert(extract.end(), password.begin(), password.end());
    JoxResult x = jox(extract);
    ASSERT_EQ(x.exitCode, 0) << what << x.err;
    EXPECT_EQ(read("out" + name + "/in/text.txt"), text) << what;
    EXPECT_EQ(read("out" + name + "/in/code.bin"), code) << what;
    EXPECT_EQ(read("out" + name + "/in/empty.txt"), "") << what;
  }
}

TEST_F(JoxTest, ListShowsEntriesAndJson) {
  makePayload();
  write("note.txt", "Title=说明\n");
  // The comment comes from a file; its line end is part of it, as the JSON and comment checks
  // below expect.
  ASSERT_EQ(jox({"pack", "-m0", "--solid", "--comment", "note.txt", "l.jox", "payload"}).exitCode, 0);
  JoxResult text = jox({"list", "l.jox"});
  EXPECT_EQ(text.exitCode, 0);
  // The list shows names with backslashes, also on Linux, where the folder was packed with
  // slashes.
  EXPECT_NE(text.out.find(consoleText("payload\\数据\\说明.txt")), std::string::npos) << text.out;
  // Four files and three folders: payload, bin and 数据.
  EXPECT_NE(text.out.find("entries: 7"), std::string::npos) << text.out;

  JoxResult json = jox({"list", "--json", "l.jox", "*.bin"});
  EXPECT_EQ(json.exitCode, 0);
  EXPECT_EQ(json.out.front(), '{');
  EXPECT_NE(json.out.find("\"solid\":true"), std::string::npos);
  EXPECT_NE(json.out.find("\"comment\":\"Title=说明\\n\""), std::string::npos) << json.out;
  // The four backslashes in the source are two in the output, which is JSON's escape for one in
  // the name.
  EXPECT_NE(json.out.find("\"name\":\"payload\\\\bin\\\\tool.bin\",\"directory\":false,\"size\":5000"),
            std::string::npos)
      << json.out;
  EXPECT_EQ(json.out.find("readme"), std::string::npos) << "the mask selects";
  for (const char* key : {"\"packedSize\":", "\"attributes\":", "\"mtime\":", "\"crc\":", "\"method\":",
                          "\"encrypted\":false", "\"split\":false"})
    EXPECT_NE(json.out.find(key), std::string::npos) << key;

  JoxResult comment = jox({"comment", "l.jox"});
  EXPECT_EQ(comment.exitCode, 0);
  // Compared whole, so no heading or added line end may surround the comment.
  EXPECT_EQ(comment.out, consoleText("Title=说明\n"));
}

TEST_F(JoxTest, ListSelectsAnOldVersionOnlyByItsFullNameAsExtractionDoes) {
  // An entry marked as an old version beside a plain one, built directly with the archive writer.
  WriterEntry versioned = storedEntry("v.txt", "old");
  versioned.versioned = true;
  writeBytes(dir.native("v.jox").string(), buildArchive({}, [&](ArchiveWriter& w) {
               w.addEntry(versioned, reinterpret_cast<const uint8_t*>("old"), 3);
               w.addEntry(storedEntry("w.txt", "new"), reinterpret_cast<const uint8_t*>("new"), 3);
             }));
  struct Case {
    std::vector<std::string> masks;
    bool versionedShown;
  };
  // No mask and a wildcard both leave the old version out; its full name brings it in, in upper
  // case too. In the last case the wildcard comes first and matches as well, and the full name
  // after it does not bring the entry in.
  const Case cases[] = {{{}, false}, {{"*.txt"}, false}, {{"V.TXT"}, true}, {{"*.txt", "v.txt"}, false}};
  int run = 0;
  for (const Case& c : cases) {
    std::vector<std::string> args = {"list", "--json", "v.jox"};
    args.insert(args.end(), c.masks.begin(), c.masks.end());
    // With no masks the last argument is the archive name, so that case is traced as v.jox.
    SCOPED_TRACE(args.back());
    JoxResult listed = jox(args);
    EXPECT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_EQ(listed.out.find("\"name\":\"v.txt\"") != std::string::npos, c.versionedShown) << listed.out;
    // The extraction with the same masks takes the same entries.
    const std::string out = "x" + std::to_string(run++);
    args = {"extract", "v.jox", "-d", out};
    args.insert(args.end(), c.masks.begin(), c.masks.end());
    JoxResult extracted = jox(args);
    EXPECT_EQ(std::filesystem::exists(dir.native(out + "/v.txt")), c.versionedShown) << extracted.err;
  }
}

TEST_F(JoxTest, DamagedCommentIsReportedNotShown) {
  // A comment header that declares more than its data holds (a little, or
  // 2 GiB): comment and list show no comment, say why, and end with the
  // damage code, without allocating what the header claims.
  for (const uint64_t declared : {uint64_t(40), uint64_t(0x7FFFFFFF)}) {
    SCOPED_TRACE(declared);
    // The block holds the seven bytes of "Title=x", while its declared size is set to 40 or
    // 2147483647.
    WriterEntry cmt = storedEntry("CMT", "Title=x");
    cmt.unpSize = declared;
    writeBytes(dir.native("d.jox").string(), buildArchive({}, [&](ArchiveWriter& w) {
                 w.addService(cmt, reinterpret_cast<const uint8_t*>("Title=x"), 7);
                 w.addEntry(storedEntry("f.txt", "x"), reinterpret_cast<const uint8_t*>("x"), 1);
               }));
    JoxResult comment = jox({"comment", "d.jox"});
    EXPECT_EQ(comment.exitCode, 3);
    // Not even the seven bytes that are present may be shown as the comment.
    EXPECT_EQ(comment.out, "");
    EXPECT_NE(comment.err.find("the data of the CMT service block is damaged"), std::string::npos) << comment.err;
    JoxResult json = jox({"list", "--json", "d.jox"});
    EXPECT_EQ(json.exitCode, 3);
    // Null, not an empty string, tells the reader of the JSON that there is no usable comment. The
    // file after the damaged block must still be listed.
    EXPECT_NE(json.out.find("\"comment\":null"), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"name\":\"f.txt\""), std::string::npos) << json.out;
  }
}

TEST_F(JoxTest, PasswordsFromTheOptionOrTheEnvironmentAndNeverShown) {
  write("in/secret.txt", "classified");
  const std::string password = "Sesame-Open-42";
  // s.jox encrypts the file data alone, while h.jox below also hides its headers. So s.jox fails
  // on extraction, and h.jox fails already on listing.
  ASSERT_EQ(jox({"pack", "-m0", "--password", password, "s.jox", "in"}).exitCode, 0);
  ASSERT_EQ(jox({"pack", "-m0", "--encrypt-headers", "h.jox", "in"}, {{"JOX_PASSWORD", password}}).exitCode, 0);

  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    int expected;
  };
  // A wrong password gives 3 and a missing one 11, so a script can tell the two apart. The child's
  // input is empty, so the cases without a password cannot stop at a question.
  const Case cases[] = {
      {"option", {"extract", "s.jox", "-d", "o1", "-p", password}, {}, 0},
      {"environment", {"extract", "s.jox", "-d", "o2"}, {{"JOX_PASSWORD", password}}, 0},
      {"wrong password: CRC failure", {"extract", "s.jox", "-d", "o3", "-p", "wrong-" + password}, {}, 3},
      {"no password, no terminal: its own code", {"extract", "s.jox", "-d", "o4"}, {}, 11},
      {"encrypted headers listed with it", {"list", "h.jox", "-p", password}, {}, 0},
      {"encrypted headers without it: its own code", {"list", "h.jox"}, {}, 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    JoxResult r = jox(c.args, c.env);
    EXPECT_EQ(r.exitCode, c.expected) << r.err;
    // The wrong password contains the right one, so printing either of them fails here.
    EXPECT_EQ(r.out.find(password), std::string::npos);
    EXPECT_EQ(r.err.find(password), std::string::npos);
  }
  EXPECT_EQ(read("o1/in/secret.txt"), "classified");
  EXPECT_EQ(read("o2/in/secret.txt"), "classified");
  // The run with the wrong password must not leave its wrongly decrypted data under the file's
  // name.
  EXPECT_FALSE(dir.exists("o3/in/secret.txt"));
  JoxResult refused = jox({"extract", "s.jox", "-d", "o5"});
  EXPECT_NE(refused.err.find("needs a password"), std::string::npos) << refused.err;
}

TEST_F(JoxTest, VolumesInBothNamingSchemes) {
  write("in/big.bin", std::string(9000, 'v'));
  write("in/small.txt", "s");
  // Stored without compression, the 9000 bytes and the headers need four volumes of 3k; packed
  // smaller they might fit in one, and the set would not be tested.
  ASSERT_EQ(jox({"pack", "-m0", "--volume-size", "3k", "set.jox", "in"}).exitCode, 0);
  EXPECT_TRUE(dir.exists("set.part1.jox"));
  EXPECT_TRUE(dir.exists("set.part4.jox"));
  // Just the first volume is named; the others must be found by their names.
  JoxResult x = jox({"extract", "set.part1.jox", "-d", "a"});
  EXPECT_EQ(x.exitCode, 0) << x.err;
  EXPECT_EQ(read("a/in/big.bin"), std::string(9000, 'v'));

  // -v is the short form of --volume-size for pack.
  ASSERT_EQ(jox({"pack", "-m0", "-v", "3k", "--old-volume-names", "old.jox", "in"}).exitCode, 0);
  // In the old scheme the first volume keeps the plain name and the next ones count from j00, so
  // j02 is the fourth.
  EXPECT_TRUE(dir.exists("old.jox"));
  EXPECT_TRUE(dir.exists("old.j00"));
  EXPECT_TRUE(dir.exists("old.j02"));
  EXPECT_EQ(jox({"extract", "old.jox", "-d", "b"}).exitCode, 0);
  EXPECT_EQ(read("b/in/big.bin"), std::string(9000, 'v'));
  // The list must have followed the set to its last volume to call it complete.
  EXPECT_EQ(jox({"list", "--json", "old.jox"}).out.find("\"complete\":true") != std::string::npos, true);
}

// An archive cut just before its end block reads like a shorter whole
// one: list and test say it may be cut short (exit 1, "complete": false),
// extraction keeps every entry it found.
TEST_F(JoxTest, ArchiveWithoutItsEndBlockIsReportedIncomplete) {
  write("in/a.txt", "first\n");
  write("in/b.txt", "second\n");
  ASSERT_EQ(jox({"pack", "-m0", "whole.jox", "in"}).exitCode, 0);
  std::string bytes = read("whole.jox");
  ASSERT_GT(bytes.size(), 7u);
  // Guards the cut below: unless the third of the last seven bytes is 0x7B, removing seven bytes
  // would take away something other than the end block.
  ASSERT_EQ(uint8_t(bytes[bytes.size() - 5]), 0x7B) << "the archive ends with a 7-byte end block";
  write("cut.jox", bytes.substr(0, bytes.size() - 7));

  JoxResult whole = jox({"list", "--json", "whole.jox"});
  EXPECT_EQ(whole.exitCode, 0) << whole.err;
  EXPECT_NE(whole.out.find("\"complete\":true"), std::string::npos);
  JoxResult json = jox({"list", "--json", "cut.jox"});
  // Exit 1 is a warning: the entries are all readable, and only the missing end block makes the
  // archive doubtful.
  EXPECT_EQ(json.exitCode, 1) << json.err;
  EXPECT_NE(json.out.find("\"complete\":false"), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("b.txt"), std::string::npos) << "the entries found are listed";
  // The three commands must agree on the code and on the message. The extraction comes last and
  // leaves the files read below.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"list", "cut.jox"}, {"test", "cut.jox"}, {"extract", "cut.jox", "-d", "out"}}) {
    SCOPED_TRACE(args[0]);
    JoxResult r = jox(args);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("cut.jox ends without its end block"), std::string::npos) << r.err;
  }
  EXPECT_EQ(read("out/in/a.txt"), "first\n");
  EXPECT_EQ(read("out/in/b.txt"), "second\n");
}

TEST_F(JoxTest, MissingVolumeWithoutATerminalIsRefusedNotWaitedFor) {
  write("in/big.bin", std::string(9000, 'v'));
  ASSERT_EQ(jox({"pack", "-m0", "--volume-size", "3k", "gap.jox", "in"}).exitCode, 0);
  // A later volume must exist, so that removing the second makes a gap and not merely a shorter
  // set.
  ASSERT_TRUE(dir.exists("gap.part3.jox"));
  fs::remove(dir.native("gap.part2.jox"));
  // The volume is missing inside the entry's data: the question is refused
  // with a line, the entry fails its CRC and no part of it is left.
  JoxResult x = jox({"extract", "gap.part1.jox", "-d", "out"});
  // 3 is the code for damaged data, as the entry lacks the bytes of the missing volume.
  EXPECT_EQ(x.exitCode, 3) << x.err;
  EXPECT_NE(x.err.find("is missing (no terminal to ask)"), std::string::npos) << x.err;
  EXPECT_FALSE(dir.exists("out/in/big.bin"));
}

TEST_F(JoxTest, InstallerFromAModule) {
  makePayload();
  const std::string module = fakeModuleImage();
  write("fake-sfx.exe", module);
  write("setup.txt", "Title=Demo\nSilent=1\n");
  // The text opens with the marker that is looked for in the finished installer below.
  write("lang.txt", "***messages**\r\n50a17ae8=\"LTR\"\r\n");
  // The trailing slash packs the folder's contents, so bin/tool.bin is extracted below without a
  // payload folder above it.
  JoxResult sfx = jox({"sfx", "-o", "demo.exe", "--module", "fake-sfx.exe", "--script", "setup.txt", "--messages",
                       "lang.txt", "-m0", "payload/"});
  ASSERT_EQ(sfx.exitCode, 0) << sfx.err;
  std::string installer = read("demo.exe");
  // The module's bytes come first and unchanged; the messages follow at once, and 13 is the length
  // of their marker.
  EXPECT_EQ(installer.rfind(module, 0), 0u);
  EXPECT_EQ(installer.compare(module.size(), 13, "***messages**"), 0);
  // The script is stored as the archive's comment, so the comment command gives it back exactly.
  EXPECT_EQ(jox({"comment", "demo.exe"}).out, "Title=Demo\nSilent=1\n");
  // The archive must be found although it starts well inside the file, behind the module and the
  // messages.
  JoxResult x = jox({"extract", "demo.exe", "-d", "inst"});
  EXPECT_EQ(x.exitCode, 0) << x.err;
  EXPECT_EQ(read("inst/bin/tool.bin"), std::string(5000, '\x7f'));

  // Without --module the module named by JOX_SFX_MODULE is used.
  JoxResult byEnv = jox({"sfx", "-o", "env.exe", "-m0", "payload"}, {{"JOX_SFX_MODULE", "fake-sfx.exe"}});
  EXPECT_EQ(byEnv.exitCode, 0) << byEnv.err;
  EXPECT_EQ(read("env.exe").rfind(module, 0), 0u);

  // A module holding an archive marker would never find its own archive.
  FakeModuleOptions marked;
  // The length is given because the marker holds a zero byte, at which a plain C string would end:
  // two dots, seven marker bytes and two dots make 11.
  marked.tail = std::string("..Jox!\x1a\x07\x00..", 11);
  write("bad-sfx.exe", fakeModuleImage(marked));
  JoxResult bad = jox({"sfx", "-o", "bad.exe", "--module", "bad-sfx.exe", "-m0", "payload"});
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_NE(bad.err.find("archive marker"), std::string::npos) << bad.err;
  // The refusal must come without leaving an installer behind.
  EXPECT_FALSE(dir.exists("bad.exe"));
}

TEST_F(JoxTest, OverwritePoliciesAndTheirExitCodes) {
  write("in/f.txt", "new");
  ASSERT_EQ(jox({"pack", "-m0", "o.jox", "in"}).exitCode, 0);
  write("out/in/f.txt", "old");
  struct Case {
    const char* policy;
    int expected;
    const char* content;
  };
  // The order matters, since the cases share one output folder: "all" replaces the file and so has
  // to come last. Without a terminal "ask" keeps the old file, and exit 1 reports that it was not
  // extracted.
  const Case cases[] = {{"skip", 0, "old"}, {"ask", 1, "old"}, {"all", 0, "new"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.policy);
    JoxResult r = jox({"extract", "o.jox", "-d", "out", "--overwrite", c.policy});
    EXPECT_EQ(r.exitCode, c.expected) << r.err;
    EXPECT_EQ(read("out/in/f.txt"), c.content);
  }
}

TEST_F(JoxTest, ExitCodesOfFailures) {
  write("in/a.txt", std::string(100, 'a'));
  ASSERT_EQ(jox({"pack", "-m0", "a.jox", "in"}).exitCode, 0);
  std::string bytes = read("a.jox");
  // Data stored with -m0 lies in the archive as it is, so the run of 100 letters can be found
  // there.
  size_t at = bytes.find(std::string(100, 'a'));
  ASSERT_NE(at, std::string::npos);
  // One byte in the middle of the data changes; the headers stay whole, so the entry is still
  // found and then fails its CRC.
  bytes[at + 50] = 'b';
  write("damaged.jox", bytes);
  write("text.jox", "no archive here");
  struct Case {
    std::vector<std::string> args;
    int expected;
  };
  // e.jox can be opened and fails at its data; eh.jox cannot even be listed without the password.
  ASSERT_EQ(jox({"pack", "-m0", "-p", "pw", "e.jox", "in"}).exitCode, 0);
  ASSERT_EQ(jox({"pack", "-m0", "-p", "pw", "--encrypt-headers", "eh.jox", "in"}).exitCode, 0);
  // The codes the user guide's table gives.
  const Case cases[] = {
      {{"list", "missing.jox"}, 6},    {{"extract", "missing.jox"}, 6}, {{"test", "damaged.jox"}, 3},
      {{"extract", "damaged.jox", "-d", "d"}, 3}, {{"list", "text.jox"}, 10},  {{"test", "text.jox"}, 10},
      {{"extract", "text.jox", "-d", "t"}, 10}, {{"pack", "x.jox", "no-such-input"}, 2},
      {{"test", "e.jox"}, 11}, {{"extract", "e.jox", "-d", "e"}, 11}, {{"list", "eh.jox"}, 11},
      {{"test", "-p", "wrong", "e.jox"}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    JoxResult r = jox(c.args);
    EXPECT_EQ(r.exitCode, c.expected) << r.err;
    // No failure may be silent: each leaves some text on stderr.
    EXPECT_FALSE(r.err.empty());
    if (c.expected == 11) {
      // A password that could not be asked for is not a wrong one.
      EXPECT_NE(r.err.find(" a password and none was given"), std::string::npos) << r.err;
      EXPECT_EQ(r.err.find("wrong password"), std::string::npos) << r.err;
    }
    if (c.expected == 10) {
      // A file that is no archive is named as such, apart from the codes for a missing and for a
      // damaged one.
      EXPECT_NE(r.err.find("not recognised"), std::string::npos) << r.err;
    }
  }
  // Neither the damaged entry nor an archive from a missing input may be left behind.
  EXPECT_FALSE(dir.exists("d/in/a.txt"));
  EXPECT_FALSE(dir.exists("x.jox"));
}

#ifndef _WIN32
// Bytes that are not UTF-8 name nothing: not the root folder that an overlong
// "\" spells, not the shorter name before a bad byte.
TEST_F(JoxTest, ArgumentsThatAreNotUtf8AreRefused) {
  write("in/a.txt", "a");
  ASSERT_EQ(jox({"pack", "-m0", "a.jox", "in"}).exitCode, 0);
  // C1 9C is an overlong spelling of the backslash (0x5C), and C0 AF and E0 80 AF are overlong
  // spellings of the slash (0x2F). FF occurs nowhere in UTF-8, and E2 82 is a three-byte character
  // without its last byte.
  const std::string kBad[] = {"\xC1\x9C", "\xC0\xAF", "in\xFF", "in\xE2\x82", "\xE0\x80\xAF"};
  for (const std::string& bad : kBad) {
    SCOPED_TRACE(::testing::PrintToString(bad));
    struct Case {
      std::vector<std::string> args;
      // Null where no fixed name can be checked; the count at the end covers those.
      const char* created;  // what must not appear
    };
    const Case cases[] = {
        {{"pack", "-m0", "out.jox", bad}, "out.jox"},
        {{"pack", "-m0", bad + ".jox", "in"}, nullptr},
        {{"list", bad}, nullptr},
        {{"extract", "a.jox", "-d", bad}, nullptr},
    };
    for (const Case& c : cases) {
      JoxResult r = jox(c.args);
      // list treats the name as an archive that cannot be opened (6); pack and extract refuse the
      // argument (2).
      EXPECT_EQ(r.exitCode, c.args[0] == "list" ? 6 : 2) << c.args[0] << ": " << r.err;
      EXPECT_FALSE(r.err.empty());
      if (c.created) {
        EXPECT_FALSE(dir.exists(c.created));
      }
    }
  }
  // The folder still holds just in and a.jox. A file or folder made there under a misread or
  // shortened name would raise the count.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.native()), fs::directory_iterator()), 2);
}
#endif

// One language per run, chosen by the locale: under LANG=C every line is
// English, under zh_CN every line is Chinese, and no fault is told twice
// (once by the engine, once by the command). Paths show "/".
TEST_F(JoxTest, MessagesInTheOneLanguageOfTheLocale) {
#ifdef _WIN32
  GTEST_SKIP() << "the Windows console's code page and separator are its own; the table is the same";
#endif
  write("in/a.txt", "a");
  ASSERT_EQ(jox({"pack", "-m0", "a.jox", "in"}).exitCode, 0);
  // A plain file, so creating the folder afile/sub below it has to fail.
  write("afile", "x");
  struct Case {
    std::vector<std::string> args;
    const char* english;
    const char* chinese;
  };
  // The table mixes failures with two successful -v runs, as progress lines must follow the
  // language too.
  const Case cases[] = {
      {{"pack", "nodir/x.jox", "in"}, "jox: cannot create nodir/x.jox", "jox: 无法创建 nodir/x.jox"},
      {{"list", "missing.jox"}, "jox: cannot open missing.jox", "jox: 无法打开 missing.jox"},
      {{"list", "--bogus", "a.jox"}, "jox: unknown option --bogus", "jox: 未知选项 --bogus"},
      {{"test", "-v", "a.jox"}, "testing in/a.txt", "正在测试 in/a.txt"},
      {{"extract", "-v", "a.jox", "-d", "out"}, "extracting in/a.txt", "正在解压 in/a.txt"},
      {{"extract", "a.jox", "-d", "afile/sub"}, "jox: cannot create ", "jox: 无法创建"},
      {{"frobnicate"}, "jox: unknown command frobnicate", "jox: 未知命令 frobnicate"},
  };
  // Splits the text into lines and stops at the usage: "jox: x\nusage: y" gives the one line "jox:
  // x".
  const auto linesOf = [](const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    // The usage after a usage error is the same in both languages.
    for (size_t end; at < text.size() && text.compare(at, 6, "usage:") != 0; at = end + 1) {
      end = text.find('\n', at);
      // A last line without a line end is still taken; at then passes the end of the text and the
      // loop stops.
      if (end == std::string::npos) end = text.size();
      lines.push_back(text.substr(at, end - at));
    }
    return lines;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    // Cleared before each of the two runs: a file left by the first would bring up the question of
    // replacing it in the second and change its messages.
    fs::remove_all(dir.native("out"));
    // The empty values remove LC_ALL and LC_MESSAGES, which would otherwise take precedence over
    // LANG.
    JoxResult english = jox(c.args, {{"LC_ALL", ""}, {"LC_MESSAGES", ""}, {"LANG", "C"}});
    fs::remove_all(dir.native("out"));
    JoxResult chinese = jox(c.args, {{"LC_ALL", ""}, {"LC_MESSAGES", ""}, {"LANG", "zh_CN.UTF-8"}});
    EXPECT_EQ(english.exitCode, chinese.exitCode);
    EXPECT_NE(english.err.find(c.english), std::string::npos) << english.err;
    EXPECT_NE(chinese.err.find(c.chinese), std::string::npos) << chinese.err;
    for (const std::string& line : linesOf(english.err)) {
      // Every byte must be ASCII, so a single Chinese character in an English line is caught.
      for (char ch : line) EXPECT_LT(uint8_t(ch), 0x80) << "not English: " << line;
    }
    std::set<std::string> seen;
    for (const std::string& line : linesOf(chinese.err)) {
      // insert reports false for a line already in the set, which is how a repeated message shows.
      EXPECT_TRUE(seen.insert(line).second) << "said twice: " << line;
      bool hasChinese = false;
      // The common Chinese characters take three bytes in UTF-8, the first of them 0xE0 or higher:
      // 无 is E6 97 A0. One such byte is enough, as paths and options in the line stay as they are.
      for (char ch : line) hasChinese = hasChinese || uint8_t(ch) >= 0xE0;
      EXPECT_TRUE(hasChinese) << "not Chinese: " << line;
    }
    // Equal line counts show that neither language drops or adds a message.
    EXPECT_EQ(linesOf(english.err).size(), linesOf(chinese.err).size()) << english.err << chinese.err;
  }
}

TEST_F(JoxTest, CodePages) {
  // A code page that cannot hold the string table's texts: the messages
  // fall back on English.
  JoxResult r = jox({"list", "missing.jox"}, {{"JOX_ANSI_CP", "1252"}});
  EXPECT_EQ(r.exitCode, 6);
  EXPECT_NE(r.err.find("cannot open"), std::string::npos) << r.err;
  // The archive is missing here too, yet the code is 2 and not 6: the code page is refused before
  // the archive is opened.
  EXPECT_EQ(jox({"list", "--oem-cp", "4242", "missing.jox"}).exitCode, 2);
}

}  // namespace
