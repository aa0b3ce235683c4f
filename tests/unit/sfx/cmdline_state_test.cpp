// The command line's switches reach the module's state; what no switch
// names keeps the value the state had.
#include <gtest/gtest.h>

#include "platform/strings.h"
#include "sfx/cmdline.h"
#include "sfx_test_util.h"

namespace {

using CmdlineStateTest = SfxStateTest;

TEST_F(CmdlineStateTest, SwitchesOverrideAndTheRestStays) {
  // These values differ from what the switches give, so an overwritten field can be told from a
  // kept one.
  state().silentMode = 2;
  copyText(state().destOverride, "C:\\Kept");
  copyText(state().setupParams, "/kept");
  parseCommandLine("setup.exe -pSecret -s1 -el", state());
  EXPECT_EQ(state().silentMode, 1);
  EXPECT_TRUE(state().cmdlineSilent);
  EXPECT_TRUE(state().elevatedChild);
  EXPECT_STREQ(state().cmdPassword, "Secret");
  EXPECT_STREQ(state().destOverride, "C:\\Kept");
  EXPECT_STREQ(state().setupParams, "/kept");
  // Parses into the same state again: the password from the first line must survive a line without
  // -p.
  parseCommandLine("setup.exe -dD:\\New -sp/new", state());
  EXPECT_STREQ(state().destOverride, "D:\\New");
  EXPECT_STREQ(state().setupParams, "/new");
  EXPECT_STREQ(state().cmdPassword, "Secret");
}

TEST_F(CmdlineStateTest, OverwriteSwitchesGiveTheStandingAnswer) {
  parseCommandLine("setup.exe -o-", state());
  EXPECT_EQ(state().cmdlineOverwrite, kOverwriteSkip);
  EXPECT_TRUE(state().skipExisting);
  EXPECT_FALSE(state().overwriteAll);
  // The later answer replaces the earlier one, and the two flags must never both be set.
  parseCommandLine("setup.exe -o+", state());
  EXPECT_TRUE(state().overwriteAll);
  EXPECT_FALSE(state().skipExisting);
  // A line without -o keeps the answer.
  parseCommandLine("setup.exe -s", state());
  EXPECT_TRUE(state().overwriteAll);
}

TEST_F(CmdlineStateTest, UnattendedIsSilentModeOne) {
  // Starting from 2 shows that -u sets mode 1 itself and does not just keep a mode already there.
  state().silentMode = 2;
  // The quotes enclose the whole switch, so the blank stays part of the path.
  parseCommandLine("setup.exe -u \"-log=C:\\a b.log\"", state());
  EXPECT_TRUE(state().unattended);
  EXPECT_EQ(state().silentMode, 1);
  EXPECT_TRUE(state().cmdlineSilent);
  EXPECT_STREQ(state().logPath, "C:\\a b.log");
}

}  // namespace
