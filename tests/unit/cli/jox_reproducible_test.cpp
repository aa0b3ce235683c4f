// Reproducible archives and installers (--mtime, SOURCE_DATE_EPOCH): two
// copies of the demo made at different times, with different permissions,
// packed in different folders and time zones, give the same bytes.
#include <gtest/gtest.h>

#include <filesystem>

#include "jox_runner.h"
#include "pe/byte_view.h"
#include "support/fake_module.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// The demo copied to folder, every file given the time `when` (the folders
// keep the time of the copy: now) and, with `privateCopy`, every file and
// folder only the owner's permissions (what umask 077 gives).
void copyDemo(const fs::path& folder, fs::file_time_type when, bool privateCopy) {
  fs::create_directories(folder.parent_path());
  fs::copy(fs::path(QUILLO_SOURCE_DIR) / "examples" / "demo", folder, fs::copy_options::recursive);
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (privateCopy)
      fs::permissions(entry.path(), fs::perms::group_all | fs::perms::others_all, fs::perm_options::remove);
    if (!entry.is_directory()) fs::last_write_time(entry.path(), when);
  }
}

class JoxReproducibleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(joxBinary().empty()) << "the jox program is not built";
    const auto now = fs::file_time_type::clock::now();
    copyDemo(dir.native("one"), now, false);
    copyDemo(dir.native("two/deeper"), now - std::chrono::hours(24 * 40), true);
    dir.write("module.exe", fakeModuleImage());
  }
  // jox in `folder` with the demo's payload and script there.
  JoxResult build(const std::string& folder, const std::vector<std::string>& args,
                  const std::map<std::string, std::string>& env) {
    std::vector<std::string> all = args;
    all.push_back("payload/");
    return runJox(dir.native(folder).string(), all, env);
  }
  TempDir dir;
};

TEST_F(JoxReproducibleTest, TwoCopiesOfTheDemoGiveTheSameBytes) {
  // 2024-01-01 00:00:00 UTC: before the copies' times.
  const std::map<std::string, std::string> epoch = {{"SOURCE_DATE_EPOCH", "1704067200"}};
  std::map<std::string, std::string> elsewhere = epoch;
  elsewhere["TZ"] = "Asia/Tokyo";
  const std::string module = dir.native("module.exe").string();
  for (const char* kind : {"pack", "sfx"}) {
    SCOPED_TRACE(kind);
    std::vector<std::string> args =
        std::string(kind) == "pack"
            ? std::vector<std::string>{"pack", "-f", "demo.jox"}
            : std::vector<std::string>{"sfx", "-f", "-o", "demo.jox", "--module", module, "--script", "setup.txt"};
    JoxResult a = build("one", args, epoch);
    ASSERT_EQ(a.exitCode, 0) << a.err;
    JoxResult b = build("two/deeper", args, elsewhere);
    ASSERT_EQ(b.exitCode, 0) << b.err;
    const std::string first = dir.read("one/demo.jox");
    ASSERT_FALSE(first.empty());
    EXPECT_TRUE(first == dir.read("two/deeper/demo.jox"));
    // The same again from --mtime in another form of the same moment.
    JoxResult c = build("two/deeper", [&] {
      std::vector<std::string> withDate = args;
      withDate.push_back("--mtime=2024-01-01");
      return withDate;
    }(), {});
    ASSERT_EQ(c.exitCode, 0) << c.err;
    EXPECT_TRUE(first == dir.read("two/deeper/demo.jox"));
  }
  // The module's header carries the date.
  const std::string installer = dir.read("one/demo.jox");
  const ByteView file{std::span(reinterpret_cast<const uint8_t*>(installer.data()), installer.size())};
  EXPECT_EQ(file.u32(file.u32(0x3C) + 8), 1704067200u);
  // Without a date the copies' own times are stored: the bytes differ.
  ASSERT_EQ(build("one", {"pack", "-f", "plain.jox"}, {}).exitCode, 0);
  ASSERT_EQ(build("two/deeper", {"pack", "-f", "plain.jox"}, {}).exitCode, 0);
  EXPECT_FALSE(dir.read("one/plain.jox") == dir.read("two/deeper/plain.jox"));
}

TEST_F(JoxReproducibleTest, TimesAreClampedStoredAsUtcAndOnlyModificationTimesUnlessAsked) {
  JoxResult packed = build("one", {"pack", "demo.jox", "--mtime", "@1704067200"}, {{"TZ", "America/New_York"}});
  ASSERT_EQ(packed.exitCode, 0) << packed.err;
  JoxResult listed = runJox(dir.native("one").string(), {"list", "--json", "demo.jox"}, {{"TZ", "UTC"}});
  ASSERT_EQ(listed.exitCode, 0) << listed.err;
  // Every file of the copy is newer than the date; New York's zone changes nothing.
  EXPECT_NE(listed.out.find("\"mtime\":\"2024-01-01T00:00:00.0000000\""), std::string::npos) << listed.out;
  EXPECT_EQ(listed.out.find("\"mtime\":\"2024-01-01T00:00:00.0000000\""),
            listed.out.find("\"mtime\":\""));
  EXPECT_EQ(listed.out.find("\"ctime\":\""), std::string::npos) << listed.out;
  EXPECT_EQ(listed.out.find("\"atime\":\""), std::string::npos) << listed.out;
  JoxResult all = build("one", {"pack", "-f", "demo.jox", "--mtime", "@1704067200", "--all-times"}, {});
  ASSERT_EQ(all.exitCode, 0) << all.err;
  listed = runJox(dir.native("one").string(), {"list", "--json", "demo.jox"});
  EXPECT_NE(listed.out.find("\"atime\":\"2024-01-01T00:00:00.0000000\""), std::string::npos) << listed.out;
}

TEST_F(JoxReproducibleTest, BadDatesAreRefused) {
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    const char* message;
  };
  const Case cases[] = {
      {{"--mtime", "yesterday"}, {}, "--mtime takes @SECONDS, YYYY-MM-DD or YYYY-MM-DDTHH:MM:SS"},
      {{"--mtime", "2024-02-30"}, {}, "--mtime takes"},
      {{"--mtime", "1979-12-31"}, {}, "--mtime takes"},
      {{"--mtime", "@-5"}, {}, "--mtime takes"},
      {{}, {{"SOURCE_DATE_EPOCH", "12 May"}}, "SOURCE_DATE_EPOCH must be the seconds since 1970"},
      {{}, {{"SOURCE_DATE_EPOCH", "100"}}, "SOURCE_DATE_EPOCH must be"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::vector<std::string> args = {"pack", "bad.jox"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    JoxResult r = build("one", args, c.env);
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(dir.exists("one/bad.jox"));
  }
}

}  // namespace
