/*
 * Runs whole command lines through parseCommandLine and compares the switches it fills in with
 * tables of expected values. The parser skips the first word as the program and reads the others
 * as switches, with "-" and "/" and both letter cases meaning the same. Each table row gets a
 * fresh CommandLineSwitches, so an expected zero or empty text also checks the defaults. The last
 * tests cover null and blank lines, values longer than their buffers, and readCommandWord, which
 * takes one word off the line and returns where it stopped.
 */
#include "sfx/cmdline.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct SwitchCase {
  const char* line;
  int silentMode;
  bool cmdlineSilent;
  const char* dest;
  const char* password;
  const char* params;
  bool elevated;
};

TEST(Cmdline, SwitchTable) {
  // After -s only the next character counts: "-s1x" is mode 1 and "-S2abc" mode 2, while "-s3" and
  // "-sx" set nothing. -sp is a switch of its own and carries parameters. -el has to be the whole
  // word. When a switch comes twice the later one wins, so a bare "-d" empties a folder given
  // before it.
  const SwitchCase cases[] = {
      {"setup.exe", 0, false, "", "", "", false},
      {"setup.exe -s", 1, true, "", "", "", false},
      {"setup.exe /S1", 1, true, "", "", "", false},
      {"setup.exe -s1x", 1, true, "", "", "", false},
      {"setup.exe -s2", 2, true, "", "", "", false},
      {"setup.exe -S2abc", 2, true, "", "", "", false},
      {"setup.exe -s3", 0, false, "", "", "", false},
      {"setup.exe -sx", 0, false, "", "", "", false},
      {"setup.exe -dC:\\Apps", 0, false, "C:\\Apps", "", "", false},
      {"setup.exe /DC:\\Apps", 0, false, "C:\\Apps", "", "", false},
      {"setup.exe \"-dC:\\Program Files\\App\"", 0, false, "C:\\Program Files\\App", "", "", false},
      {"setup.exe -dC:\\\"My Apps\"\\x", 0, false, "C:\\My Apps\\x", "", "", false},
      {"setup.exe -dC:\\A -dD:\\B", 0, false, "D:\\B", "", "", false},
      {"setup.exe -dC:\\A -d", 0, false, "", "", "", false},
      {"setup.exe -pSecret", 0, false, "", "Secret", "", false},
      {"setup.exe -PCaseKept", 0, false, "", "CaseKept", "", false},
      {"setup.exe \"-pwith blank\"", 0, false, "", "with blank", "", false},
      {"setup.exe -sp/quiet", 0, false, "", "", "/quiet", false},
      {"setup.exe \"-SP/a /b\"", 0, false, "", "", "/a /b", false},
      {"setup.exe -el", 0, false, "", "", "", true},
      {"setup.exe /EL", 0, false, "", "", "", true},
      {"setup.exe -elx", 0, false, "", "", "", false},
      {"setup.exe -e", 0, false, "", "", "", false},
      {"setup.exe s1 d:\\x --", 0, false, "", "", "", false},
      // The first word is the program even when it looks like a switch.
      {"-s2 -dX", 0, false, "X", "", "", false},
      {"\"C:\\with blank\\setup.exe\" -s2", 2, true, "", "", "", false},
      {"setup.exe\t-s2\t\t-pP", 2, true, "", "P", "", false},
      {"setup.exe -s2 -s", 1, true, "", "", "", false},
      {"setup.exe -el -s2 \"-dC:\\Dest\" \"-p\" \"-sp\"", 2, true, "C:\\Dest", "", "", true},
  };
  for (const SwitchCase& c : cases) {
    SCOPED_TRACE(c.line);
    // Made anew for each row; otherwise a switch set by one line would still show in the next.
    CommandLineSwitches s;
    parseCommandLine(c.line, s);
    EXPECT_EQ(s.silentMode, c.silentMode);
    EXPECT_EQ(s.cmdlineSilent, c.cmdlineSilent);
    EXPECT_STREQ(s.destOverride, c.dest);
    EXPECT_STREQ(s.cmdPassword, c.password);
    EXPECT_STREQ(s.setupParams, c.params);
    EXPECT_EQ(s.elevatedChild, c.elevated);
  }
}

struct UnattendedCase {
  const char* line;
  bool unattended;
  int silentMode;
  int overwrite;
  const char* log;
};

