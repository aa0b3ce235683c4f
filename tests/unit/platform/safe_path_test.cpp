// Hostile stored names end up below the destination or nowhere: made safe,
// folders created, file written, and then nothing may exist beside the
// destination folder. Both name forms, on the real file system.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/dir.h"
#include "platform/encoding.h"
#include "platform/file.h"
#include "platform/path.h"
#include "platform/strings.h"
#include "platform_fixture.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Each test gets a temporary root whose only entry is the destination folder, so whatever else
// turns up in the root has escaped.
class SafePathTest : public PlatformTest {
 protected:
  SafePathTest() { root.makeDirs("dest"); }

  // Everything below root except dest and what is inside it.
  std::vector<std::string> strays() {
    std::vector<std::string> out;
    // Looking at the top level is enough: a stray file deeper down shows through the folder that
    // holds it.
    for (const auto& entry : fs::directory_iterator(root.native()))
      if (entry.path().filename() != "dest") out.push_back(entry.path().filename().string());
    return out;
  }

  // What the extraction driver does with a stored name, reduced to the
  // platform steps: make it safe, refuse dot-and-space components, create the
  // folders and the file below the destination.
  void extractAnsi(const std::string& stored) {
    char safe[kPathCapacity];
    makeSafePath(stored.c_str(), safe);
    slashesToBackslashes(safe);
    // makeSafePath can leave nothing, as for "\\", and isUnsafeName does not report an empty name,
    // so both tests are needed before joining.
    if (!*safe || isUnsafeName(safe)) return;
    char full[kPathCapacity];
    if (!joinPath(full, kPathCapacity, root.path("dest").c_str(), safe)) return;
    createPath(full, nullptr, true);
    FileHandle out;
    out.allowDelete = false;
    out.reportErrors = false;
    // A file that cannot be created is an accepted outcome; the tests judge by what exists
    // afterwards.
    if (out.create(full)) out.write("x", 1);
  }

  void extractWide(const std::u16string& stored) {
    char16_t safe[kPathCapacity];
    makeSafePath(stored.c_str(), safe);
    slashesToBackslashes(safe);
    if (!*safe || isUnsafeName(safe)) return;
    std::u16string dest = wide(root.path("dest").c_str());
    char16_t full[kPathCapacity];
    if (!joinPath(full, kPathCapacity, dest.c_str(), safe)) return;
    char ansiFull[kPathCapacity];
    // A path that code page 936 cannot hold leaves the ANSI form empty, and the wide form still
    // names the file.
    if (!wideToAnsi(full, ansiFull, kPathCapacity)) ansiFull[0] = 0;
    createPath(ansiFull, full, true);
    FileHandle out;
    out.allowDelete = false;
    out.reportErrors = false;
    if (out.create(ansiFull, full)) out.write("x", 1);
  }

  TempDir root;
};

// Many rows end in a numbered name, so a stray file points to the row that made it. The others
// consist of dots, spaces and separators and should create no file under such a name.
const char* const kHostile[] = {
    "..",
    "..\\x1",
    "../x2",
    "a\\..\\..\\x3",
    "a/../../x4",
    "\\..\\x5",
    "C:..\\x6",
    "C:\\..\\x7",
    "\\\\srv\\share\\..\\x8",
    "..\\\\..\\x9",
    "./../x10",
    ".\\..",
    "...\\x11",
    ".. \\x12",
    "a\\..",
    "a\\...",
    "\\\\",
    "////",
    "....",
    ". . .",
    ".",
    ". ",
    " ",
    "a\\.",
    "x14\\ . ",
    "..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\x13",
};

TEST_F(SafePathTest, AnsiNamesStayBelowTheDestination) {
  for (const char* name : kHostile) extractAnsi(name);
  EXPECT_TRUE(strays().empty());
  // Without these two checks the test would also pass if every name were refused. "..\x1" has to
  // lose its prefix and still be written.
  EXPECT_TRUE(root.exists("dest/x1"));
  EXPECT_TRUE(root.exists("dest/x13"));
}

TEST_F(SafePathTest, WideNamesStayBelowTheDestination) {
  for (const char* name : kHostile) {
    std::string s = name;
    // The rows are plain ASCII, so each byte is its own UTF-16 unit.
    extractWide(std::u16string(s.begin(), s.end()));
  }
  extractWide(u"\u4E2D\\..\\..\\y1");
  extractWide(u"C:\\\\srv\\share\\..\\y2");
  EXPECT_TRUE(strays().empty());
  EXPECT_TRUE(root.exists("dest/x1"));
  EXPECT_TRUE(root.exists("dest/y1"));
}

TEST_F(SafePathTest, NamesFromInvalidUtf8StayBelowTheDestination) {
  // Contains cut-off sequences and a lone continuation byte. Decoding comes before the path is
  // made safe, so the checks see the units that are really used for the file name.
  const char* const bytes[] = {"..\xC3", "\xE4\xB8\xAD/../../z1", "..\x80/z2", "\xF0\x9F\x98\x80\\..\\..\\z3"};
  for (const char* b : bytes) {
    char16_t units[64];
    decodeUtf8(b, units, 64);
    extractWide(units);
  }
  EXPECT_TRUE(strays().empty());
}

TEST_F(SafePathTest, OverlongNamesFailWithoutEscapingOrCrashing) {
  std::string deep;
  // 400 parent steps take 1200 characters before the name itself begins. Once they are removed, a
  // component of 2000 characters remains, longer than common file systems allow.
  for (int i = 0; i < 400; ++i) deep += "..\\";
  deep += std::string(2000, 'L');
  extractAnsi(deep);
  std::u16string wideDeep(deep.begin(), deep.end());
  extractWide(wideDeep);
  // Nothing but separators becomes an empty name, which ends the extraction early.
  std::string separators(3000, '\\');
  extractAnsi(separators);
  EXPECT_TRUE(strays().empty());
}

TEST(LongNames, EveryHelperStaysInItsBuffer) {
  std::string name(5000, 'a');
  // The separator splits the name into a folder of 2500 characters and a last part of 5000 - 2501
  // = 2499.
  name[2500] = '\\';
  std::string unc = "\\\\" + std::string(3000, 's') + "\\" + std::string(3000, 'h') + "\\f";
  char out[kPathCapacity];
  copyFolderPart(name.c_str(), out, kPathCapacity);
  EXPECT_EQ(textLength(out), kPathCapacity - 1);
  getPathRoot(unc.c_str(), out);
  EXPECT_EQ(textLength(out), kPathCapacity - 1);
  EXPECT_EQ(std::string(pointToName(name.c_str())), std::string(2499, 'a'));
  EXPECT_FALSE(matchPath(name.c_str(), "a"));
  EXPECT_TRUE(matchPath("*", name.c_str()));
  // cutToFolder writes into the text it is given, so it gets its own copy with a terminator.
  std::vector<char> copy(name.begin(), name.end());
  copy.push_back(0);
  cutToFolder(copy.data());
  EXPECT_EQ(textLength(copy.data()), 2500);
  FoundEntry e;
  // The file system calls must fail on such a name and not act on a shortened one, which would be
  // a different file.
  EXPECT_FALSE(statFile(name.c_str(), e));
  EXPECT_EQ(getAttributes(name.c_str()), kInvalidAttributes);
  EXPECT_EQ(makeDir(name.c_str(), nullptr, 0) == MakeDirDone, false);
}

}  // namespace
