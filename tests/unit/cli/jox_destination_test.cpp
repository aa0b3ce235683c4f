// What jox extraction leaves in a destination that already holds files:
// links and hard links there are replaced, never written through, and a
// damaged entry costs nothing of the file it was to replace.
#include <gtest/gtest.h>

#include <filesystem>

#include "jox_runner.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

class JoxDestinationTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(joxBinary().empty()) << "the jox program is not built"; }
  JoxResult jox(const std::vector<std::string>& args) { return runJox(dir.native().string(), args); }
  // symlink_status looks at the link itself; status would follow it and describe the target.
  bool isLink(const std::string& relative) { return fs::is_symlink(fs::symlink_status(dir.native(relative))); }
  TempDir dir;
};

TEST_F(JoxDestinationTest, LinksInTheDestinationAreNeverWrittenThrough) {
  dir.write("in/file.txt", "archived file");
  dir.write("in/sub/inner.txt", "archived inner");
  dir.write("in/hard.txt", "archived hard");
  dir.makeDirs("in/folder");
  // Packed before any link exists, so the archive holds ordinary files and folders under the names
  // that become links in the destination.
  ASSERT_EQ(jox({"pack", "-m0", "o.jox", "in"}).exitCode, 0);

  dir.write("outside/target.txt", "outside file");
  dir.write("outside/shared.txt", "outside shared");
  dir.makeDirs("outside/dir");
  dir.makeDirs("out/in");
  std::error_code ec;
  // The target is resolved from the link's own folder, out/in, so two steps up lead to the
  // temporary folder. Each later step runs only if ec is still clear, which keeps the first error
  // for the skip message below.
  fs::create_symlink("../../outside/target.txt", dir.native("out/in/file.txt"), ec);
  if (!ec) fs::create_directory_symlink("../../outside/dir", dir.native("out/in/sub"), ec);
  if (!ec) fs::create_directory_symlink("../../outside/dir", dir.native("out/in/folder"), ec);
  if (!ec) fs::create_hard_link(dir.native("outside/shared.txt"), dir.native("out/in/hard.txt"), ec);
  if (ec) GTEST_SKIP() << "no links here: " << ec.message();
  // Taken before extraction, because setting permissions or times through a link would change the
  // target even with its content untouched.
  const auto targetPerms = fs::status(dir.native("outside/target.txt")).permissions();
  const auto dirTime = fs::last_write_time(dir.native("outside/dir"));

  JoxResult r = jox({"extract", "o.jox", "-d", "out", "--overwrite", "all"});
  EXPECT_NE(r.exitCode, 0) << "the entry below a linked folder is refused";
  EXPECT_NE(r.err.find("inner.txt"), std::string::npos) << r.err;
  EXPECT_EQ(dir.read("outside/target.txt"), "outside file");
  EXPECT_EQ(fs::status(dir.native("outside/target.txt")).permissions(), targetPerms);
  // Both names share one file, so rewriting the existing out/in/hard.txt would change this text
  // too. It survives only if extraction puts a new file under that name.
  EXPECT_EQ(dir.read("outside/shared.txt"), "outside shared");
  // Shows that inner.txt was not created through the linked folder out/in/sub.
  EXPECT_TRUE(fs::is_empty(dir.native("outside/dir")));
  EXPECT_EQ(fs::last_write_time(dir.native("outside/dir")), dirTime);
  EXPECT_FALSE(isLink("out/in/file.txt"));
  EXPECT_EQ(dir.read("out/in/file.txt"), "archived file");
  EXPECT_EQ(dir.read("out/in/hard.txt"), "archived hard");
  // Folder entries come after their files: in/sub gives way to a real
  // folder only once the entry below it was refused.
  for (const char* folder : {"out/in/folder", "out/in/sub"}) {
    EXPECT_FALSE(isLink(folder)) << folder;
    EXPECT_TRUE(fs::is_directory(dir.native(folder))) << folder;
  }
  EXPECT_FALSE(dir.exists("out/in/sub/inner.txt"));
}

TEST_F(JoxDestinationTest, DamagedEntryKeepsTheGoodFileAndLeavesNoTemporaryFile) {
  const std::string content(5000, 'n');
  dir.write("in/good.txt", content);
  ASSERT_EQ(jox({"pack", "-m0", "a.jox", "in"}).exitCode, 0);
  std::string bytes = dir.read("a.jox");
  size_t at = bytes.find(content);
  ASSERT_NE(at, std::string::npos);
  // The entry is stored uncompressed, so its content is found as it is in the archive. Changing a
  // byte in its middle leaves the headers readable and spoils only the data, which shows when its
  // checksum is compared.
  bytes[at + 2500] = 'x';
  dir.write("damaged.jox", bytes);
  dir.write("out/in/good.txt", "the good file");
  JoxResult r = jox({"extract", "damaged.jox", "-d", "out", "--overwrite", "all"});
  EXPECT_EQ(r.exitCode, 3) << r.err;
  EXPECT_EQ(dir.read("out/in/good.txt"), "the good file");
  // good.txt must be the one item in the folder, so a leftover temporary file would raise the
  // count to 2.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.native("out/in")), fs::directory_iterator()), 1);
}

TEST_F(JoxDestinationTest, EntryNamingTheArchiveIsRefused) {
  dir.write("in/in.jox", "an entry named like the archive");
  // The archive needs another name while in/in.jox is being read as its input. The rename then
  // puts it in place of that file, so the archive holds an entry with its own name.
  ASSERT_EQ(jox({"pack", "-m0", "in/in.jox.new", "in/in.jox"}).exitCode, 0);
  fs::rename(dir.native("in/in.jox.new"), dir.native("in/in.jox"));
  const std::string archive = dir.read("in/in.jox");
  // The entry's path, in.jox below the destination "in", is the archive.
  JoxResult r = jox({"extract", "in/in.jox", "-d", "in", "--overwrite", "all"});
  EXPECT_NE(r.exitCode, 0);
  // With --overwrite all nothing else would protect the file, so the unchanged bytes show that the
  // entry was refused before the archive was touched.
  EXPECT_EQ(dir.read("in/in.jox"), archive);
}

}  // namespace
