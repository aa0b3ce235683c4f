// The command line's switches reach the module's state; what no switch
// names keeps the value the state had.
#include <gtest/gtest.h>

#include "platform/strings.h"
#include "sfx/cmdline.h"
#include "sfx_test_util.h"

namespace {

using CmdlineStateTest = SfxStateTest;

TEST_F(CmdlineStateTest, SwitchesOverrideAndTheRestStays) {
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
  parseCommandLine("setup.exe -dD:\\New -sp/new", state());
  EXPECT_STREQ(state().destOverride, "D:\\New");
  EXPECT_STREQ(state().setupParams, "/new");
  EXPECT_STREQ(state().cmdPassword, "Secret");
}

}  // namespace
