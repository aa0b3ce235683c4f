// The script passes and their effects on SfxState and on the dialog.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/memory.h"
#include "platform/strings.h"
#include "sfx/cmdline.h"
#include "sfx/script.h"
#include "sfx_test_util.h"
#include "support/temp_dir.h"

namespace {

// Runs single passes over small scripts and checks what they leave in the shared SfxState, in a
// test window's caption and destination box, in the registry or on disk. A command takes effect
// just in the passes it belongs to, so the pass argument matters as much as the script text. The
// base fixture resets SfxState around each test, and the script tables reset it again per row.
// Derived fixtures add a registry key or a scratch TEMP folder, prepared before a test and removed
// or restored after it.
class ScriptPassTest : public SfxStateTest {
 protected:
  void run(const char* script, ScriptPass pass, HWND window = nullptr) {
    runScriptPass(window, script, pass);
  }
};

TEST_F(ScriptPassTest, AbsentScriptDoesNothing) {
  runScriptPass(nullptr, nullptr, ScriptPass::Early);
  EXPECT_EQ(state().silentMode, 0);
}

TEST_F(ScriptPassTest, SilentTable) {
  struct Case {
    const char* script;
    int before;
    int after;
  };
  // A missing, empty or non-numeric value counts as 2. Silent=0 takes back a 2 but leaves a 1
  // standing, so the last row goes from 0 to 2 to 1 and stays there.
  const Case cases[] = {
      {"Silent", 0, 2},        {"Silent=1", 0, 1},   {"Silent=0", 2, 0},
      {"Silent=yes", 0, 2},    {"Silent=", 0, 2},    {"Silent=0", 1, 1},
      {"silent=3", 0, 3},      {"Silent=2\nSilent=1\nSilent=0", 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    resetSfxState();
    state().silentMode = c.before;
    // Silent acts in every pass.
    run(c.script, ScriptPass::Shortcuts);
    EXPECT_EQ(state().silentMode, c.after);
  }
}

TEST_F(ScriptPassTest, OverwriteTable) {
  struct Case {
    const char* script;
    bool all;
    bool skip;
  };
  // Both flags start out true, so a row also shows which one the command clears: no value or 1
  // leaves just overwriteAll, 2 leaves just skipExisting, and 0 leaves neither.
  const Case cases[] = {
      {"Overwrite", true, false},   {"Overwrite=1", true, false}, {"Overwrite=2", false, true},
      {"Overwrite=0", false, false}, {"Overwrite=9", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    resetSfxState();
    // Overwrite=9 leaves the earlier state alone.
    state().overwriteAll = state().skipExisting = true;
    run(c.script, ScriptPass::Early);
    EXPECT_EQ(state().overwriteAll, c.all);
    EXPECT_EQ(state().skipExisting, c.skip);
  }
}

TEST_F(ScriptPassTest, OverwriteSwitchWinsOverTheScript) {
  // With the command line's choice recorded here, the script's lines change neither flag. Without
  // it, Overwrite=1 would turn overwriteAll on and skipExisting off.
  state().cmdlineOverwrite = kOverwriteSkip;
  state().skipExisting = true;
  run("Overwrite=0\nOverwrite=1", ScriptPass::Early);
  EXPECT_TRUE(state().skipExisting);
  EXPECT_FALSE(state().overwriteAll);
}

TEST_F(ScriptPassTest, CommandsActOnlyInTheirPasses) {
  const char* script = "Text=hello\nTempMode\nSavePath\n";
  run(script, ScriptPass::Dialog);
  EXPECT_FALSE(state().tempMode);
  EXPECT_FALSE(state().savePathEnabled);
  ASSERT_NE(state().displayText.data(), nullptr);
  // Emptied between the runs, so that the null check after the early pass shows that this pass
  // adds no text of its own.
  state().displayText.clear();
  run(script, ScriptPass::Early);
  EXPECT_TRUE(state().tempMode);
  EXPECT_TRUE(state().savePathEnabled);
  EXPECT_EQ(state().displayText.data(), nullptr);
  // TempMode in the early pass starts the installation by itself.
  EXPECT_EQ(state().silentMode, 2);
}

TEST_F(ScriptPassTest, TempModeKeepsAnExplicitSilentMode) {
  // TempMode raises silentMode to 2 when it is still 0; a 1 that is already there must survive.
  state().silentMode = 1;
  run("TempMode", ScriptPass::Early);
  EXPECT_EQ(state().silentMode, 1);
}

TEST_F(ScriptPassTest, TextsAreJoinedByLineBreaks) {
  // The Title between the two Text lines does not break the join, and the lower-case text is
  // matched like Text.
  run("Text=first\nTitle=x\ntext=second", ScriptPass::Dialog);
  ASSERT_NE(state().displayText.data(), nullptr);
  EXPECT_STREQ(state().displayText.data(), "first<br>second");
}

TEST_F(ScriptPassTest, TextBlockAndCommandsInsideIt) {
  // Blanks at the end of a block line are dropped and each line gets its own \r\n. The <br> is put
  // between the two texts on top of that, so it follows the block's last line break.
  run("Text\n{\nline one  \nSilent=1\n}\nText=after", ScriptPass::Dialog);
  ASSERT_NE(state().displayText.data(), nullptr);
  EXPECT_STREQ(state().displayText.data(), "line one\r\nSilent=1\r\n<br>after");
  // The block lines are scanned as commands too.
  EXPECT_EQ(state().silentMode, 1);
}

TEST_F(ScriptPassTest, LicenseBlockAndCaption) {
  TestWindow w;
  run("License=Terms\n{\nAgree?\n}\nLicense\n{\nSecond\n}", ScriptPass::License, w.window());
  ASSERT_NE(state().licenseText.get(), nullptr);
  // A later License replaces the text of an earlier one.
  EXPECT_STREQ(state().licenseText.get(), "Second\r\n");
  EXPECT_EQ(w.text(), "Terms");
}

// Unclosed blocks one after another, then lines of blanks that add almost
// nothing to a block: each block command used to read on to the end of the
// script, so the passes' work grew with the square of its size.
std::string unclosedBlocks(const char* command, int count) {
  // For "Text" and 2000 this gives 12,000 bytes of commands, 256,064 of blank lines and 100,000 of
  // unbroken blanks. If each command read on to the end, the blanks alone would cost over 700
  // million bytes.
  std::string text;
  for (int i = 0; i < count; ++i) text += std::string(command) + "\r\n";
  for (int i = 0; i < 64; ++i) text += std::string(4000, ' ') + "\n";
  return text + std::string(100000, ' ');
}

TEST_F(ScriptPassTest, UnclosedTextBlocksAreReadOnce) {
  const std::string script = unclosedBlocks("Text", 2000);
  // Taken before the run, so that script bytes read by earlier tests do not count against the
  // limit.
  uint64_t before = scriptBytesRead();
  run(script.c_str(), ScriptPass::Dialog);
  // The walk and the first block, which takes the rest of the script; the
  // Text lines inside it are commands of the pass but open no block.
  EXPECT_LE(scriptBytesRead() - before, 2 * script.size());
  std::string expected;
  // Starts at 1 because the first Text line opens the block and is not part of its text; the other
  // 1999 are.
  for (int i = 1; i < 2000; ++i) expected += "Text\r\n";
  // The blank lines and the last piece of the long run of blanks.
  for (int i = 0; i < 65; ++i) expected += "\r\n";
  ASSERT_NE(state().displayText.data(), nullptr);
  EXPECT_EQ(std::string(state().displayText.data()), expected);
}

TEST_F(ScriptPassTest, OnlyTheLastLicenseBlockIsRead) {
  TestWindow w;
  // The last block has no braces: its text starts on the line after the command and runs to the
  // end of the script. That line has no line break of its own, yet the stored text ends in \r\n.
  const std::string script = "License=First\n" + unclosedBlocks("License", 2000) + "\n}\nLicense\nfinal terms";
  uint64_t before = scriptBytesRead();
  run(script.c_str(), ScriptPass::License, w.window());
  EXPECT_LE(scriptBytesRead() - before, 2 * script.size());
  // The text is the last command's block; captions come only with values.
  ASSERT_NE(state().licenseText.get(), nullptr);
  EXPECT_STREQ(state().licenseText.get(), "final terms\r\n");
  EXPECT_EQ(w.text(), "First");
}

TEST_F(ScriptPassTest, TitleSetsTheCaption) {
  TestWindow w;
  run("Title=My installer", ScriptPass::Dialog, w.window());
  EXPECT_EQ(w.text(), "My installer");
  // A Title without a value empties the caption, whereas a License without a value leaves it as it
  // is.
  run("Title", ScriptPass::Dialog, w.window());
  EXPECT_EQ(w.text(), "");
}

// Builds the prefix expected for a bare folder name from the registry, so the test also holds
// where Program Files is not in its usual place. If the value cannot be read, the prefix is empty.
std::string programFilesDir() {
  char value[1024] = {};
  // One byte is held back because RegQueryValueExA does not add a terminating null to a value
  // stored without one; the zeroed last byte then ends the text.
  DWORD size = sizeof value - 1;
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion", 0,
                    KEY_QUERY_VALUE, &key) == ERROR_SUCCESS) {
    if (RegQueryValueExA(key, "ProgramFilesDir", nullptr, nullptr,
                         reinterpret_cast<BYTE*>(value), &size) != ERROR_SUCCESS)
      value[0] = 0;
    RegCloseKey(key);
  }
  std::string path = value;
  if (!path.empty() && path.back() != '\\') path += '\\';
  return path;
}

TEST_F(ScriptPassTest, PathRules) {
  SetEnvironmentVariableA("QUILLO_PATH_VAR", "C:\\FromVar");
  struct Case {
    const char* script;
    std::string expected;
  };
  const Case cases[] = {
      {"Path=C:\\Tools", "C:\\Tools"},
      {"Path=\\Tools", "\\Tools"},
      {"Path=.\\Tools", "Tools"},
      {"Path=\"C:\\My Apps\"", "C:\\My Apps"},
      {"Path=Tools", programFilesDir() + "Tools"},
      {"Path=%QUILLO_PATH_VAR%\\App", "C:\\FromVar\\App"},
      {"path=D:\\lower", "D:\\lower"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    resetSfxState();
    // Each row needs a new window because Path adds an item to the box; with a shared one the
    // count would be 2 on the second row.
    TestWindow w;
    run(c.script, ScriptPass::Dialog, w.window());
    EXPECT_EQ(w.comboText(), c.expected);
    EXPECT_EQ(std::string(state().scriptPath), c.expected);
    ASSERT_EQ(w.comboCount(), 1);
    EXPECT_EQ(w.comboItem(0), c.expected);
  }
}

TEST_F(ScriptPassTest, PathLinesThatNameNoCommand) {
  // The name has to match whole: a blank in front of it, a blank before the equals sign or one
  // more letter makes it a different name.
  for (const char* script : {" Path=C:\\x", "Path =C:\\x", "Paths=C:\\x"}) {
    SCOPED_TRACE(script);
    resetSfxState();
    TestWindow w;
    run(script, ScriptPass::Dialog, w.window());
    EXPECT_EQ(w.comboCount(), 0);
    EXPECT_STREQ(state().scriptPath, "");
  }
}

TEST_F(ScriptPassTest, CommandLineDestinationWins) {
  TestWindow w;
  copyText(state().destOverride, "E:\\Chosen");
  run("Path=C:\\Tools", ScriptPass::Dialog, w.window());
  EXPECT_EQ(w.comboCount(), 0);
  // An empty scriptPath also keeps storeSavedPath from storing a destination, as
  // NothingStoredWithoutSavePathOrPath checks.
  EXPECT_STREQ(state().scriptPath, "");
}

TEST_F(ScriptPassTest, OverlongPathIsIgnored) {
  TestWindow w;
  // A path of 1103 characters is dropped whole; cutting it to fit would name a different folder.
  std::string script = "Path=C:\\" + std::string(1100, 'p');
  run(script.c_str(), ScriptPass::Dialog, w.window());
  EXPECT_EQ(w.comboCount(), 0);
}

// Deletes the key before and after each test, so that no stored destination comes in from an
// earlier run or stays behind in the user's registry. When the key is absent the call just returns
// an error, which can be ignored.
class SavedPathTest : public ScriptPassTest {
 protected:
  void SetUp() override {
    ScriptPassTest::SetUp();
    RegDeleteKeyA(HKEY_CURRENT_USER, kSavedPathKey);
  }
  void TearDown() override {
    RegDeleteKeyA(HKEY_CURRENT_USER, kSavedPathKey);
    ScriptPassTest::TearDown();
  }
};

TEST_F(SavedPathTest, StoredDestinationComesBackWhereverSavePathStands) {
  const char* script = "Path=C:\\Tools\nSavePath";
  {
    TestWindow w;
    // SavePath stands after Path in the script but acts in the early pass. Running that pass first
    // sets savePathEnabled before the dialog pass comes to Path.
    run(script, ScriptPass::Early, w.window());
    run(script, ScriptPass::Dialog, w.window());
    EXPECT_EQ(w.comboText(), "C:\\Tools");
    storeSavedPath("D:\\Elsewhere");
  }
  char value[64] = {};
  DWORD size = sizeof value;
  HKEY key;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kSavedPathKey, 0, KEY_QUERY_VALUE, &key),
            ERROR_SUCCESS);
  // The stored value is named after the script's path, with the colon and backslash of C:\Tools
  // turned into two percent signs. The data is the destination chosen instead.
  EXPECT_EQ(RegQueryValueExA(key, "C%%Tools", nullptr, nullptr, reinterpret_cast<BYTE*>(value),
                             &size),
            ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_STREQ(value, "D:\\Elsewhere");

  // Stands in for a new start of the program: the state is gone, so D:\Elsewhere can come back
  // only from the registry.
  resetSfxState();
  TestWindow w;
  run(script, ScriptPass::Early, w.window());
  run(script, ScriptPass::Dialog, w.window());
  EXPECT_EQ(w.comboText(), "D:\\Elsewhere");
  // The script's own path stays here although the box shows the stored one, so a later store goes
  // under the same value name.
  EXPECT_STREQ(state().scriptPath, "C:\\Tools");
  ASSERT_EQ(w.comboCount(), 2);
  EXPECT_EQ(w.comboItem(0), "C:\\Tools");
  EXPECT_EQ(w.comboItem(1), "D:\\Elsewhere");
}

TEST_F(SavedPathTest, NothingStoredWithoutSavePathOrPath) {
  // The first call has a path but savePathEnabled is off; the second has it on but no path.
  // Neither may even create the key.
  copyText(state().scriptPath, "C:\\Tools");
  storeSavedPath("D:\\x");
  state().savePathEnabled = true;
  state().scriptPath[0] = 0;
  storeSavedPath("D:\\x");
  HKEY key;
  EXPECT_NE(RegOpenKeyExA(HKEY_CURRENT_USER, kSavedPathKey, 0, KEY_QUERY_VALUE, &key),
            ERROR_SUCCESS);
}

// TEMP and TMP point into a scratch folder while a test runs.
class TempFolderPassTest : public ScriptPassTest {
 protected:
  void SetUp() override {
    ScriptPassTest::SetUp();
    // Both variables are redirected, so whichever of them the pass reads leads to the scratch
    // folder.
    GetEnvironmentVariableA("TMP", savedTmp_, sizeof savedTmp_);
    GetEnvironmentVariableA("TEMP", savedTemp_, sizeof savedTemp_);
    SetEnvironmentVariableA("TMP", dir_.path().c_str());
    SetEnvironmentVariableA("TEMP", dir_.path().c_str());
  }
  void TearDown() override {
    SetEnvironmentVariableA("TMP", savedTmp_);
    SetEnvironmentVariableA("TEMP", savedTemp_);
    ScriptPassTest::TearDown();
  }
  TempDir dir_;
  char savedTmp_[1024] = {};
  char savedTemp_[1024] = {};
};

TEST_F(TempFolderPassTest, FirstFreeNumberedFolder) {
  // Numbers are tried upwards from 0. JoxSFX0 exists as a folder and JoxSFX1 as a file, so 2 is
  // the first free one.
  dir_.makeDirs("JoxSFX0");
  dir_.write("JoxSFX1", "a file counts as taken");
  TestWindow w;
  run("TempMode", ScriptPass::TempFolder, w.window());
  std::string expected = dir_.path("JoxSFX2");
  EXPECT_EQ(w.comboText(), expected);
  EXPECT_STREQ(state().tempFolder, expected.c_str());
  EXPECT_FALSE(state().tempDeclined);
}

TEST_F(TempFolderPassTest, SilentCommandLineAsksNothing) {
  state().cmdlineSilent = true;
  TestWindow w;
  // Would block on the question if it were asked.
  run("TempMode=Install now?@Setup", ScriptPass::TempFolder, w.window());
  EXPECT_EQ(w.comboText(), dir_.path("JoxSFX0"));
  EXPECT_EQ(state().cancelState, 0);
}

TEST(TempModeQuestion, Table) {
  struct Case {
    const char* value;
    const char* field0;
    const char* field1;
    const char* question;
    const char* caption;
  };
  // An @ with text after it splits the value itself, and the fields are not used, as the row with
  // two empty fields shows. Otherwise question and caption come from field0 and field1, which
  // arrive without quotes. A backslash followed by n becomes a line break, and an @ at the very
  // end stays in the question.
  const Case cases[] = {
      {"Install?@Setup", "Install?@Setup", "", "Install?", "Setup"},
      {"Install?,Setup", "Install?", "Setup", "Install?", "Setup"},
      {"\"Go, now?\",Setup", "Go, now?", "Setup", "Go, now?", "Setup"},
      {"Line one\\nLine two@Cap", "", "", "Line one\nLine two", "Cap"},
      {"No caption", "No caption", "", "No caption", ""},
      {"Trailing at@", "Trailing at@", "", "Trailing at@", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    char question[kScriptLineCapacity];
    char caption[kScriptLineCapacity];
    splitTempModeQuestion(c.value, c.field0, c.field1, question, caption);
    EXPECT_STREQ(question, c.question);
    EXPECT_STREQ(caption, c.caption);
  }
}

TEST(TempModeQuestion, LongQuestionIsCut) {
  std::string value(5000, 'q');
  char question[kScriptLineCapacity];
  char caption[kScriptLineCapacity];
  // The text comes in through field0, since there is no @ to split at, and one place of
  // kTempQuestionLimit goes to the terminating null.
  splitTempModeQuestion(value.c_str(), value.c_str(), "", question, caption);
  EXPECT_EQ(std::string(question), std::string(kTempQuestionLimit - 1, 'q'));
}

TEST_F(ScriptPassTest, DeletePassRemovesMatchesInTheCurrentFolder) {
  TempDir dir;
  dir.write("a.tmp", "x");
  dir.write("b.tmp", "x");
  dir.write("keep.txt", "x");
  // Windows refuses to delete a read-only file, so the pass has to clear this attribute first.
  SetFileAttributesA(dir.path("b.tmp").c_str(), FILE_ATTRIBUTE_READONLY);
  {
    // The patterns are relative and are looked up in the current folder. The second one names a
    // folder that does not exist and simply matches nothing.
    ScopedCurrentDir in(dir.native());
    run("Delete=*.tmp\nDelete=missing\\*.x", ScriptPass::Delete);
  }
  EXPECT_FALSE(dir.exists("a.tmp"));
  EXPECT_FALSE(dir.exists("b.tmp"));
  EXPECT_TRUE(dir.exists("keep.txt"));
}

TEST_F(ScriptPassTest, MissingPresetupProgramRunsNothing) {
  TempDir dir;
  ScopedCurrentDir in(dir.native());
  // Returns at once: neither the name nor the name with ".exe" exists.
  run("Presetup=no_such_program_here -x", ScriptPass::Presetup);
  SUCCEED();
}

}  // namespace
