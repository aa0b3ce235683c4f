// Delete and Shortcut: matching entries in the destination, target and link
// names, the shell's folders.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/dir.h"
#include "sfx/file_actions.h"
#include "sfx/setup_launch.h"
#include "sfx/sfx_state.h"
#include "sfx/win.h"
#include "support/temp_dir.h"

namespace {

// Runs the Delete and Shortcut actions against real files in a temporary folder and checks what is
// left or created. The masks are relative, so a delete test first fills the folder, then makes it
// the current one through a scoped guard, and only then calls deleteMatching. The shortcut tests
// go from choosing the shell folder, through splitting a target field into path and arguments, to
// makeShortcut writing a real link under the Programs folder, which the test has to remove again.
TEST(Delete, MatchingFilesGoReadOnlyIncluded) {
  TempDir dir;
  dir.write("a.tmp", "1");
  dir.write("b.TMP", "2");
  dir.write("c.txt", "3");
  dir.write("sub\\d.tmp", "4");
  // Windows normally refuses to delete a read-only file, so the attribute has to be cleared first.
  SetFileAttributesA(dir.path("a.tmp").c_str(), FILE_ATTRIBUTE_READONLY);
  // Declared after dir and so destroyed before it: Windows does not remove a folder that is still
  // a process's current directory.
  ScopedCurrentDir in(dir.native());
  deleteMatching("*.tmp");
  EXPECT_FALSE(dir.exists("a.tmp"));
  // Lower-case mask, upper-case name: matching ignores case.
  EXPECT_FALSE(dir.exists("b.TMP"));
  EXPECT_TRUE(dir.exists("c.txt"));
  // One folder level only.
  EXPECT_TRUE(dir.exists("sub\\d.tmp"));
}

TEST(Delete, MaskInASubfolder) {
  TempDir dir;
  dir.write("logs\\one.log", "1");
  dir.write("logs\\two.log", "2");
  dir.write("logs\\keep.txt", "3");
  dir.write("top.log", "4");
  ScopedCurrentDir in(dir.native());
  deleteMatching("logs\\*.log");
  EXPECT_FALSE(dir.exists("logs\\one.log"));
  EXPECT_FALSE(dir.exists("logs\\two.log"));
  EXPECT_TRUE(dir.exists("logs\\keep.txt"));
  // Matches *.log too, but lies outside logs.
  EXPECT_TRUE(dir.exists("top.log"));
}

TEST(Delete, FolderGoesWithEverythingInIt) {
  TempDir dir;
  dir.write("old\\deep\\er\\file.bin", "x");
  SetFileAttributesA(dir.path("old\\deep\\er\\file.bin").c_str(), FILE_ATTRIBUTE_READONLY);
  // Shares the prefix "old": a name without wildcards must match as a whole.
  dir.write("older\\x", "y");
  ScopedCurrentDir in(dir.native());
  deleteMatching("old");
  EXPECT_FALSE(dir.exists("old"));
  EXPECT_TRUE(dir.exists("older\\x"));
}

TEST(Delete, NoMatchAndMissingFolderDoNothing) {
  TempDir dir;
  dir.write("a.txt", "1");
  ScopedCurrentDir in(dir.native());
  deleteMatching("*.none");
  deleteMatching("nowhere\\*");
  EXPECT_TRUE(dir.exists("a.txt"));
}

TEST(Delete, FileInUseStays) {
  TempDir dir;
  dir.write("busy.dat", "1");
  // Share mode 0 refuses any other open, delete access included, until the handle is closed.
  HANDLE busy = CreateFileA(dir.path("busy.dat").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                            0, nullptr);
  ASSERT_NE(busy, INVALID_HANDLE_VALUE);
  {
    ScopedCurrentDir in(dir.native());
    deleteMatching("busy.dat");
  }
  CloseHandle(busy);
  // Neither deleted nor moved while the handle shares nothing; no crash and
  // no stray names either way.
  EXPECT_TRUE(dir.exists("busy.dat") || dir.exists("busy.dat.0.tmp"));
}

TEST(Delete, RootFolders) {
  struct Case {
    const char* folder;
    bool root;
  };
  const Case cases[] = {
      {"C:\\", true},           {"C:", true},
      {"C:\\x", false},         {"C:\\Program Files", false},
      {"\\\\srv\\share", true}, {"\\\\srv\\share\\", true},
      {"\\\\srv\\share\\x", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isRootFolder(c.folder), c.root) << c.folder;
}

// Only the first letter counts, in either case; an empty or unknown field falls back to the
// desktop.
TEST(ShortcutFields, FolderKindByFirstLetter) {
  EXPECT_EQ(shortcutFolderKind("P"), CSIDL_PROGRAMS);
  EXPECT_EQ(shortcutFolderKind("programs"), CSIDL_PROGRAMS);
  EXPECT_EQ(shortcutFolderKind("s"), CSIDL_STARTMENU);
  EXPECT_EQ(shortcutFolderKind("T"), CSIDL_STARTUP);
  EXPECT_EQ(shortcutFolderKind("D"), CSIDL_DESKTOPDIRECTORY);
  EXPECT_EQ(shortcutFolderKind(""), CSIDL_DESKTOPDIRECTORY);
  EXPECT_EQ(shortcutFolderKind("X"), CSIDL_DESKTOPDIRECTORY);
}

class ShortcutTargetTest : public ::testing::Test {
 protected:
  // Both files must exist, because the split depends on the disk: "app.exe /quiet" is cut after
  // the existing file, while "missing.exe -x" stays whole.
  void SetUp() override {
    dir_.write("app.exe", "MZ");
    dir_.write("My App.exe", "MZ");
  }
  // target made a full path as makeShortcut does, and the arguments.
  std::pair<std::string, std::string> split(const char* field) {
    ScopedCurrentDir in(dir_.native());
    char target[kSfxPathSize];
    char arguments[kSfxPathSize];
    splitShortcutTarget(field, target, arguments);
    // Needs the guard still alive: the relative name is completed from the current directory.
    fullPathName(target, target);
    return {target, arguments};
  }
  TempDir dir_;
};

TEST_F(ShortcutTargetTest, Table) {
  struct Case {
    const char* field;
    std::string target;
    std::string arguments;
  };
  const Case cases[] = {
      {"app.exe", "app.exe", ""},
      {"app.exe /quiet", "app.exe", "/quiet"},
      {"app.exe/quiet", "app.exe", "/quiet"},
      {"app.exe   -a -b", "app.exe", "-a -b"},
      {"\"My App.exe\" -x \"y\"", "My App.exe", " -x \"y\""},
      {"My App.exe", "My App.exe", ""},
      {"missing.exe -x", "missing.exe -x", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    auto [target, arguments] = split(c.field);
    EXPECT_EQ(target, dir_.path(c.target));
    EXPECT_EQ(arguments, c.arguments);
  }
}

// Calls the splitter directly to see the raw target. An unclosed quote takes the rest, blanks
// included.
TEST_F(ShortcutTargetTest, LoneQuote) {
  char target[kSfxPathSize];
  char arguments[kSfxPathSize];
  splitShortcutTarget("\"", target, arguments);
  EXPECT_STREQ(target, "");
  EXPECT_STREQ(arguments, "");
  splitShortcutTarget("\"unclosed x", target, arguments);
  EXPECT_STREQ(target, "unclosed x");
  EXPECT_STREQ(arguments, "");
}

TEST(ShortcutCommand, LinkInASubfolderOfThePrograms) {
  TempDir dir;
  dir.write("app.exe", "MZ");
  char programs[kSfxPathSize];
  specialFolderPath(CSIDL_PROGRAMS, programs);
  // An empty path would make folder relative, and remove_all would then work in the current
  // directory.
  ASSERT_NE(programs[0], 0);
  std::string sub = "Quillo Unit Test Tools";
  std::filesystem::path folder = std::filesystem::path(programs) / sub;
  std::error_code ec;
  // A link left by an earlier run would satisfy the check below.
  std::filesystem::remove_all(folder, ec);
  {
    ScopedCurrentDir in(dir.native());
    // Field 0 picks the shell folder, 1 holds target and arguments, 2 the subfolder, 4 the link
    // name without ".lnk".
    const char* fields[6] = {"P", "app.exe /quiet", sub.c_str(), "An app", "App", ""};
    makeShortcut(fields);
  }
  EXPECT_TRUE(std::filesystem::exists(folder / "App.lnk"));
  std::filesystem::remove_all(folder, ec);
}

}  // namespace
