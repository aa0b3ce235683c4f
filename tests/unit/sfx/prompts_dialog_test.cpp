// The prompt dialogs' procedures on templates with the module's control
// ids: what they show, what they hand back, and how each button ends them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dialog_template.h"
#include "platform/memory.h"
#include "platform/string_table.h"
#include "support/scripted_services.h"
#include "sfx/prompts.h"
#include "sfx/prompts_internal.h"
#include "sfx/sfx_state.h"
#include "support/temp_dir.h"

namespace {

// Runs the dialog procedures of the password, rename, next-volume, replace and licence prompts on
// templates built in memory. runDialogScripted passes a prompt's input as the dialog parameter,
// and a lambda then acts as the user: it reads the controls, fills them in and presses a button.
// Texts are copied into locals there, because the controls are gone when the call returns. The
// button comes back as the dialog result, an edited name in the caller's own buffer, and the
// password in the shared state, which the fixture therefore resets around each test.
std::string ansiString(int id) {
  char text[256];
  EXPECT_TRUE(stringTableAnsi(id, text, sizeof text));
  return text;
}

// Expected sizes come from the formatter itself, so they follow the user's locale; its grouping is
// checked by the GroupedNumber test.
std::string grouped(uint32_t value) {
  char out[20];
  formatGroupedNumber(value, out);
  return out;
}

DialogControl button(int id, short x, short y) {
  return {ControlKind::Button, id, u"", BS_PUSHBUTTON | WS_TABSTOP, x, y, 40, 13};
}
// ES_AUTOHSCROLL lets a one-line edit hold more text than its width shows; one test puts 1,500
// characters into it.
DialogControl edit(int id, short y, uint32_t style = 0) {
  return {ControlKind::Edit, id, u"", WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL | style, 6, y, 145, 12};
}
// SS_NOPREFIX shows an "&" in a file name as it is instead of underlining the next letter.
DialogControl label(int id, short y) {
  return {ControlKind::Static, id, u"", SS_LEFT | SS_NOPREFIX, 6, y, 150, 8};
}

class PromptsTest : public ::testing::Test {
 protected:
  PromptsTest() : scoped(scripted) { resetSfxState(); }
  // Runs before the members are destroyed, so the state is reset while the scripted services are
  // still in place.
  ~PromptsTest() override { resetSfxState(); }

