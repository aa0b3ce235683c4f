/*
 * Checks the path functions in their char and char16_t forms. Most tests run a table of inputs and
 * expected results; where the two forms should agree, the same row is widened with wide() and the
 * result comes back through u8() for comparison. The char form holds code page 936 text, in which
 * the second byte of a character can equal a backslash or a bar, so several rows check that such
 * bytes are not taken for separators. For stored names, makeSafePath cuts away what leads out of
 * the destination and isUnsafeName refuses doubtful components that are left.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/encoding.h"
#include "platform/path.h"
#include "platform/strings.h"
#include "platform_fixture.h"

namespace {

// Lone surrogates are replaced, so a wrong result can still be printed in a failure message. The
// buffer limits this to test-sized names.
std::string u8(const std::u16string& s) {
  char out[8192];
  encodeUtf8(s.c_str(), out, sizeof out, LoneSurrogates::Replace);
  return out;
}

struct TwoStrings {
  const char* in;
  const char* out;
};

// The name starts after the last slash or backslash, or after the drive colon if there is none. A
// path that ends in a separator therefore has an empty name, not its last folder.
TEST(PointToName, NamePartAfterSeparatorOrDrive) {
  const TwoStrings cases[] = {
      {"C:abc", "abc"}, {"a/b\\c", "c"}, {"abc", "abc"}, {"", ""}, {"dir\\", ""}, {"\\x", "x"},
      {"C:", ""},       {"C:\\", ""},    {"a:b\\", ""},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(pointToName(c.in), c.out) << c.in;
    std::u16string w = wide(c.in);
    EXPECT_EQ(u8(pointToName(w.c_str())), c.out) << c.in;
  }
}

TEST(PointToName, TrailByteBackslashIsNotASeparator) {
  const char name[] = "dir\\\x81\x5C" "x";  // 0x815C ends in 0x5C
  // The four bytes of "dir\" come first, so the name starts at the lead byte. A search byte by
  // byte would stop after the 0x5C and return name + 6.
  EXPECT_EQ(pointToName(name), name + 4);
  // A two-byte first character followed by ":" is no drive prefix.
  const char dbcs[] = "\x81:x";
  EXPECT_EQ(pointToName(dbcs), dbcs);
}

TEST(LastCharOf, StepsBackOverTwoByteCharacters) {
  const char name[] = "ab\x81\x5C";
  // The last character starts at its lead byte, index 2, although the last byte is at index 3.
  EXPECT_EQ(lastCharOf(name), name + 2);
  const char plain[] = "ab";
  EXPECT_EQ(lastCharOf(plain), plain + 1);
  const char empty[] = "";
  // An empty text gives its own start; one step back would point before the buffer.
  EXPECT_EQ(lastCharOf(empty), empty);
}

TEST(Extension, LastDotOfTheNamePart) {
  EXPECT_STREQ(pointToExtension("a.b\\c.txt"), ".txt");
  // The dot belongs to the folder, so there is no extension and the result is null, not an empty
  // text.
  EXPECT_EQ(pointToExtension("a.b\\c"), nullptr);
  EXPECT_TRUE(hasExtension("dir\\Setup.EXE", "exe"));
  EXPECT_FALSE(hasExtension("dir.exe\\setup", "exe"));
  EXPECT_FALSE(hasExtension("setup.exe.bak", "exe"));
}

// A wide name that is not empty decides alone, even against the ANSI one. A null or empty wide
// name leaves the decision to the ANSI name, and two null names have no wildcards.
TEST(Wildcards, WideNameDecidesWhenPresent) {
  EXPECT_TRUE(hasWildcards("a*b"));
  EXPECT_TRUE(hasWildcards("a?b", nullptr));
  EXPECT_FALSE(hasWildcards(nullptr, nullptr));
  EXPECT_FALSE(hasWildcards("a*b", u"plain"));
  EXPECT_TRUE(hasWildcards("plain", u"a?"));
  EXPECT_TRUE(hasWildcards("a*", u""));
}

TEST(FolderPart, CopyAndCut) {
  char folder[8];
  copyFolderPart("abc\\def\\x", folder, sizeof folder);
  EXPECT_STREQ(folder, "abc\\def");  // cut to size - 1
  // A name without a folder must still write the buffer, or the earlier result would remain in it.
  copyFolderPart("x", folder, sizeof folder);
  EXPECT_STREQ(folder, "");

  // The separator goes with the name unless it belongs to the root: "C:\x" keeps "C:\", because
  // "C:" alone means the current folder of that drive.
  const TwoStrings cases[] = {
      {"a\\b\\c", "a\\b"}, {"C:\\x", "C:\\"}, {"\\x", "\\"}, {"abc", ""}, {"C:abc", "C:"}, {"a/b", "a"},
  };
  for (const auto& c : cases) {
    char name[64];
    copyText(name, c.in);
    cutToFolder(name);
    EXPECT_STREQ(name, c.out) << c.in;
    std::u16string w = wide(c.in);
    char16_t wname[64];
    copyText(wname, w.c_str());
    cutToFolder(wname);
    EXPECT_EQ(u8(wname), c.out) << c.in;
  }
}

// Parent components are not resolved: everything up to and including the last ".." is dropped, so
// "a\..\b" gives "b". Drive prefixes, a server with its share, and leading separators and "."
// components go as well, repeatedly if need be, as "C:C:\x" shows. A single dot further inside
// stays. Results such as "." are left for isUnsafeName to refuse.
TEST(MakeSafePath, TableOfStoredNames) {
  const TwoStrings cases[] = {
      {"..\\..\\x", "x"},
      {"a\\..\\b", "b"},
      {"C:\\dir\\f", "dir\\f"},
      {"\\\\server\\share\\f", "f"},
      {"\\\\server", "server"},
      {".\\.\\f", "f"},
      {"/f", "f"},
      {"..", ""},
      {"...x", "...x"},
      {"a/../../b", "b"},
      {"a\\..\\", ""},
      {"\\..\\x", "x"},
      {"C:..", ""},
      {"C:C:\\x", "x"},
      {"\\\\\\\\", ""},
      {"....\\\\..//.", "."},
      {"dir\\.\\f", "dir\\.\\f"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(makeSafePath(c.in), c.out) << c.in;
    char dest[kPathCapacity];
    makeSafePath(c.in, dest);
    EXPECT_STREQ(dest, c.out) << c.in;
  }
}

// After the drive is removed, the wide form looks for a server prefix again, so "C:\\srv\share\f"
// loses the server and the share too.
TEST(MakeSafePath, WideFormAlsoDropsServerAfterDriveAndNeverLeavesDotDot) {
  struct Case {
    const char16_t* in;
    const char16_t* out;
  } cases[] = {
      {u"..\\..\\x", u"x"},
      {u"C:\\\\srv\\share\\f", u"f"},
      {u"..", u""},  // the ANSI rule applies here too
      {u"C:..", u""},
      {u"\u4E2D\\..\\\u6587", u"\u6587"},
      {u"\\\\srv\\share\\\u6587", u"\u6587"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(std::u16string(makeSafePath(c.in)), std::u16string(c.out)) << u8(c.in);
    char16_t dest[kPathCapacity];
    makeSafePath(c.in, dest);
    EXPECT_EQ(std::u16string(dest), std::u16string(c.out)) << u8(c.in);
  }
  // The ANSI form drops only the separators after the drive; the server
  // and share stay as folders.
  EXPECT_STREQ(makeSafePath("C:\\\\srv\\share\\f"), "srv\\share\\f");
}

TEST(MakeSafePath, InPlaceCopyAndLongNames) {
  char name[kPathCapacity] = "..\\..\\abc";
  // Source and destination are one buffer here: "abc" moves from offset 6 to offset 0, so the copy
  // must read ahead of where it writes.
  makeSafePath(name, name);
  EXPECT_STREQ(name, "abc");

  std::string longName = "..\\" + std::string(5000, 'a');
  char dest[kPathCapacity];
  makeSafePath(longName.c_str(), dest);
  // A name that is too long is cut to the capacity less its terminator, not refused.
  EXPECT_EQ(textLength(dest), kPathCapacity - 1);

  std::u16string longWide = u"..\\" + std::u16string(3000, u'b');
  char16_t wdest[kPathCapacity];
  makeSafePath(longWide.c_str(), wdest);
  EXPECT_EQ(textLength(wdest), kPathCapacity - 1);
}

// Resolves folder components the way a file system does; false when the
// name would climb above the folder it is created in (or is absolute).
bool staysInside(const std::string& name) {
  if (!name.empty() && isSeparator(name[0])) return false;
  if (name.size() >= 2 && name[1] == ':') return false;
  int depth = 0;
  size_t i = 0;
  // The bound includes the end of the name, so a last part that is empty is visited too; it
  // changes nothing.
  while (i <= name.size()) {
    size_t j = i;
    while (j < name.size() && !isSeparator(name[j])) ++j;
    std::string part = name.substr(i, j - i);
    if (part == "..") {
      // The depth is checked at each step, not at the end: "a\..\..\x" goes 1, 0, -1 and fails,
      // although the last part would bring it back to 0.
      if (--depth < 0) return false;
    } else if (!part.empty() && part != ".") {
      ++depth;
    }
    i = j + 1;
  }
  return true;
}

TEST(MakeSafePath, NoGeneratedNameLeavesTheDestination) {
  // Dots and backslashes stand twice to be drawn more often, as they make up the names of
  // interest.
  const char alphabet[] = {'.', '.', '\\', '/', 'a', ':', ' ', '\\'};
  // The fixed seed gives the same 20000 names in each run, so a failure can be repeated.
  uint32_t seed = 7;
  for (int round = 0; round < 20000; ++round) {
    std::string name;
    int n = 1 + int(seed % 12);
    for (int i = 0; i < n; ++i) {
      seed = seed * 1664525 + 1013904223;
      // The character comes from the top byte because the low bits of such a generator repeat
      // after short periods.
      name.push_back(alphabet[(seed >> 24) % sizeof alphabet]);
    }
    std::string safe = makeSafePath(name.c_str());
    EXPECT_TRUE(staysInside(safe)) << "'" << name << "' -> '" << safe << "'";
    // The alphabet is plain ASCII, so widening byte by byte gives the same name.
    std::u16string w(name.begin(), name.end());
    std::u16string safeWide = makeSafePath(w.c_str());
    EXPECT_TRUE(staysInside(std::string(safeWide.begin(), safeWide.end())))
        << "'" << name << "' -> wide '" << u8(safeWide) << "'";
  }
}

// Only components made of nothing but dots and spaces count. Windows strips dots and spaces from
// the end of a component, which is why ".. " is treated like "..". An empty name is not reported
// as unsafe, so callers have to test for it themselves.
TEST(UnsafeName, ComponentsOfDotsAndSpaces) {
  struct Case {
    const char* name;
    bool unsafe;
  };
  const Case cases[] = {
      // Two dots or more name the parent (or become it on Windows), anywhere.
      {"..", true},
      {"a\\..", true},
      {"a\\...\\b", true},
      {".. \\b", true},
      {". .\\b", true},
      // Last of all, one dot or none names the folder the entry is in:
      // alone, the destination.
      {".", true},
      {". ", true},
      {" .", true},
      {" ", true},
      {"a\\.", true},
      {"a/. ", true},
      {"a\\b\\ ", true},
      // Names that only look like them.
      {"...x", false},
      {"x.", false},
      {"x. ", false},
      {"a\\.\\b", false},
      {"a\\. \\b", false},
      {"a..b\\c", false},
      {"a\\", false},
      {"", false},
      // A trail byte 0x5C does not split a component.
      {"\x81\x5C..", false},
  };
  for (const Case& c : cases) {
    const std::string name = c.name;
    EXPECT_EQ(isUnsafeName(name.c_str()), c.unsafe) << "'" << c.name << "'";
    const std::u16string wide(name.begin(), name.end());
    // Widening byte by byte is right for ASCII only, so the row with a two-byte character is left
    // to the ANSI form.
    if (isPlainAscii(c.name)) {
      EXPECT_EQ(isUnsafeName(wide.c_str()), c.unsafe) << "'" << c.name << "' (UTF-16)";
    }
  }
}

TEST(ValidNames, RefusedCharactersAndColons) {
  // A colon is accepted as the second character, where a drive has it, and refused in "ab:c",
  // where it comes third.
  EXPECT_TRUE(isValidName("a:b"));
  EXPECT_FALSE(isValidName("ab:c"));
  EXPECT_FALSE(isValidName(""));
  EXPECT_FALSE(isValidName("a\tb"));
  for (const char* bad : {"a?", "a*", "a<", "a>", "a|", "a\""}) EXPECT_FALSE(isValidName(bad)) << bad;
  // Trail bytes are searched too: 0x817C ends in "|".
  EXPECT_FALSE(isValidName("\x81\x7C"));

  const TwoStrings cases[] = {
      {"a:b?c", "a:b_c"},
      {"ab:c", "ab_c"},
      {"x<y>z|\"w\x01", "x_y_z__w_"},
      {"\x81\x7C" "|", "\x81\x7C_"},  // single-byte characters only
  };
  // Each refused character becomes one underscore, so the length stays the same and the name can
  // be changed in place.
  for (const auto& c : cases) {
    char name[32];
    copyText(name, c.in);
    replaceBadChars(name);
    EXPECT_STREQ(name, c.out) << c.in;
  }
}

TEST(Slashes, BecomeBackslashesButNotTrailBytes) {
  char name[16] = "a/b/c";
  slashesToBackslashes(name);
  EXPECT_STREQ(name, "a\\b\\c");
  char16_t wname[16] = u"a/b";
  slashesToBackslashes(wname);
  EXPECT_EQ(std::u16string(wname), u"a\\b");
}

// A server path has a root only when a share follows. "d:" gains the missing backslash, while
// "\\srv\share" is returned without one. A digit is no drive letter.
TEST(PathRoot, DriveAndServerForms) {
  const TwoStrings cases[] = {
      {"\\\\srv\\share\\dir\\f", "\\\\srv\\share\\"},
      {"\\\\srv\\share", "\\\\srv\\share"},
      {"\\\\srv", ""},
      {"d:\\x", "d:\\"},
      {"d:", "d:\\"},
      {"1:\\x", ""},
      {"\\x", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    char root[kPathCapacity];
    getPathRoot(c.in, root);
    EXPECT_STREQ(root, c.out) << c.in;
  }
  EXPECT_TRUE(isDriveLetterPath("z:"));
  EXPECT_FALSE(isDriveLetterPath("zz"));
  EXPECT_FALSE(isDriveLetterPath(""));
}

TEST(VersionSuffix, NumberAfterTheLastSemicolon) {
  char name[32] = "file.txt;3";
  EXPECT_EQ(takeVersionSuffix(name, nullptr, true), 3);
  EXPECT_STREQ(name, "file.txt");

  char keep[32] = "a;1;22";
  // Only the text after the last semicolon counts, so the result is 22 and not 1. With false as
  // the last argument the name stays whole.
  EXPECT_EQ(takeVersionSuffix(keep, nullptr, false), 22);
  EXPECT_STREQ(keep, "a;1;22");

  char ansiName[32] = "f;x";
  char16_t wideName[32] = u"f;7";
  // The wide name supplies the number, as "x" in the ANSI name is none, yet both names lose their
  // suffix.
  EXPECT_EQ(takeVersionSuffix(ansiName, wideName, true), 7);
  EXPECT_STREQ(ansiName, "f");
  EXPECT_EQ(std::u16string(wideName), u"f");

  char none[32] = "plain";
  EXPECT_EQ(takeVersionSuffix(none, nullptr, true), 0);
  EXPECT_STREQ(none, "plain");
}

TEST(JoinPath, SeparatorOnlyWhenNeededAndBounded) {
  char out[16];
  EXPECT_TRUE(joinPath(out, sizeof out, "a", "b"));
  EXPECT_STREQ(out, "a\\b");
  EXPECT_TRUE(joinPath(out, sizeof out, "a\\", "b"));
  EXPECT_STREQ(out, "a\\b");
  EXPECT_TRUE(joinPath(out, sizeof out, "", "b"));
  EXPECT_STREQ(out, "b");
  // "ab\c" needs five bytes with its terminator. On failure the result is emptied, so no
  // half-built path is left to be used.
  EXPECT_FALSE(joinPath(out, 4, "ab", "c"));
  EXPECT_STREQ(out, "");
  // A trail byte 0x5C at the end is not a separator.
  EXPECT_TRUE(joinPath(out, sizeof out, "\x81\x5C", "b"));
  EXPECT_STREQ(out, "\x81\x5C\\b");

  char name[8] = "abc";
  EXPECT_TRUE(addEndSeparator(name, sizeof name));
  EXPECT_STREQ(name, "abc\\");
  // A second call finds the separator in place and adds no other.
  EXPECT_TRUE(addEndSeparator(name, sizeof name));
  EXPECT_STREQ(name, "abc\\");
  char full[4] = "abc";
  // "abc" and its terminator fill all four bytes, so the separator has no room.
  EXPECT_FALSE(addEndSeparator(full, sizeof full));
  char16_t wname[8] = u"a";
  // The size counts UTF-16 units, not bytes, so sizeof would be wrong here.
  EXPECT_TRUE(addEndSeparator(wname, 8));
  EXPECT_EQ(std::u16string(wname), u"a\\");
}

struct MatchCase {
  const char* mask;
  const char* name;
  bool expected;
};

// Case is ignored. "*." stands for names without an extension, with or without a final dot. "*.*"
// and "abc.*" also match names that have no dot. "?" needs a character, and "**" does not match
// the empty name although "*" does.
TEST(MatchWildcard, Table) {
  const MatchCase cases[] = {
      {"*.txt", "A.TXT", true},       {"*.txt", "a.txt.bak", false}, {"*.", "readme", true},
      {"*.", "readme.", true},        {"*.", "readme.txt", false},   {"*.*", "readme", true},
      {"a?c", "abc", true},           {"a?c", "ac", false},          {"abc.*", "abc", true},
      {"abc.", "abc", true},          {"*", "", true},               {"", "", true},
      {"", "a", false},               {"?", "", false},              {"a*c", "abbbc", true},
      {"a*c", "abbb", false},         {"*b*", "abc", true},          {"*.t?t", "x.tXt", true},
      {"*.txt", "txt", false},        {"*.txt", ".txt", true},       {"*x.txt", "ax.txt", true},
      {"*.tar.gz", "a.tar.gz", true}, {"**", "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(matchWildcard(c.mask, c.name), c.expected) << c.mask << " vs " << c.name;
}

// A mask of many stars that cannot match (the stars' places multiply) gets
// its answer, as one of few stars does; the rules of "*." stay as they are.
TEST(MatchWildcard, ManyStarsAreAnsweredOnceEach) {
  const std::string name(200, 'a');
  const std::string stars(600, '*');
  EXPECT_FALSE(matchWildcard((stars + "b").c_str(), name.c_str()));
  EXPECT_FALSE(matchWildcard((stars + "a?b*").c_str(), name.c_str()));
  std::string alternating;
  // The 100 letters of this mask can be placed in the 200 of the name in C(200, 100) ways. A
  // matcher that tried each placement before giving up on the "b" would not finish.
  for (int i = 0; i < 100; ++i) alternating += "*a";
  EXPECT_FALSE(matchWildcard((alternating + "b").c_str(), name.c_str()));
  EXPECT_TRUE(matchWildcard((alternating + "*").c_str(), name.c_str()));
  EXPECT_TRUE(matchWildcard((stars + "a").c_str(), name.c_str()));
  // The rule for names without an extension applies to "*." as it stands; with a second star in
  // front, "a.b" matches.
  EXPECT_TRUE(matchWildcard("**.", "a.b"));
  EXPECT_FALSE(matchWildcard("*.", "a.b"));
}

// A mask without wildcards selects that exact path or everything below it as a folder, and the
// folder must end at a separator: "dir" does not select "dirx\f". Wildcards in the last part apply
// at any depth below the mask's folder. Names that start with "__jox_" in any case are left out of
// "*" and have to be named.
TEST(MatchPath, SelectionRule) {
  const MatchCase cases[] = {
      {"*", "__JOX_1.tmp", false},
      {"*", "dir\\__jox_x", false},
      {"*", "a\\b\\c.txt", true},
      {"dir", "dir\\sub\\f", true},
      {"dir", "dir", true},
      {"dir", "dirx\\f", false},
      {"DIR", "dir\\f", true},
      {"*.txt", "x\\y.txt", true},
      {"*.txt", "x\\y.doc", false},
      {"sub\\*.txt", "sub\\a.txt", true},
      {"sub\\*.txt", "sub\\deep\\a.txt", true},
      {"sub\\*.txt", "other\\a.txt", false},
      {"sub\\a.txt", "sub\\a.txt", true},
      {"sub\\a.txt", "sub\\x\\a.txt", false},
      {"a.txt", "sub\\a.txt", false},
      {"s*\\a.txt", "sub\\a.txt", true},
      {"s*\\a.txt", "sub\\b.txt", false},
      {"dir\\", "dir\\f", true},
      {"__jox_1.tmp", "__jox_1.tmp", true},  // named exactly: the prefix rule selects it
  };
  for (const auto& c : cases) EXPECT_EQ(matchPath(c.mask, c.name), c.expected) << c.mask << " vs " << c.name;
}

TEST(MatchPath, NamesShorterThanTheMaskAreSafe) {
  // The mask is longer than the name, so a comparison over the mask's length must stop at the
  // name's terminator.
  EXPECT_FALSE(matchPath("abcdefgh", "abc"));
  EXPECT_FALSE(matchPath("__jox_long", "__jo"));
  EXPECT_TRUE(matchPath("*", "a"));
}

}  // namespace
