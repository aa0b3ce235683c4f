/*
 * Runs the platform layer's directory, attribute, link and environment functions against real
 * files in a temporary folder. The tests share a fixture that owns the folder and turns short
 * names into full paths; the functions under test get those paths, while the folder helper and
 * std::filesystem prepare the disk and confirm the outcome independently. Several functions take
 * both an ANSI and a UTF-16 name, and the tests pin down which of the two counts. Where Windows,
 * Wine and other systems differ, branches on kWindows or skipped tests keep the expectations
 * apart.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/dir.h"
#include "platform/encoding.h"
#include "platform/nt_metadata.h"
#include "platform/path.h"
#include "platform/strings.h"
#include "platform/system.h"
#include "platform_fixture.h"
#include "support/temp_dir.h"

namespace {

// GoogleTest builds a new fixture object for each test, so each one gets its own TempDir and no
// test sees files left by another.
class DirTest : public PlatformTest {
 protected:
  // Gives the path form handed to the functions under test; calls into std::filesystem use
  // dir.native() instead.
  std::string p(const std::string& name) { return dir.path(name); }
  // Runs the iterator until next() returns false, cuts each found path down to its last component
  // and returns the names sorted, so expectations don't depend on the order in which the system
  // lists entries.
  std::vector<std::string> list(const std::string& mask, bool* failed = nullptr) {
    FindIterator it;
    it.setMask(mask.c_str());
    FoundEntry e;
    std::vector<std::string> names;
    while (it.next(e)) names.push_back(pointToName(e.name));
    // Read after the loop on purpose: the same entry is passed to the next() call that ended the
    // search, and that call's outcome is what tells an exhausted search from a failed one.
    if (failed) *failed = e.searchFailed;
    // The sort goes by byte value, so upper case comes first: "B.TXT" (0x42) stands before "a.txt"
    // (0x61) in the expected lists.
    std::sort(names.begin(), names.end());
    return names;
  }
  TempDir dir;
};

TEST_F(DirTest, ListingSkipsDotEntriesAndMatchesMasks) {
  dir.write("a.txt", "1");
  dir.write("B.TXT", "22");
  dir.write("c.doc", "333");
  dir.write("noext", "");
  dir.makeDirs("sub");
  EXPECT_EQ(list(p("*")), (std::vector<std::string>{"B.TXT", "a.txt", "c.doc", "noext", "sub"}));
  // "*.*" must also match names without a dot, here "noext" and "sub".
  EXPECT_EQ(list(p("*.*")), (std::vector<std::string>{"B.TXT", "a.txt", "c.doc", "noext", "sub"}));
  // Masks ignore case, so "*.txt" finds "B.TXT" as well.
  EXPECT_EQ(list(p("*.txt")), (std::vector<std::string>{"B.TXT", "a.txt"}));
  EXPECT_EQ(list(p("?.doc")), (std::vector<std::string>{"c.doc"}));
  EXPECT_EQ(list(p("a.txt")), (std::vector<std::string>{"a.txt"}));
}

TEST_F(DirTest, EntryFields) {
  dir.write("f.bin", std::string(1234, 'x'));
  dir.makeDirs("d");
  FindIterator it;
  it.setMask(p("*").c_str());
  FoundEntry e;
  // Counts the entries, because a search that found nothing would skip the loop and with it every
  // check inside.
  int seen = 0;
  while (it.next(e)) {
    ++seen;
    std::string part = pointToName(e.name);
    EXPECT_EQ(std::string(e.name), p(part));  // the mask's folder part and the found name
    EXPECT_EQ(e.wideName[0], 0);              // plain ASCII: the ANSI name says everything
    if (part == "d") {
      EXPECT_TRUE(e.isDirectory);
      EXPECT_TRUE(e.attributes & AttrDirectory);
    } else {
      EXPECT_FALSE(e.isDirectory);
      EXPECT_EQ(e.size, 1234u);
      EXPECT_EQ(e.dosTime, e.modified.toDos());
      EXPECT_TRUE(e.modified.isSet());
      // Rebuilds a time stamp from the raw file time and compares at DOS resolution, which shows
      // that the entry's three time fields describe the same moment.
      TimeStamp fromRaw;
      fromRaw.fromFileTime(e.rawModified);
      EXPECT_EQ(fromRaw.toDos(), e.dosTime);
    }
  }
  EXPECT_EQ(seen, 2);
}

TEST_F(DirTest, NothingFoundIsNoFailure) {
  // Starts as true so that the check below proves the flag was really written as false.
  bool failed = true;
  EXPECT_TRUE(list(p("*.none"), &failed).empty());
  EXPECT_FALSE(failed);
  failed = true;
  // A missing folder in the mask counts as nothing found, the same as a mask without matches.
  EXPECT_TRUE(list(p("missing\\*"), &failed).empty());
  EXPECT_FALSE(failed);
  // An iterator that was never given a mask must end at once, without reporting a failure.
  FindIterator empty;
  FoundEntry e;
  EXPECT_FALSE(empty.next(e));
  EXPECT_FALSE(e.searchFailed);
}

TEST_F(DirTest, ChineseNamesKeepTheirWideForm) {
  dir.write("中文.txt", "z");
  FindIterator it;
  it.setMask(p("*.txt").c_str());
  FoundEntry e;
  ASSERT_TRUE(it.next(e));
  EXPECT_EQ(std::string(pointToName(e.name)), ansi("中文.txt"));
  EXPECT_EQ(std::u16string(pointToName(e.wideName)), u"中文.txt");
  EXPECT_FALSE(it.next(e));
}

TEST_F(DirTest, ShortNamesExistOnlyOnWindows) {
  dir.write("a very long file name.text", "x");
  FoundEntry e;
  ASSERT_TRUE(statFile(p("a very long file name.text").c_str(), e));
  if (kWindows) {
    EXPECT_NE(e.shortName[0], 0);  // Wine hashes the alias, Windows numbers it: either way 8.3
    // Twelve characters are the longest 8.3 name: eight, the dot and three.
    EXPECT_LE(textLength(e.shortName), 12);
  } else {
    EXPECT_EQ(e.shortName[0], 0);
  }
}

TEST_F(DirTest, StatFile) {
  dir.write("s.txt", "abc");
  FoundEntry e;
  ASSERT_TRUE(statFile(p("s.txt").c_str(), e));
  EXPECT_EQ(e.size, 3u);
  EXPECT_FALSE(e.isDirectory);
  EXPECT_FALSE(statFile(p("s.tx?").c_str(), e));  // wildcards: refused at once
  EXPECT_FALSE(e.searchFailed);
  EXPECT_FALSE(statFile(p("missing").c_str(), e));
  EXPECT_FALSE(e.searchFailed);
  std::u16string w = wide(p("s.txt").c_str());
  // When a wide name is given it alone is used: the ANSI name here matches no file, yet the call
  // succeeds.
  ASSERT_TRUE(statFile("ignored-ansi", e, w.c_str()));
  EXPECT_EQ(e.size, 3u);
}

TEST_F(DirTest, MakeDirResults) {
  EXPECT_EQ(makeDir(p("m").c_str(), nullptr, 0), MakeDirDone);
  // The second call meets the folder made by the first. The general failure result is refined by
  // the system error, which has to be read before another call can replace it.
  EXPECT_EQ(makeDir(p("m").c_str(), nullptr, 0), MakeDirFailed);
  EXPECT_EQ(lastSystemError(), uint32_t(ErrorAlreadyExists));
  EXPECT_EQ(makeDir(p("no\\parent").c_str(), nullptr, 0), MakeDirNoParent);
  EXPECT_EQ(makeDir(p("ro").c_str(), nullptr, AttrReadOnly), MakeDirDone);
  // Wine keeps no read-only flag on folders.
  if (!kWindows) {
    EXPECT_TRUE(getAttributes(p("ro").c_str()) & AttrReadOnly);
  }
  std::u16string w = wide(p("文件夹").c_str());
  EXPECT_EQ(makeDir("unused", w.c_str(), 0), MakeDirDone);
  // With a wide name present the ANSI name may be null.
  EXPECT_TRUE(isDirectoryAttr(getAttributes(nullptr, w.c_str())));
  EXPECT_TRUE(dir.exists("文件夹"));
}

TEST_F(DirTest, WideNamesOnlyOnAnNtSystem) {
  std::u16string w = wide(p("wide-form").c_str());
  // With ntMajor at 0 the wide name is ignored, so both calls below act on "ansi-form" although
  // they also receive "wide-form".
  ui.ntMajor = 0;
  EXPECT_EQ(makeDir(p("ansi-form").c_str(), w.c_str(), 0), MakeDirDone);
  EXPECT_TRUE(dir.exists("ansi-form"));
  EXPECT_FALSE(dir.exists("wide-form"));
  EXPECT_TRUE(isDirectoryAttr(getAttributes(p("ansi-form").c_str(), w.c_str())));
  ui.ntMajor = 6;
  // The same arguments now mean "wide-form", which does not exist yet. That is why the lookup
  // fails and why the makeDir call after it succeeds instead of finding "ansi-form" already there.
  EXPECT_EQ(getAttributes(p("ansi-form").c_str(), w.c_str()), kInvalidAttributes);
  EXPECT_EQ(makeDir(p("ansi-form").c_str(), w.c_str(), 0), MakeDirDone);
  EXPECT_TRUE(dir.exists("wide-form"));
}

TEST_F(DirTest, CreatePathMakesEveryFolder) {
  // The result is true only if each single folder creation succeeded, so false does not mean that
  // the path is absent; the next check finds it complete.
  EXPECT_FALSE(createPath(p("a\\b\\c").c_str(), nullptr, false));  // the existing prefixes fail
  EXPECT_TRUE(dir.exists("a/b/c"));

  TempDir other;
  // Declared after the TempDir, so it is destroyed first, while that folder still exists.
  ScopedCurrentDir cwd(other.native());
  EXPECT_TRUE(createPath("x\\y\\z", nullptr, false));  // relative: every call succeeds
  EXPECT_TRUE(other.exists("x/y/z"));
  // True as the last argument leaves out the final component, as for a path that ends in a file
  // name: "k" and "k\l" are made, "m" is not.
  EXPECT_TRUE(createPath("k\\l\\m", nullptr, true));
  EXPECT_TRUE(other.exists("k/l"));
  EXPECT_FALSE(other.exists("k/l/m"));
  EXPECT_TRUE(createPath("t\\u\\", nullptr, false));  // no extra call for the trailing separator
  EXPECT_TRUE(other.exists("t/u"));
  // An empty ANSI path is fine as long as the wide path supplies the folders; with neither, the
  // last call of this test returns false.
  EXPECT_TRUE(createPath("", u"\u4E2D\\\u6587", false));
  EXPECT_TRUE(other.exists("中/文"));
  EXPECT_FALSE(createPath("", nullptr, false));
}

TEST_F(DirTest, CreatePathWithAnsiRunningOutUsesTheWideForm) {
  TempDir other;
  ScopedCurrentDir cwd(other.native());
  // The ANSI path is shorter than the wide one: later prefixes are made
  // from the wide path.
  EXPECT_TRUE(createPath("p", u"p\\q\\r", false));
  EXPECT_TRUE(other.exists("p/q/r"));
}

TEST_F(DirTest, FolderTimesLeaveAReadOnlyFolderReadOnly) {
  ASSERT_EQ(makeDir(p("t").c_str(), nullptr, 0), MakeDirDone);
  TimeStamp modified;
  modified.fromDos(0x399F0000u);
  // The flag is set before the times, since the point is that setFolderTimes works on a read-only
  // folder and puts the flag back.
  setAttributesByName(p("t").c_str(), nullptr, AttrReadOnly | AttrDirectory);
  // Wine keeps no read-only flag on folders: there the state must simply not change.
  uint32_t before = getAttributes(p("t").c_str()) & AttrReadOnly;
  if (!kWindows) {
    ASSERT_TRUE(before);
  }
  setFolderTimes(p("t").c_str(), &modified, nullptr, nullptr);
  FoundEntry e;
  ASSERT_TRUE(statFile(p("t").c_str(), e));
  EXPECT_TRUE(e.isDirectory);
  EXPECT_EQ(e.attributes & AttrReadOnly, before);
  EXPECT_EQ(e.rawModified, modified.toFileTime());
  // A pointer to an unset stamp has to act like a null pointer: that time stays as it is.
  TimeStamp unset;
  setFolderTimes(p("t").c_str(), &unset, &unset, &unset);  // nothing changes
  ASSERT_TRUE(statFile(p("t").c_str(), e));
  EXPECT_EQ(e.rawModified, modified.toFileTime());
  // Takes the read-only flag off again, so that the folder is not left protected when the
  // fixture's TempDir goes.
  setAttributesByName(p("t").c_str(), nullptr, AttrDirectory);
}

TEST_F(DirTest, AttributesExistenceDeleteAndRename) {
  dir.write("f", "1");
  EXPECT_TRUE(fileExists(p("f").c_str()));
  EXPECT_FALSE(fileExists(p("g").c_str()));
  EXPECT_EQ(getAttributes(p("g").c_str()), kInvalidAttributes);
  // The failure value of getAttributes must not pass for a folder, so callers can feed its result
  // straight into isDirectoryAttr.
  EXPECT_FALSE(isDirectoryAttr(kInvalidAttributes));
  EXPECT_TRUE(setAttributesByName(p("f").c_str(), nullptr, AttrReadOnly));
  EXPECT_TRUE(getAttributes(p("f").c_str()) & AttrReadOnly);
  EXPECT_TRUE(clearAttributes(p("f").c_str(), nullptr));
  EXPECT_FALSE(getAttributes(p("f").c_str()) & AttrReadOnly);

  dir.write("other", "2");
  EXPECT_FALSE(moveFile(p("f").c_str(), p("other").c_str()));  // the target exists
  // The refused move must leave the target's content alone.
  EXPECT_EQ(dir.read("other"), "2");
  EXPECT_TRUE(moveFile(p("f").c_str(), p("moved").c_str()));
  EXPECT_EQ(dir.read("moved"), "1");
  EXPECT_TRUE(deleteByName(p("moved").c_str()));
  EXPECT_FALSE(deleteByName(p("moved").c_str()));
  dir.makeDirs("folder");
  EXPECT_FALSE(deleteByName(p("folder").c_str()));  // folders are not deleted as files
  EXPECT_TRUE(removeDir(p("folder").c_str()));
  EXPECT_FALSE(dir.exists("folder"));
}

TEST_F(DirTest, AMissingNameTellsAMissingFileFromAMissingFolder) {
  dir.makeDirs("there");
  // Both names fail to open, but only the first has an existing parent folder. The error code is
  // read directly after each call, for fileExists and getAttributes alike, as a later call may
  // overwrite it.
  struct Case {
    const char* name;
    uint32_t error;
  };
  const Case cases[] = {
      {"there/missing.txt", ErrorFileNotFound},
      {"absent/missing.txt", ErrorPathNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(fileExists(p(c.name).c_str()));
    EXPECT_EQ(lastSystemError(), c.error);
    EXPECT_EQ(getAttributes(p(c.name).c_str()), kInvalidAttributes);
    EXPECT_EQ(lastSystemError(), c.error);
    // A later code replaces it, whatever the folder.
    EXPECT_FALSE(fileExists(p(c.name).c_str()));
    setLastSystemError(ErrorAccessDenied);
    EXPECT_EQ(lastSystemError(), uint32_t(ErrorAccessDenied));
  }
}

TEST_F(DirTest, FullPathName) {
  ScopedCurrentDir cwd(dir.native());
  char out[kFoundNameCapacity];
  fullPathName("rel\\x.txt", out);
  EXPECT_EQ(std::string(out), p("rel\\x.txt"));
  // Dot components are resolved in the text alone: "a" and "b" were never created, and
  // "a\..\b\.\c" still becomes "b\c" under the current folder.
  fullPathName("a\\..\\b\\.\\c", out);
  EXPECT_EQ(std::string(out), p("b\\c"));
  char same[kFoundNameCapacity] = "y";
  // Source and destination may be the same buffer, so the input must be consumed before the result
  // overwrites it.
  fullPathName(same, same);
  EXPECT_EQ(std::string(same), p("y"));
  char current[kFoundNameCapacity];
  ASSERT_TRUE(getCurrentDir(current, kFoundNameCapacity));
  EXPECT_EQ(std::string(current), dir.path());
}

TEST_F(DirTest, TempDirAndEnvironment) {
  char temp[kFoundNameCapacity];
  ASSERT_TRUE(getTempDir(temp, kFoundNameCapacity));
  EXPECT_TRUE(isSeparator(*lastCharOf(temp)));
  EXPECT_TRUE(isDirectoryAttr(getAttributes(temp)));
  ASSERT_TRUE(setEnvVar("QUILLO_TEST_VAR", "v1"));
  char value[16];
  ASSERT_TRUE(getEnvVar("QUILLO_TEST_VAR", value, sizeof value));
  EXPECT_STREQ(value, "v1");
  // "v1" needs three bytes with its terminator, so a capacity of 2 has to fail rather than cut the
  // value.
  EXPECT_FALSE(getEnvVar("QUILLO_TEST_VAR", value, 2));  // does not fit
  // A null value removes the variable, which the failing read after it confirms.
  ASSERT_TRUE(setEnvVar("QUILLO_TEST_VAR", nullptr));
  EXPECT_FALSE(getEnvVar("QUILLO_TEST_VAR", value, sizeof value));
}

TEST_F(DirTest, StreamsAndSecurityOnlyWhereTheSystemKeepsThem) {
  if (kWindows) {
    EXPECT_TRUE(securityDescriptorsSupported());
    // Wine's volumes report no named streams; a real NTFS volume does.
    (void)namedStreamsSupported(p("x").c_str(), nullptr);
  } else {
    EXPECT_FALSE(securityDescriptorsSupported());
    EXPECT_FALSE(namedStreamsSupported(p("x").c_str(), nullptr));
    EXPECT_FALSE(enablePrivilege("SeSecurityPrivilege"));
    const uint8_t descriptor[20] = {1};
    // "x" was never created, yet the expected error is "not supported" and not a missing file: the
    // refusal does not depend on the name.
    EXPECT_FALSE(setFileSecurity(p("x").c_str(), nullptr, OwnerSecurityInfo, descriptor, 20));
    EXPECT_EQ(lastSystemError(), uint32_t(ErrorNotSupported));
  }
}

// Links made by the test; false where the system (or Wine) makes none.
bool makeLink(const TempDir& dir, const std::string& name, const std::string& target, bool folder) {
  // The error_code overloads report failure here instead of throwing, so a system without links
  // leads to a false result and not to a failed test.
  std::error_code ec;
  if (folder)
    std::filesystem::create_directory_symlink(target, dir.native(name), ec);
  else
    std::filesystem::create_symlink(target, dir.native(name), ec);
  // Looks at the disk as well as the error code. symlink_status does not follow the link, so a
  // link whose target is missing still counts as made.
  return !ec && std::filesystem::is_symlink(std::filesystem::symlink_status(dir.native(name)));
}

TEST_F(DirTest, AttributesAndFolderTimesNeverReachThroughALink) {
  dir.write("target/file.txt", "t");
  if (!makeLink(dir, "to-file", "target/file.txt", false) || !makeLink(dir, "to-folder", "target", true))
    GTEST_SKIP() << "no symbolic links here";
  // Permissions and time are recorded from the targets themselves before the links are touched,
  // and compared again at the end.
  const auto filePerms = std::filesystem::status(dir.native("target/file.txt")).permissions();
  const auto folderTime = std::filesystem::last_write_time(dir.native("target"));
  setAttributesByName(p("to-file").c_str(), nullptr, AttrReadOnly);
  setAttributesByName(p("to-folder").c_str(), nullptr, AttrReadOnly);
  TimeStamp old;
  old.fromDos(0x00210000);
  setFolderTimes(p("to-folder").c_str(), &old, &old, &old);
  EXPECT_EQ(std::filesystem::status(dir.native("target/file.txt")).permissions(), filePerms);
  EXPECT_FALSE(getAttributes(p("target").c_str()) & AttrReadOnly);
  EXPECT_EQ(std::filesystem::last_write_time(dir.native("target")), folderTime);
}

TEST_F(DirTest, LinkOnPathLooksAtTheFoldersPastThePrefixOnly) {
  dir.write("real/inner/f.txt", "f");
  if (!makeLink(dir, "real/linked", "inner", true) || !makeLink(dir, "outer", "real", true))
    GTEST_SKIP() << "no symbolic links here";
  // Ends in a separator, so a prefix of this length stops exactly where the first component to be
  // examined begins.
  const std::string base = dir.path() + "\\";
  struct Case {
    std::string name;
    std::string prefix;  // the part of the name not looked at
    bool link;
  };
  const Case cases[] = {
      {"real\\inner\\f.txt", base, false},
      {"real\\linked\\f.txt", base, true},
      {"real\\linked", base, false},          // the last component is not a folder on the way
      {"outer\\inner\\f.txt", base, true},
      {"outer\\inner\\f.txt", base + "outer\\", false},  // a link in the prefix is the caller's choice
      {"real\\missing\\deeper\\f.txt", base, false},
      {"real//linked/f.txt", base, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Either branch yields base plus the case's name. For the prefix base + "outer\", six
    // characters longer than base, substr(6) leaves "inner\f.txt", so "outer\" is not doubled.
    std::string name = c.prefix.size() > base.size() ? c.prefix + c.name.substr(c.prefix.size() - base.size())
                                                      : base + c.name;
    EXPECT_EQ(linkOnPath(name.c_str(), nullptr, int(c.prefix.size()), 0), c.link);
    // Copying byte by byte into UTF-16 units is right only for ASCII paths.
    std::u16string wide(name.begin(), name.end());
    // The two names have separate prefix lengths. Passing 0 for the ANSI one shows that the wide
    // length is used: in the "outer\" prefix case a length of 0 would report the link.
    EXPECT_EQ(linkOnPath(name.c_str(), wide.c_str(), 0, int(c.prefix.size())), c.link) << "the UTF-16 form";
  }
}

TEST_F(DirTest, SameFileByDeviceAndNumber) {
  dir.write("a.txt", "a");
  // Has the same content as a.txt, so a comparison by content would wrongly call them the same
  // file.
  dir.write("b.txt", "a");
  std::error_code ec;
  std::filesystem::create_hard_link(dir.native("a.txt"), dir.native("hard.txt"), ec);
  EXPECT_TRUE(sameFile(p("a.txt").c_str(), nullptr, p("a.txt").c_str(), nullptr));
  EXPECT_FALSE(sameFile(p("a.txt").c_str(), nullptr, p("b.txt").c_str(), nullptr));
  EXPECT_FALSE(sameFile(p("a.txt").c_str(), nullptr, p("missing.txt").c_str(), nullptr));
  // Not every file system makes hard links; without one this check is left out.
  if (!ec) {
    EXPECT_TRUE(sameFile(p("hard.txt").c_str(), nullptr, p("a.txt").c_str(), nullptr));
  }
  std::u16string wide = u"\u4e2d.txt";
  dir.write("\xe4\xb8\xad.txt", "w");
  std::string ansiPath = p("x.txt");
  // Drops the five characters of "x.txt" and keeps the folder with its separator, to which the
  // wide file name is then added.
  std::u16string widePath(ansiPath.begin(), ansiPath.end() - 5);
  widePath += wide;
  EXPECT_TRUE(sameFile(nullptr, widePath.c_str(), nullptr, widePath.c_str()));
}

// The whole tree goes, read-only entries and names the code page cannot hold
// included; a link inside is removed itself and what it leads to stays.
TEST_F(DirTest, RemoveTreeTakesEverythingButWhatLinksLeadTo) {
  dir.write("tree/a.txt", "a");
  dir.write("tree/sub/deeper/b.txt", "b");
  dir.write("tree/\xe4\xb8\xad/c.txt", "c");
  dir.write("outside/keep.txt", "k");
  ASSERT_TRUE(setAttributesByName(p("tree/sub/deeper/b.txt").c_str(), nullptr, AttrReadOnly));
  ASSERT_TRUE(setAttributesByName(p("tree/sub").c_str(), nullptr, AttrReadOnly));
  // Link targets are relative to the folder holding the link, hence one "../" here and two below.
  // The results are ignored because the rest of the test holds without links too.
  makeLink(dir, "tree/to-outside", "../outside", true);
  makeLink(dir, "tree/sub/to-file", "../../outside/keep.txt", false);
  EXPECT_TRUE(removeTree(p("tree").c_str()));
  EXPECT_FALSE(dir.exists("tree"));
  // Both links led here, one through the folder and one to the file, so intact content shows that
  // neither was followed.
  EXPECT_EQ(dir.read("outside/keep.txt"), "k");

  // A single file, and a name that does not exist.
  EXPECT_TRUE(removeTree(p("outside/keep.txt").c_str()));
  EXPECT_FALSE(dir.exists("outside/keep.txt"));
  EXPECT_FALSE(removeTree(p("missing").c_str()));
}

TEST(SystemClock, TickCountAdvancesWithSleep) {
  // The tick may advance in steps of about 16 ms (Windows) and lag behind
  // under load (Wine), so the sleep is long against both.
  uint32_t start = tickCount();
  sleepMilliseconds(100);
  // Unsigned subtraction stays right when the counter wraps: from 0xFFFFFFF0 to 0x54 gives 0x64,
  // which is 100 ms.
  uint32_t elapsed = tickCount() - start;
  // The lower bound lies well under the 100 ms slept to allow for coarse ticks; the upper one only
  // catches a counter in the wrong unit or a wild value.
  EXPECT_GE(elapsed, 60u);
  EXPECT_LT(elapsed, 5000u);
  EXPECT_EQ(systemNtMajorVersion(), 6);
}

}  // namespace