  ScriptedServices scripted;
  ScopedServices scoped;
};

// Password

std::vector<uint16_t> passwordTemplate() {
  // 101 takes the password and 102 shows the archive's name. The procedure finds its controls by
  // these ids; the layout does not matter.
  return makeDialogTemplate({u"GETPASSWORD1"}, {edit(101, 26, ES_PASSWORD), button(IDOK, 36, 48),
                                                 button(IDCANCEL, 96, 48), label(102, 16)});
}

TEST_F(PromptsTest, PasswordIsReadIntoTheState) {
  std::string shown;
  INT_PTR result = runDialogScripted(passwordTemplate(), passwordDialogProc,
                                     LPARAM("archive.exe"), [&](HWND dialog) {
                                       shown = controlText(dialog, 102);
                                       SetDlgItemTextA(dialog, 101, "s3cret");
                                       pressButton(dialog, IDOK);
                                     });
  EXPECT_EQ(result, 1);
  EXPECT_EQ(shown, "archive.exe");
  EXPECT_STREQ(sfxState().typedPassword, "s3cret");
}

// 200 characters go in and 127 come out, which with the terminating zero makes 128 bytes.
TEST_F(PromptsTest, PasswordIsCutTo127Bytes) {
  std::string typed(200, 'p');
  runDialogScripted(passwordTemplate(), passwordDialogProc, LPARAM("a"), [&](HWND dialog) {
    SetDlgItemTextA(dialog, 101, typed.c_str());
    pressButton(dialog, IDOK);
  });
  EXPECT_EQ(std::string(sfxState().typedPassword), std::string(127, 'p'));
}

// The edit is read on OK only: after a cancel typedPassword is still the empty string left by the
// reset.
TEST_F(PromptsTest, PasswordCancelled) {
  INT_PTR result = runDialogScripted(passwordTemplate(), passwordDialogProc, LPARAM("a"),
                                     [](HWND dialog) {
                                       SetDlgItemTextA(dialog, 101, "typed");
                                       pressButton(dialog, IDCANCEL);
                                     });
  EXPECT_EQ(result, 0);
  EXPECT_STREQ(sfxState().typedPassword, "");
}

// Rename

std::vector<uint16_t> renameTemplate() {
  // The ids run against the reading order: 101 is the read-only old name, 102 the new one.
  return makeDialogTemplate({u"RENAMEDLG"}, {edit(102, 49), button(IDOK, 22, 74),
                                              button(IDCANCEL, 83, 74), edit(101, 22, ES_READONLY)});
}

// One buffer carries the old name in and the new one out. Both edits start with the whole path,
// and on OK the text of 102 replaces all of it, folder included. The limit is 79 characters
// although the buffer has room for 1,024 bytes.
TEST_F(PromptsTest, RenameShowsTheNameAndCutsTheNewOneTo79) {
  char name[1024] = "C:\\dest\\old name.txt";
  std::string oldShown, newShown;
  INT_PTR result = runDialogScripted(renameTemplate(), renameDialogProc, LPARAM(name),
                                     [&](HWND dialog) {
                                       oldShown = controlText(dialog, 101);
                                       newShown = controlText(dialog, 102);
                                       SetDlgItemTextA(dialog, 102, std::string(100, 'n').c_str());
                                       pressButton(dialog, IDOK);
                                     });
  EXPECT_EQ(result, 1);
  EXPECT_EQ(oldShown, "C:\\dest\\old name.txt");
  EXPECT_EQ(newShown, "C:\\dest\\old name.txt");
  EXPECT_EQ(std::string(name), std::string(79, 'n'));
}

TEST_F(PromptsTest, RenameCancelledKeepsTheBuffer) {
  char name[1024] = "keep.txt";
  INT_PTR result = runDialogScripted(renameTemplate(), renameDialogProc, LPARAM(name),
                                     [](HWND dialog) {
                                       // Differs from the buffer, so a copy made despite the
                                       // cancel would show.
                                       SetDlgItemTextA(dialog, 102, "other.txt");
                                       pressButton(dialog, IDCANCEL);
                                     });
  EXPECT_EQ(result, 0);
  EXPECT_STREQ(name, "keep.txt");
}

// Next volume

std::vector<uint16_t> nextVolumeTemplate() {
  return makeDialogTemplate({u"ASKNEXTVOL"}, {edit(101, 53), button(102, 131, 36),
                                               button(IDOK, 42, 119), button(IDCANCEL, 102, 119)});
}

// The buffer works both ways as in the rename prompt, but here its full size is the limit: of
// 1,500 characters 1,023 are kept, and the terminating zero takes the last byte.
TEST_F(PromptsTest, NextVolumeTakesTheEditedName) {
  char name[1024] = "C:\\in\\setup.part2.jox";
  std::string shown;
  std::string longName(1500, 'v');
  INT_PTR result = runDialogScripted(nextVolumeTemplate(), nextVolumeDialogProc, LPARAM(name),
                                     [&](HWND dialog) {
                                       shown = controlText(dialog, 101);
                                       SetDlgItemTextA(dialog, 101, "D:\\setup.part2.jox");
                                       pressButton(dialog, IDOK);
                                     });
  EXPECT_EQ(result, 1);
  EXPECT_EQ(shown, "C:\\in\\setup.part2.jox");
  EXPECT_STREQ(name, "D:\\setup.part2.jox");

  // The buffer holds 1,024 bytes; a longer text is cut to fit.
  result = runDialogScripted(nextVolumeTemplate(), nextVolumeDialogProc, LPARAM(name),
                             [&](HWND dialog) {
                               SetDlgItemTextA(dialog, 101, longName.c_str());
                               pressButton(dialog, IDOK);
                             });
  EXPECT_EQ(result, 1);
  EXPECT_EQ(std::string(name), std::string(1023, 'v'));
}

TEST_F(PromptsTest, NextVolumeCancelled) {
  char name[1024] = "setup.part2.jox";
  INT_PTR result = runDialogScripted(nextVolumeTemplate(), nextVolumeDialogProc, LPARAM(name),
                                     [](HWND dialog) { pressButton(dialog, IDCANCEL); });
  EXPECT_EQ(result, 0);
  EXPECT_STREQ(name, "setup.part2.jox");
}

// Replace

std::vector<uint16_t> replaceTemplate() {
  // The two files' fields are interleaved: the existing file uses 104 for its size and 106 for its
  // time, the archived one 105 and 107. The button ids do not follow their positions either, as
  // 111 stands between 108 and 110.
  return makeDialogTemplate(
      {u"REPLACEFILEDLG", 10, 10, 168, 145},
      {label(101, 18),
       {ControlKind::Static, 102, u"", SS_ICON, 10, 46, 18, 20},
       label(104, 47), label(106, 57),
       {ControlKind::Static, 103, u"", SS_ICON, 10, 84, 18, 20},
       label(105, 85), label(107, 95), button(108, 9, 115), button(111, 59, 115),
       button(110, 109, 115), button(109, 9, 128), button(112, 59, 128), button(113, 109, 128)});
}

struct ReplaceView {
  std::string name, oldSize, oldTime, newSize, newTime;
};

// Reads the five texts before pressing, since the press ends the dialog. The default button 108
// answers yes; callers that check only the texts leave result null.
ReplaceView showReplace(const std::string& name, int press = 108, INT_PTR* result = nullptr) {
  ReplaceView view;
  INT_PTR r = runDialogScripted(replaceTemplate(), replaceDialogProc, LPARAM(name.c_str()),
                                [&](HWND dialog) {
                                  view.name = controlText(dialog, 101);
                                  view.oldSize = controlText(dialog, 104);
                                  view.oldTime = controlText(dialog, 106);
                                  view.newSize = controlText(dialog, 105);
                                  view.newTime = controlText(dialog, 107);
                                  pressButton(dialog, press);
                                });
  if (result) *result = r;
  return view;
}

// DOS date and time: 2021-03-14 15:09:26.
constexpr uint32_t kDosTime = (uint32_t((2021 - 1980) << 9 | 3 << 5 | 14) << 16) | (15 << 11 | 9 << 5 | 13);

TEST_F(PromptsTest, ReplaceShowsBothFiles) {
  TempDir dir;
  dir.write("sub/readme.txt", std::string(1234, 'x'));
  sfxState().newFileSize = 1234567;
  sfxState().newFileTime = kDosTime;
  // Passed with forward slashes, while the dialog is expected to show the name with backslashes
  // only.
  std::string slashed = dir.path() + "/sub/readme.txt";
  ReplaceView view = showReplace(slashed);

  EXPECT_EQ(view.name, dir.path("sub\\readme.txt"));
  // The words around the numbers come from the string table, so the test does not depend on the
  // module's language: 128 follows a size, 129 precedes a time.
  std::string bytes = ansiString(128), modified = ansiString(129);
  EXPECT_EQ(view.oldSize, grouped(1234) + " " + bytes);
  EXPECT_EQ(view.newSize, grouped(1234567) + " " + bytes);
  // rfind from position 0 tests for a prefix. The rest is the moment the file was written, which
  // the test cannot know.
  EXPECT_EQ(view.oldTime.rfind(modified + " ", 0), 0u) << view.oldTime;
  // The archived time is shown as stored, without a time-zone shift.
  EXPECT_EQ(view.newTime.rfind(modified + " ", 0), 0u) << view.newTime;
  EXPECT_NE(view.newTime.find("2021"), std::string::npos) << view.newTime;
  EXPECT_NE(view.newTime.find("15"), std::string::npos) << view.newTime;
  EXPECT_NE(view.newTime.find("09"), std::string::npos) << view.newTime;
  // Works because no other part of 2021-03-14 15:09 contains "26"; another test time has to keep
  // that so.
  EXPECT_EQ(view.newTime.find("26"), std::string::npos) << "no seconds: " << view.newTime;
}

// An existing folder never gets a size. The archived entry's size is left out at 0, as a folder
// would have it, but shown at 5.
TEST_F(PromptsTest, ReplaceOfAFolderShowsNoSize) {
  TempDir dir;
  dir.makeDirs("entry");
  sfxState().newFileTime = kDosTime;

  sfxState().newFileSize = 0;
  ReplaceView view = showReplace(dir.path("entry"));
  EXPECT_EQ(view.oldSize, "");
  EXPECT_EQ(view.newSize, "");
  EXPECT_NE(view.oldTime, "");

  sfxState().newFileSize = 5;
  view = showReplace(dir.path("entry"));
  EXPECT_EQ(view.oldSize, "");
  EXPECT_EQ(view.newSize, "5 " + ansiString(128));
}

// The archived size and time are set, yet they stay hidden too: without an existing file to
// compare with, both halves are left empty.
TEST_F(PromptsTest, ReplaceOfAMissingFileShowsOnlyTheName) {
  TempDir dir;
  sfxState().newFileSize = 10;
  sfxState().newFileTime = kDosTime;
  ReplaceView view = showReplace(dir.path("gone.txt"));
  EXPECT_EQ(view.name, dir.path("gone.txt"));
  EXPECT_EQ(view.oldSize + view.oldTime + view.newSize + view.newTime, "");
}

// Each button has to end the dialog with its own choice. The template has no IDCANCEL button;
// Windows sends that command for the Esc key, and it has to give the same answer as 113.
TEST_F(PromptsTest, ReplaceButtonsGiveTheirChoices) {
  TempDir dir;
  dir.write("f.txt", "x");
  struct Case {
    int button;
    int choice;
  } cases[] = {
      {108, ReplaceYes},    {109, ReplaceNo},     {111, ReplaceYesToAll}, {110, ReplaceRename},
      {113, ReplaceCancel}, {IDCANCEL, ReplaceCancel}, {112, ReplaceNoToAll},
  };
  for (const Case& c : cases) {
    INT_PTR result = 0;
    showReplace(dir.path("f.txt"), c.button, &result);
    EXPECT_EQ(result, c.choice) << c.button;
  }
}

TEST_F(PromptsTest, ReplaceIgnoresOtherCommands) {
  TempDir dir;
  // The temporary path string lives until the end of this full expression, so its pointer stays
  // valid for the whole run of the dialog.
  INT_PTR result = runDialogScripted(replaceTemplate(), replaceDialogProc,
                                     LPARAM(dir.path("f.txt").c_str()), [](HWND dialog) {
                                       // 104 is only a label. IDOK is what Enter sends in a dialog
                                       // without a default button, so it must not count as a
                                       // choice. Had either command ended the dialog, the result
                                       // would not be the ReplaceNo that the posted 109 gives.
                                       pressButton(dialog, 104);
                                       pressButton(dialog, IDOK);
                                       // Reached only if the dialog is still running.
                                       PostMessageA(dialog, WM_COMMAND, 109, 0);
                                     });
  EXPECT_EQ(result, ReplaceNo);
}

// Licence

std::vector<uint16_t> licenseTemplate() {
  return makeDialogTemplate(
      {u"LICENSEDLG", 10, 10, 347, 240},
      {{ControlKind::Static, 102, u"", SS_BITMAP, 6, 9, 61, 186},
       {ControlKind::Edit, 101, u"", ES_MULTILINE | ES_READONLY | WS_VSCROLL, 75, 9, 264, 202},
       button(IDOK, 211, 223), button(IDCANCEL, 278, 223)});
}

// Plays the part of the pass that supplies the licence: it fills licenseText and sets the caption
// on the dialog it is handed. The text is copied into an allocated block because licenseText takes
// ownership through reset; its 13 characters and the zero fit the 32 bytes.
void setLicense(HWND dialog) {
  char* text = static_cast<char*>(allocate(32));
  std::strcpy(text, "licence terms");
  sfxState().licenseText.reset(text);
  SetWindowTextA(dialog, "Licence of Demo");
}

// The pass leaves licenseText empty, so there is nothing to agree to: the dialog ends with 1, as
// if accepted, before the script gets its turn.
TEST_F(PromptsTest, LicenseWithoutTextIsAcceptedAtOnce) {
  setLicensePass([](HWND) {});
  bool acted = false;
  INT_PTR result = runDialogScripted(licenseTemplate(), licenseDialogProc, 0,
                                     [&](HWND) { acted = true; });
  EXPECT_EQ(result, 1);
  EXPECT_FALSE(acted);
  // The pass is installed separately from the fixture, so the test takes it off itself rather than
  // leave it for the next one.
  setLicensePass(nullptr);
}

TEST_F(PromptsTest, LicenseAcceptedOrDeclined) {
  setLicensePass(setLicense);
  // Pairs of button and expected result. The pass supplies a fresh text in each round, because the
  // one before is released.
  for (auto [press, expected] : {std::pair{IDOK, 1}, std::pair{IDCANCEL, 0}}) {
    std::string caption(64, 0);
    INT_PTR result = runDialogScripted(licenseTemplate(), licenseDialogProc, 0, [&](HWND dialog) {
      // The 64 bytes serve as the buffer; GetWindowTextA returns the length without the zero, and
      // resize cuts the string to it.
      caption.resize(GetWindowTextA(dialog, caption.data(), 64));
      pressButton(dialog, press);
    });
    EXPECT_EQ(result, expected);
    EXPECT_EQ(caption, "Licence of Demo");
    // The text was handed to the viewer and released.
    EXPECT_EQ(sfxState().licenseText.get(), nullptr);
  }
  setLicensePass(nullptr);
}

}  // namespace
