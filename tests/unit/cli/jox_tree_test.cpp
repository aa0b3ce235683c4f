// jox pack on trees as they are found on Linux: symbolic links (inside and
// out of the tree, dangling, in a loop), a pipe, files and folders that
// cannot be read, --strict, and incompressible data.
#ifndef _WIN32
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <algorithm>
#include <random>
#include <set>

#include "jox_runner.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

class JoxTreeTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(joxBinary().empty()) << "the jox program is not built"; }

  JoxResult jox(const std::vector<std::string>& args) { return runJox(dir.native().string(), args); }

  // Every file and folder below relative, "/" separated, folders with a
  // trailing "/".
  std::set<std::string> listing(const std::string& relative) {
    std::set<std::string> names;
    const fs::path root = dir.native(relative);
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
      names.insert(fs::relative(it->path(), root).generic_string() + (it->is_directory() ? "/" : ""));
    return names;
  }

  // tree/ with a link of every kind; outside.txt beside it.
  void makeTree() {
    dir.write("tree/a.txt", "alpha\n");
    dir.write("tree/sub/b.txt", "beta\n");
    dir.write("outside.txt", "from elsewhere\n");
    const fs::path t = dir.native("tree");
    fs::create_symlink("a.txt", t / "file-link");
    fs::create_symlink("sub", t / "folder-link");
    fs::create_symlink("..", t / "sub/loop");
    fs::create_symlink("../outside.txt", t / "out-link");
    fs::create_symlink("missing.txt", t / "dangling");
    ASSERT_EQ(mkfifo((t / "pipe").c_str(), 0644), 0);
  }

  TempDir dir;
};

