// Program command splitting, shell links and the temp-folder removal.
#include <gtest/gtest.h>

#include <string>

#include "platform/strings.h"
#include "sfx/setup_launch.h"
#include "sfx_test_util.h"
#include "support/temp_dir.h"

namespace {

TEST(ProgramCommand, OverlongCommandIsNotRun) {
  // Would run "x" when it were not refused by its length; nothing is waited
  // for either, so the call returns at once.
  std::string command = "x " + std::string(kProgramCommandLimit, 'a');
  runProgram(command.data(), true);
  EXPECT_EQ(command.size(), size_t(kProgramCommandLimit + 2));
  EXPECT_EQ(command[1], ' ');
}

TEST(TempFolderName, Prefix) {
  EXPECT_TRUE(isTempFolderName("C:\\Temp\\JoxSFX0"));
  EXPECT_TRUE(isTempFolderName("C:\\Temp\\joxsfx12"));
  EXPECT_TRUE(isTempFolderName("JoxSFX"));
  EXPECT_FALSE(isTempFolderName("C:\\JoxSFX0\\data"));
  EXPECT_FALSE(isTempFolderName("C:\\Temp\\JoxSF"));
  EXPECT_FALSE(isTempFolderName("C:\\Temp\\MyJoxSFX0"));
}

class RemoveTempFolderTest : public SfxStateTest {
 protected:
  // Runs removeTempFolder with the current folder at relative (inside dir_)
  // and the chosen temp folder at chosen (relative too; empty: none).
  void removeFrom(const std::string& relative, const std::string& chosen) {
    dir_.makeDirs(relative + "\\sub");
    dir_.write(relative + "\\sub\\file.txt", "data");
    if (!chosen.empty()) copyText(state().tempFolder, dir_.path(chosen).c_str());
    ScopedCurrentDir in(dir_.native(relative));
    removeTempFolder();
  }
  TempDir dir_;
};

TEST_F(RemoveTempFolderTest, RemovesTheChosenFolder) {
  removeFrom("JoxSFX3", "JoxSFX3");
  EXPECT_FALSE(dir_.exists("JoxSFX3"));
}

TEST_F(RemoveTempFolderTest, KeepsAFolderThatOnlyCarriesThePrefix) {
  // Started from the user's own "JoxSFX..." folder and cancelled before
  // installing: the current folder is not the one this run chose.
  removeFrom("JoxSFXtools", "JoxSFX0");
  EXPECT_TRUE(dir_.exists("JoxSFXtools\\sub\\file.txt"));
  removeFrom("JoxSFXmine", "");
  EXPECT_TRUE(dir_.exists("JoxSFXmine\\sub\\file.txt"));
}

TEST_F(RemoveTempFolderTest, KeepsAFolderWithoutThePrefix) {
  removeFrom("Other", "Other");
  EXPECT_TRUE(dir_.exists("Other\\sub\\file.txt"));
}

TEST_F(RemoveTempFolderTest, KeepsTheFolderWhenTempModeWasDeclined) {
  state().tempDeclined = true;
  removeFrom("JoxSFX1", "JoxSFX1");
  EXPECT_TRUE(dir_.exists("JoxSFX1\\sub\\file.txt"));
}

TEST(Shortcut, LinkFileIsWritten) {
  TempDir dir;
  dir.write("app.exe", "MZ");
  std::string link = dir.path("App.lnk");
  EXPECT_TRUE(createShortcut(dir.path("app.exe").c_str(), link.c_str(), "An app", "/quiet",
                             nullptr));
  EXPECT_TRUE(dir.exists("App.lnk"));
  EXPECT_FALSE(createShortcut(dir.path("app.exe").c_str(),
                              dir.path("missing\\folder\\x.lnk").c_str(), nullptr, nullptr,
                              nullptr));
}

TEST(Shortcut, SpecialFoldersResolve) {
  char path[kSfxPathSize];
  for (int kind : {CSIDL_PROGRAMS, CSIDL_STARTMENU, CSIDL_STARTUP, CSIDL_DESKTOPDIRECTORY}) {
    specialFolderPath(kind, path);
    EXPECT_NE(path[0], 0) << kind;
  }
}

}  // namespace
