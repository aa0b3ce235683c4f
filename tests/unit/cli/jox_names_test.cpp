// jox extracting an archive of hostile names: a sentinel folder beside the
// destination stays empty, nothing else appears beside it, the destination
// keeps its own attributes and time, the names with a known place land
// there, and every refused name is reported.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>

#include "jox_runner.h"
#include "support/archive_fixtures.h"
#include "support/hostile_names.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

TEST(JoxNames, HostileNamesStayInsideTheDestination) {
#ifdef _WIN32
  GTEST_SKIP() << "the installer's end-to-end case covers Windows";
#endif
  ASSERT_FALSE(joxBinary().empty()) << "the jox program is not built";
  const std::vector<HostileName>& rows = hostileNames();
  for (bool devices : {false, true}) {
    SCOPED_TRACE(devices ? "device names" : "other names");
    TempDir dir;
    dir.makeDirs("box/dest");
    dir.makeDirs("box/sentinel");
    writeBytes(dir.native("hostile.jox").string(), hostileArchive(devices));
    const auto before = fs::last_write_time(dir.native("box/dest"));

    JoxResult run = runJox(dir.native().string(), {"extract", "hostile.jox", "-d", "box/dest"});
    size_t refused = 0;
    for (const HostileName& row : rows) refused += row.device == devices && row.landsAt.empty();
    EXPECT_EQ(run.exitCode, refused ? 1 : 0) << run.err;
    EXPECT_EQ(count(run.err, std::string("refused the unsafe name")), refused) << run.err;

    std::set<std::string> beside;
    for (const auto& entry : fs::directory_iterator(dir.native("box"))) beside.insert(entry.path().filename().string());
    EXPECT_EQ(beside, (std::set<std::string>{"dest", "sentinel"}));
    EXPECT_TRUE(fs::is_empty(dir.native("box/sentinel")));
    const fs::perms perms = fs::status(dir.native("box/dest")).permissions();
    EXPECT_NE(perms & fs::perms::owner_write, fs::perms::none) << "the destination was made read-only";
    EXPECT_EQ(fs::last_write_time(dir.native("box/dest")) < before - std::chrono::hours(24), false)
        << "the destination got an entry's time";
    for (size_t i = 0; i < rows.size(); ++i) {
      const HostileName& row = rows[i];
      if (row.device != devices || row.landsAt.empty() || row.landsAt == "?") continue;
      EXPECT_EQ(dir.read("box/dest/" + row.landsAt), hostileContent(i)) << row.landsAt;
    }

    // A test reports the same names and ends with the same warning.
    JoxResult test = runJox(dir.native().string(), {"test", "hostile.jox"});
    EXPECT_EQ(test.exitCode, refused ? 1 : 0) << test.err;
    EXPECT_EQ(count(test.err, std::string("refused the unsafe name")), refused) << test.err;
    EXPECT_EQ(test.err.find("all OK") == std::string::npos, refused > 0) << test.err;
  }
}

}  // namespace