// Each link rule, the pipe and the warnings, with the three link modes: the
// pack never blocks or loops, skips with one line naming each thing left
// out, and ends with exit code 1.
TEST_F(JoxTreeTest, LinksPipesAndLoops) {
  makeTree();
  struct Case {
    std::vector<std::string> options;
    std::set<std::string> packed;
    std::vector<std::string> warned;  // names in the warning lines
  };
  const std::set<std::string> plain = {"tree/", "tree/a.txt", "tree/sub/", "tree/sub/b.txt"};
  std::set<std::string> inside = plain;
  inside.insert({"tree/file-link", "tree/folder-link/", "tree/folder-link/b.txt"});
  std::set<std::string> everything = inside;
  everything.insert("tree/out-link");
  const Case cases[] = {
      {{}, inside, {"dangling", "pipe", "out-link", "sub/loop", "folder-link/loop"}},
      {{"--follow-links"}, everything, {"dangling", "pipe", "sub/loop", "folder-link/loop"}},
      {{"--no-links"}, plain, {"pipe"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options.empty() ? "default" : c.options[0]);
    const std::string archive = "t" + std::to_string(n) + ".jox";
    const std::string out = "out" + std::to_string(n++);
    std::vector<std::string> args = {"pack", archive, "tree"};
    args.insert(args.begin() + 1, c.options.begin(), c.options.end());
    JoxResult pack = jox(args);
    EXPECT_EQ(pack.exitCode, 1) << pack.err;
    for (const std::string& name : c.warned) EXPECT_NE(pack.err.find(name), std::string::npos) << name << "\n" << pack.err;
    // One line per warning, and the summary.
    EXPECT_EQ(std::count(pack.err.begin(), pack.err.end(), '\n'), long(c.warned.size()) + 1) << pack.err;
    JoxResult x = jox({"extract", archive, "-d", out});
    ASSERT_EQ(x.exitCode, 0) << x.err;
    EXPECT_EQ(listing(out), c.packed);
    EXPECT_EQ(dir.read(out + "/tree/file-link"), c.packed.count("tree/file-link") ? "alpha\n" : "");
    EXPECT_EQ(dir.read(out + "/tree/out-link"), c.packed.count("tree/out-link") ? "from elsewhere\n" : "");
    EXPECT_EQ(dir.read(out + "/tree/folder-link/b.txt"), c.packed.count("tree/folder-link/b.txt") ? "beta\n" : "");
  }

  // With --strict the first thing skipped ends the pack: exit 2, no archive.
  JoxResult strict = jox({"pack", "--strict", "s.jox", "tree"});
  EXPECT_EQ(strict.exitCode, 2) << strict.err;
  EXPECT_NE(strict.err.find("dangling"), std::string::npos) << strict.err;
  EXPECT_FALSE(dir.exists("s.jox"));
  EXPECT_EQ(jox({"pack", "--follow-links", "--no-links", "x.jox", "tree"}).exitCode, 2);
}

// A file and a folder that cannot be read are reported with the system's
// reason and left out; the rest is packed. Root reads everything, so jox
// runs as nobody then.
TEST_F(JoxTreeTest, UnreadableFileAndFolderAreSkipped) {
  dir.write("tree/ok.txt", "fine\n");
  dir.write("tree/secret.txt", "hidden\n");
  dir.write("tree/closed/inner.txt", "inner\n");
  fs::permissions(dir.native("tree/secret.txt"), fs::perms::none);
  fs::permissions(dir.native("tree/closed"), fs::perms::none);
  const std::vector<std::string> pack = {"pack", "-m", "1", "u.jox", "tree"};
  JoxResult r;
  if (geteuid() == 0) {
    const passwd* nobody = getpwnam("nobody");
    if (!nobody) GTEST_SKIP() << "no user nobody to drop root's rights to";
    fs::permissions(dir.native(), fs::perms::all);
    fs::permissions(dir.native("tree"), fs::perms::all);
    r = runJoxAs(nobody->pw_uid, nobody->pw_gid, dir.native().string(), pack);
  } else {
    r = jox(pack);
  }
  fs::permissions(dir.native("tree/closed"), fs::perms::owner_all);
  fs::permissions(dir.native("tree/secret.txt"), fs::perms::owner_all);
  ASSERT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(r.err.find("tree/secret.txt: Permission denied"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("tree/closed: Permission denied"), std::string::npos) << r.err;
  JoxResult x = jox({"extract", "u.jox", "-d", "out"});
  ASSERT_EQ(x.exitCode, 0) << x.err;
  EXPECT_EQ(listing("out"), (std::set<std::string>{"tree/", "tree/ok.txt"}));
}

// Random bytes are stored as they are (no growth beyond the header) and a
// solid stream goes on past them: every entry reads back.
TEST_F(JoxTreeTest, IncompressibleDataIsStored) {
  std::mt19937 random(5);
  std::string noise(200000, '\0');
  for (char& c : noise) c = char(random());
  std::string text;
  for (int i = 0; i < 4000; ++i) text += "line " + std::to_string(i % 97) + " of some text\n";
  dir.write("in/1.txt", text);
  dir.write("in/2.bin", noise);
  dir.write("in/3.bin", noise.substr(0, 10));
  dir.write("in/4.txt", text);
  for (const char* solid : {"", "--solid"}) {
    SCOPED_TRACE(solid);
    std::vector<std::string> args = {"pack", "-m", "5", "n.jox", "in/"};
    if (*solid) args.insert(args.begin() + 1, solid);
    ASSERT_EQ(jox(args).exitCode, 0);
    const uint64_t size = fs::file_size(dir.native("n.jox"));
    EXPECT_LT(size, noise.size() + 10 + 2 * text.size() / 4) << "the noise grew";
    JoxResult list = jox({"list", "--json", "n.jox", "2.bin"});
    EXPECT_NE(list.out.find("\"size\":200000,\"packedSize\":200000"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("\"method\":0"), std::string::npos) << list.out;
    JoxResult x = jox({"extract", "n.jox", "-d", std::string("x") + solid});
    ASSERT_EQ(x.exitCode, 0) << x.err;
    EXPECT_EQ(dir.read(std::string("x") + solid + "/2.bin"), noise);
    EXPECT_EQ(dir.read(std::string("x") + solid + "/4.txt"), text);
    fs::remove(dir.native("n.jox"));
  }
}

}  // namespace
#endif  // _WIN32