TEST(Cmdline, UnattendedOverwriteAndLogTable) {
  // -u has to stand alone, and -o takes exactly one "+" or "-" with nothing after it. -log needs
  // its "=" at once; with nothing behind that, it clears an earlier path. As the mixed rows show,
  // -u gives mode 1 even when a later -s2 asks for 2.
  const UnattendedCase cases[] = {
      {"setup.exe", false, 0, kOverwriteAsked, ""},
      {"setup.exe -u", true, 1, kOverwriteAsked, ""},
      {"setup.exe /U", true, 1, kOverwriteAsked, ""},
      {"setup.exe -ux", false, 0, kOverwriteAsked, ""},
      // -u is silent wherever it stands among the -s forms.
      {"setup.exe -u -s2", true, 1, kOverwriteAsked, ""},
      {"setup.exe -s2 -u", true, 1, kOverwriteAsked, ""},
      {"setup.exe -o+", false, 0, kOverwriteReplace, ""},
      {"setup.exe /O-", false, 0, kOverwriteSkip, ""},
      {"setup.exe -o+ -o-", false, 0, kOverwriteSkip, ""},
      {"setup.exe -o", false, 0, kOverwriteAsked, ""},
      {"setup.exe -o+x", false, 0, kOverwriteAsked, ""},
      {"setup.exe -o1", false, 0, kOverwriteAsked, ""},
      {"setup.exe -log=C:\\setup.log", false, 0, kOverwriteAsked, "C:\\setup.log"},
      {"setup.exe /LOG=Rel\\a.txt", false, 0, kOverwriteAsked, "Rel\\a.txt"},
      {"setup.exe \"-log=C:\\My Logs\\a b.txt\"", false, 0, kOverwriteAsked, "C:\\My Logs\\a b.txt"},
      {"setup.exe -log=a.txt -log=", false, 0, kOverwriteAsked, ""},
      {"setup.exe -log", false, 0, kOverwriteAsked, ""},
      {"setup.exe -logx=a.txt", false, 0, kOverwriteAsked, ""},
      {"setup.exe -u -o- -log=u.log -dC:\\D", true, 1, kOverwriteSkip, "u.log"},
      // Words that are no switch never set one.
      {"setup.exe u o+ log=x", false, 0, kOverwriteAsked, ""},
  };
  for (const UnattendedCase& c : cases) {
    SCOPED_TRACE(c.line);
    CommandLineSwitches s;
    parseCommandLine(c.line, s);
    EXPECT_EQ(s.unattended, c.unattended);
    EXPECT_EQ(s.silentMode, c.silentMode);
    // Needs no column of its own: in these rows a silent mode can only come from the command line,
    // so the flag follows from the mode.
    EXPECT_EQ(s.cmdlineSilent, c.silentMode != 0);
    EXPECT_EQ(s.cmdlineOverwrite, c.overwrite);
    EXPECT_STREQ(s.logPath, c.log);
  }
}

TEST(Cmdline, NullAndBlankLinesSetNothing) {
  // The same object goes through all three calls, so it has to be untouched after the last of
  // them.
  CommandLineSwitches s;
  parseCommandLine(nullptr, s);
  parseCommandLine("", s);
  parseCommandLine("   \t ", s);
  EXPECT_EQ(s.silentMode, 0);
  EXPECT_STREQ(s.destOverride, "");
}

TEST(Cmdline, LongValuesAreCut) {
  // Two different limits are at work. The password word has 302 bytes and is read whole, then cut
  // to 127 for its field. The folder word has 2,002 bytes and is already cut while it is read.
  std::string password(300, 'p');
  std::string folder(2000, 'f');
  std::string line = "setup.exe -p" + password + " -d" + folder + " -s2";
  CommandLineSwitches s;
  parseCommandLine(line.c_str(), s);
  EXPECT_EQ(std::string(s.cmdPassword), std::string(127, 'p'));
  // The word keeps at most 1,023 bytes: "-d" and 1,021 folder bytes.
  EXPECT_EQ(std::string(s.destOverride), std::string(1021, 'f'));
  // The rest of an over-long word is dropped, not read as a new word.
  EXPECT_EQ(s.silentMode, 2);
}

TEST(Cmdline, WordReaderDropsQuotesAndStopsAtBlanks) {
  char word[kCmdWordCapacity];
  // Quotes switch blank handling on and off within one word and are dropped: a, then "b c", then d
  // give "ab cd". The returned position is the blank itself, so the caller has to skip blanks
  // before it reads the next word.
  const char* rest = readCommandWord("a\"b c\"d e", word);
  EXPECT_STREQ(word, "ab cd");
  EXPECT_STREQ(rest, " e");
  // With no closing quote, blanks no longer end the word, and it runs to the end of the line.
  rest = readCommandWord("\"unclosed quote to the end", word);
  EXPECT_STREQ(word, "unclosed quote to the end");
  EXPECT_STREQ(rest, "");
}

}  // namespace
