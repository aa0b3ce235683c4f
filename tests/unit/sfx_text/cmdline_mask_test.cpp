// The command line handed to Setup programs: the password's value is gone,
// everything else is as it was given.
#include <gtest/gtest.h>

#include <string>

#include "sfx/cmdline.h"

namespace {

std::string masked(const std::string& line) {
  std::string out(line.size() + 1, '\x7f');
  maskPassword(line.c_str(), out.data());
  return out.c_str();
}

TEST(MaskPassword, Table) {
  struct Case {
    const char* line;
    const char* shown;
  };
  const Case cases[] = {
      {"setup.exe -pSECRET -s2", "setup.exe -p -s2"},
      {"setup.exe /PSecret", "setup.exe /P"},
      {"setup.exe \"-pwith blank\" -s", "setup.exe -p -s"},
      {"setup.exe -\"p\"split", "setup.exe -p"},
      {"setup.exe -pa\"b c\"d e", "setup.exe -p e"},
      {"setup.exe\t-dC:\\x\t\t-pA  -s  ", "setup.exe\t-dC:\\x\t\t-p  -s  "},
      {"setup.exe -pOne -PTwo", "setup.exe -p -P"},
      {"setup.exe \"-p@JoxSFXpw0000ABCD.tmp\" -el", "setup.exe -p -el"},
      {"setup.exe -p", "setup.exe -p"},
      // Not a password: the program word, other switches, words that do not
      // start a switch, and a quote that runs to the end.
      {"-pProgram -pX", "-pProgram -p"},
      {"setup.exe -sp/quiet \"-dC:\\My Apps\" x-pNot", "setup.exe -sp/quiet \"-dC:\\My Apps\" x-pNot"},
      {"setup.exe \"unclosed -pSecret", "setup.exe \"unclosed -pSecret"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::string shown = masked(c.line);
    EXPECT_EQ(shown, c.shown);
    // The masked line says the same to the parser, but for the password.
    CommandLineSwitches given, seen;
    parseCommandLine(c.line, given);
    parseCommandLine(shown.c_str(), seen);
    EXPECT_STREQ(seen.cmdPassword, "");
    EXPECT_EQ(seen.silentMode, given.silentMode);
    EXPECT_EQ(seen.elevatedChild, given.elevatedChild);
    EXPECT_STREQ(seen.destOverride, given.destOverride);
    EXPECT_STREQ(seen.setupParams, given.setupParams);
  }
}

TEST(MaskPassword, OverLongPasswordWordGoesWhole) {
  std::string secret(3000, 's');
  EXPECT_EQ(masked("setup.exe -p" + secret + " -s"), "setup.exe -p -s");
}

}  // namespace
