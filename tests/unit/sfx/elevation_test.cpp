// The hand-over to an elevated copy: its parameters, read back by the
// module's own command-line parser, and the password file.
#include <gtest/gtest.h>

#include <string>

#include "platform/strings.h"
#include "sfx/cmdline.h"
#include "sfx/elevation.h"
#include "sfx_test_util.h"
#include "support/temp_dir.h"

namespace {

using ElevationTest = SfxStateTest;

// Checks the exact text first, then feeds it to the parser behind a quoted program name. Writer
// and parser have to agree on quoting, and a change to one alone fails here.
TEST_F(ElevationTest, ParametersReadBackUnchanged) {
  char params[kElevationParamsCapacity];
  buildElevationParameters("C:\\Program Files\\My App\\", "@JoxSFXpw0000ABCD.tmp",
                           "/S /D=C:\\x y", kOverwriteSkip, "C:\\My Logs\\setup.log", params);
  // The folder's last backslash stands directly before the closing quote and is not doubled. The
  // parser must therefore take a backslash before a quote as an ordinary character, which the
  // destOverride check below confirms.
  EXPECT_STREQ(params,
               "-el -s2 \"-dC:\\Program Files\\My App\\\" \"-p@JoxSFXpw0000ABCD.tmp\" "
               "\"-sp/S /D=C:\\x y\" -o- \"-log=C:\\My Logs\\setup.log\"");
  std::string line = std::string("\"C:\\setup.exe\" ") + params;
  parseCommandLine(line.c_str(), state());
  EXPECT_TRUE(state().elevatedChild);
  EXPECT_EQ(state().silentMode, 2);
  EXPECT_TRUE(state().cmdlineSilent);
  EXPECT_STREQ(state().destOverride, "C:\\Program Files\\My App\\");
  EXPECT_STREQ(state().cmdPassword, "@JoxSFXpw0000ABCD.tmp");
  EXPECT_STREQ(state().setupParams, "/S /D=C:\\x y");
  EXPECT_EQ(state().cmdlineOverwrite, kOverwriteSkip);
  EXPECT_TRUE(state().skipExisting);
  EXPECT_STREQ(state().logPath, "C:\\My Logs\\setup.log");
  EXPECT_FALSE(state().unattended);
}

TEST_F(ElevationTest, EmptyPasswordAndParameters) {
  char params[kElevationParamsCapacity];
  buildElevationParameters("D:\\Dest", "", "", kOverwriteAsked, "", params);
  // Empty password and parameters are still written as bare switches, whereas an empty log path
  // and kOverwriteAsked add nothing.
  EXPECT_STREQ(params, "-el -s2 \"-dD:\\Dest\" \"-p\" \"-sp\"");
  buildElevationParameters("D:\\Dest", "", "", kOverwriteReplace, "", params);
  EXPECT_STREQ(params, "-el -s2 \"-dD:\\Dest\" \"-p\" \"-sp\" -o+");
}

// The accepted form is '@', the fixed prefix, eight hex digits in either case and ".tmp", with
// nothing before or after. The refused words each break one part: no '@', seven digits, a G among
// the digits, a longer ending, a folder in front.
TEST(HandoverWord, Form) {
  EXPECT_TRUE(isPasswordHandoverWord("@JoxSFXpw0123abCD.tmp"));
  EXPECT_FALSE(isPasswordHandoverWord("JoxSFXpw0123abCD.tmp"));
  EXPECT_FALSE(isPasswordHandoverWord("@JoxSFXpw0123abC.tmp"));
  EXPECT_FALSE(isPasswordHandoverWord("@JoxSFXpw0123abCG.tmp"));
  EXPECT_FALSE(isPasswordHandoverWord("@JoxSFXpw0123abCD.tmpx"));
  EXPECT_FALSE(isPasswordHandoverWord("@..\\JoxSFXpw0123abCD.tmp"));
  EXPECT_FALSE(isPasswordHandoverWord("@secret"));
  EXPECT_FALSE(isPasswordHandoverWord(""));
}

// TEMP and TMP point into a scratch folder while a test runs.
class HandoverTest : public SfxStateTest {
 protected:
  void SetUp() override {
    SfxStateTest::SetUp();
    // The old values have to be saved before the two calls below replace them.
    GetEnvironmentVariableA("TMP", savedTmp_, sizeof savedTmp_);
    GetEnvironmentVariableA("TEMP", savedTemp_, sizeof savedTemp_);
    SetEnvironmentVariableA("TMP", dir_.path().c_str());
    SetEnvironmentVariableA("TEMP", dir_.path().c_str());
  }
  void TearDown() override {
    // Drops a file the test left pending before the environment and the state are put back.
    discardPasswordHandover();
    SetEnvironmentVariableA("TMP", savedTmp_);
    SetEnvironmentVariableA("TEMP", savedTemp_);
    SfxStateTest::TearDown();
  }
  TempDir dir_;
  char savedTmp_[1024] = {};
  char savedTemp_[1024] = {};
};

TEST_F(HandoverTest, ElevatedCopyReadsAndDeletesThePasswordFile) {
  char word[kSfxPasswordSize];
  ASSERT_TRUE(writePasswordHandover("p@ss \"word\" with blanks", word));
  ASSERT_TRUE(isPasswordHandoverWord(word));
  // The word is '@' followed by the file name, so word + 1 names the file in the scratch folder.
  // Quotes and blanks reach it unchanged, since the password does not pass through the command
  // line.
  EXPECT_EQ(dir_.read(word + 1), "p@ss \"word\" with blanks");

  copyText(state().cmdPassword, word);
  // Without this flag the word would be kept as a literal password, as the next test shows.
  state().elevatedChild = true;
  takeHandedOverPassword(state());
  EXPECT_STREQ(state().cmdPassword, "p@ss \"word\" with blanks");
  EXPECT_FALSE(dir_.exists(word + 1));
}

TEST_F(HandoverTest, OnlyTheElevatedCopyTakesTheFileForm) {
  char word[kSfxPasswordSize];
  ASSERT_TRUE(writePasswordHandover("secret", word));
  // A first copy given such a word by the user keeps it as the password.
  copyText(state().cmdPassword, word);
  // elevatedChild is not set here, so neither the password nor the file may change; the file stays
  // until discardPasswordHandover deletes it.
  takeHandedOverPassword(state());
  EXPECT_STREQ(state().cmdPassword, word);
  EXPECT_TRUE(dir_.exists(word + 1));
  discardPasswordHandover();
  EXPECT_FALSE(dir_.exists(word + 1));
}

TEST_F(HandoverTest, UnreadableFileLeavesNoPassword) {
  state().elevatedChild = true;
  // The word has the right form but no such file exists. The password must end up empty, not
  // remain the word itself.
  copyText(state().cmdPassword, "@JoxSFXpw00000001.tmp");
  takeHandedOverPassword(state());
  EXPECT_STREQ(state().cmdPassword, "");

  // A folder in the file's place is not read (nor removed).
  dir_.makeDirs("JoxSFXpw00000002.tmp");
  copyText(state().cmdPassword, "@JoxSFXpw00000002.tmp");
  takeHandedOverPassword(state());
  EXPECT_STREQ(state().cmdPassword, "");
  EXPECT_TRUE(dir_.exists("JoxSFXpw00000002.tmp"));

  // A literal password of any other form stays as it is.
  copyText(state().cmdPassword, "@plain");
  takeHandedOverPassword(state());
  EXPECT_STREQ(state().cmdPassword, "@plain");
}

TEST_F(HandoverTest, OversizedFileIsRefused) {
  // 200 bytes are more than a password may have; the result is an empty password, not the first
  // part of the file.
  dir_.write("JoxSFXpw00000003.tmp", std::string(200, 'x'));
  state().elevatedChild = true;
  copyText(state().cmdPassword, "@JoxSFXpw00000003.tmp");
  takeHandedOverPassword(state());
  EXPECT_STREQ(state().cmdPassword, "");
}

}  // namespace
