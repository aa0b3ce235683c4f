// The engine's services on the start dialog: log lines, error counting,
// progress, standing answers, passwords and the fatal-exit wait.
#include <gtest/gtest.h>

#include <string>

#include "sfx/win.h"
#include <commdlg.h>

#include "platform/errors.h"
#include "platform/strings.h"
#include "sfx/log_file.h"
#include "sfx/ui_services.h"
#include "sfx_test_util.h"
#include "support/temp_dir.h"

namespace {

// Checks the services the engine calls through sfxServices(), which write to the log, count errors
// and answer questions. Tests steer them by setting SfxState fields before the call and read most
// results from the same place: startWindow says where lines go, cancelState silences errors,
// unattended replaces questions with defaults, and logPath adds a file beside the window. The
// fixture's reset gives each of those tests a fresh state, while the progress percentages need
// none.
TEST(Progress, Percentages) {
  struct Case {
    uint32_t total;
    uint32_t current;
    int percent;
  };
  // A zero total gives 0 without a division, and a current above the total is held at 100. Results
  // are cut, not rounded: 2 of 3 gives 66, and 1171800 / 23437 is just under 50 and gives 49.
  // Dropping the low bits keeps large values in range: 2,000,000,000 times 100 does not fit 32
  // bits, but 7,812,500 times 100 does.
  const Case cases[] = {
      {0, 0, 0},
      {0, 5, 0},
      // Above 1,000,000 both lose their low 8 bits first: 11718 / 23437.
      {6000000, 3000000, 49},
      {600000, 300000, 50},
      {100, 150, 100},
      {1000, 1, 0},
      {1000000, 1000000, 100},
      {4000000000u, 2000000000u, 50},
      {4294967295u, 4294967295u, 100},
      {3, 2, 66},
  };
  for (const Case& c : cases)
    EXPECT_EQ(progressPercent(c.total, c.current), c.percent) << c.total << " " << c.current;
}

class ServicesTest : public SfxStateTest {
 protected:
  SfxServices& services() { return sfxServices(); }
};

TEST_F(ServicesTest, ErrorsAreCountedUnlessCancelled) {
  TestWindow w;
  state().startWindow = w.window();
  services().reportError(nullptr, "cannot open %s", "a.txt");
  EXPECT_EQ(state().uiErrorCount, 1);
  EXPECT_EQ(w.areaText(), "cannot open a.txt\r\n");

  // A null format still counts as an error but adds no line; an empty text does neither.
  services().logError(nullptr);
  EXPECT_EQ(state().uiErrorCount, 2);
  services().logError("");
  services().reportError(nullptr, "");
  EXPECT_EQ(state().uiErrorCount, 2);
  EXPECT_EQ(w.areaText(), "cannot open a.txt\r\n");

  state().cancelState = kStopAsked;
  services().reportError(nullptr, "after cancel %s", "x");
  EXPECT_EQ(state().uiErrorCount, 2);
  EXPECT_EQ(w.areaText(), "cannot open a.txt\r\n");
}

TEST_F(ServicesTest, ReportErrorKeepsTheLastSystemError) {
  SetLastError(ERROR_SHARING_VIOLATION);
  // A caller may read the system error after reporting it, so the call must leave the thread's
  // value as it found it, whatever the Windows calls inside do to it.
  services().reportError(nullptr, "x %s", "y");
  EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
}

TEST_F(ServicesTest, FirstLineReplacesTheIntroAndTextIsLiteral) {
  TestWindow w;
  state().startWindow = w.window();
  SetWindowTextA(w.area(), "intro text");
  // logText takes its argument as plain text, so the %s must come out unchanged, while logMessage
  // does format. logStarted records that the intro is gone; the second line is then added after
  // the first instead of replacing it.
  services().logText("100%s done");
  EXPECT_TRUE(state().logStarted);
  services().logMessage("%d files", 3);
  EXPECT_EQ(w.areaText(), "100%s done\r\n3 files\r\n");
}

TEST_F(ServicesTest, WithoutAWindowServicesStillAnswer) {
  // startWindow is null after the reset. Lines and progress then go nowhere, but errors are still
  // counted and announceEntry still turns false once a stop is asked for.
  services().logText("nowhere");
  services().logError("counted %d", 1);
  services().showProgress(10, 5, 0, 0);
  EXPECT_EQ(state().uiErrorCount, 1);
  EXPECT_TRUE(services().announceEntry("x", false));
  state().cancelState = kStopAsked;
  EXPECT_FALSE(services().announceEntry("x", true));
}

TEST_F(ServicesTest, StringBuffersRotateThroughEight) {
  const char* first = services().stringById(100);
  // These seven calls take the other seven buffers, so the ninth call comes back to the first. A
  // returned text therefore lasts for seven more calls, and the eighth overwrites it. The buffer
  // depends on the order of calls, not on the id: 100 is asked for twice and gets two different
  // ones.
  for (int i = 0; i < 7; ++i) EXPECT_NE(services().stringById(100 + i), first);
  EXPECT_EQ(services().stringById(999), first);
  // An id without a string gives an empty text.
  EXPECT_STREQ(services().stringById(1135), "");
}

TEST_F(ServicesTest, ErrorLineIsBoldDarkRedAndTheNextLineIsNot) {
  // The RichEdit window class exists only after this library is loaded. TestWindow's plain EDIT
  // control holds no per-word formats, so the test builds its own window, with the text area under
  // the same id, 103.
  HMODULE rich = LoadLibraryA("riched32.dll");
  ASSERT_NE(rich, nullptr);
  HWND window = CreateWindowExA(0, "STATIC", "t", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr,
                                nullptr, GetModuleHandleA(nullptr), nullptr);
  HWND area = CreateWindowExA(0, "RichEdit", "", WS_CHILD | ES_MULTILINE, 0, 0, 300, 200, window,
                              reinterpret_cast<HMENU>(INT_PTR(103)), GetModuleHandleA(nullptr),
                              nullptr);
  ASSERT_NE(area, nullptr);
  state().startWindow = window;
  appendLogLine("plain", false);
  appendLogLine("broken", true);
  // Text added to a rich edit control takes on the format at the insertion point, so this line
  // would also come out bold and red if its format were not set again.
  appendLogLine("after", false);

  // Finds the word and selects it, so that SCF_SELECTION returns the format of that word alone. A
  // cpMax of -1 lets the search run to the end of the text.
  auto formatOf = [&](const char* word) {
    FINDTEXTEXA find = {};
    find.chrg.cpMin = 0;
    find.chrg.cpMax = -1;
    find.lpstrText = word;
    EXPECT_GE(SendMessageA(area, EM_FINDTEXTEX, FR_DOWN, reinterpret_cast<LPARAM>(&find)), 0);
    SendMessageA(area, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&find.chrgText));
    CHARFORMATA format = {};
    format.cbSize = sizeof format;
    format.dwMask = CFM_BOLD | CFM_COLOR;
    SendMessageA(area, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
    return format;
  };
  CHARFORMATA broken = formatOf("broken");
  EXPECT_TRUE(broken.dwEffects & CFE_BOLD);
  // With CFE_AUTOCOLOR set the control would use the system's text colour and ignore crTextColor,
  // so the colour check means something only with it off.
  EXPECT_FALSE(broken.dwEffects & CFE_AUTOCOLOR);
  EXPECT_EQ(broken.crTextColor, RGB(160, 0, 0));
  for (const char* word : {"plain", "after"}) {
    CHARFORMATA normal = formatOf(word);
    EXPECT_FALSE(normal.dwEffects & CFE_BOLD) << word;
    EXPECT_NE(normal.crTextColor, RGB(160, 0, 0)) << word;
  }
  // The control's window procedure lives in the library, so the window has to go first.
  DestroyWindow(window);
  FreeLibrary(rich);
}

TEST_F(ServicesTest, StandingOverwriteAnswersAskNothing) {
  TempDir dir;
  dir.write("old.txt", "x");
  std::string path = dir.path("old.txt");
  SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY);
  char name[kSfxPathSize];
  copyText(name, path.c_str());
  char answer = 0;

  state().skipExisting = true;
  // The new file's time and size are recorded even though a standing answer settles the question.
  services().askOverwrite(&answer, name, 0x12345678, 42);
  EXPECT_EQ(answer, 'N');
  EXPECT_EQ(state().newFileSize, 42u);
  EXPECT_EQ(state().newFileTime, 0x12345678u);
  EXPECT_TRUE(GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_READONLY);

  // Yes to all wins over keeping all; the read-only file can then be replaced.
  state().overwriteAll = true;
  // The size is 2^33 + 7; newFileSize keeps its low 32 bits, which are 7.
  services().askOverwrite(&answer, name, 0, int64_t(1) << 33 | 7);
  EXPECT_EQ(answer, 'Y');
  EXPECT_EQ(state().newFileSize, 7u);
  EXPECT_FALSE(GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_READONLY);
}

TEST_F(ServicesTest, UnattendedQuestionsTakeTheirDefaultsOrTheSwitches) {
  TempDir dir;
  dir.write("old.txt", "x");
  char name[kSfxPathSize];
  copyText(name, dir.path("old.txt").c_str());
  char answer = 0;
  char password[128];
  char volume[kSfxPathSize];
  copyText(volume, "setup.part2.jox");

  // Asked in person, the write question is left to the platform's box.
  EXPECT_EQ(services().askRetry("full", "error"), -1);

  // From here the same calls decide without a box: replacing is the default unless skipExisting
  // says no, the next volume is refused with its name unchanged, and the retry question gives 0
  // instead of -1. These answers do not stop the run, so cancelState is still kRunning after them.
  state().unattended = true;
  // The replace question's default button: replace.
  services().askOverwrite(&answer, name, 0, 1);
  EXPECT_EQ(answer, 'Y');
  state().skipExisting = true;
  services().askOverwrite(&answer, name, 0, 1);
  EXPECT_EQ(answer, 'N');
  EXPECT_FALSE(services().askNextVolume(volume));
  EXPECT_STREQ(volume, "setup.part2.jox");
  EXPECT_EQ(services().askRetry("full", "error"), 0);
  EXPECT_EQ(state().cancelState, kRunning);

  // A password the switches did not give ends the run as a cancelled
  // question, with the cancel code whatever the engine records after it.
  errorReporter().reset();
  EXPECT_FALSE(services().askPassword(1, "entry", password, 128));
  EXPECT_STREQ(password, "");
  EXPECT_EQ(state().cancelState, kStopAsked);
  errorReporter().setCode(Warned);
  EXPECT_EQ(errorReporter().exitCode, Cancelled);
  errorReporter().reset();
  // cancelState is still kStopAsked from the refused question, and the given password is handed
  // out all the same.
  copyText(state().cmdPassword, "given");
  EXPECT_TRUE(services().askPassword(2, "archive", password, 128));
  EXPECT_STREQ(password, "given");
}

TEST_F(ServicesTest, UnattendedFatalExitHookShowsNothingAndReturns) {
  TestWindow w;
  state().startWindow = w.window();
  state().unattended = true;
  state().logStarted = true;
  // That the call returns is part of the check: with a window and nobody to close it, the attended
  // wait would not end.
  services().fatalExitHook();
  EXPECT_EQ(state().fatalShown, 1);
  EXPECT_FALSE(IsWindowVisible(w.window()));
}

class LogFileTest : public ServicesTest {
 protected:
  // Runs even when a failed ASSERT leaves the test early, so an open log file does not carry over
  // into the next test.
  void TearDown() override {
    closeLogFile();
    ServicesTest::TearDown();
  }
};

TEST_F(LogFileTest, EveryLogLineGoesToTheFileAsUtf8) {
  // U+00E9 is in both code pages the tests meet (1252 and 936).
  char accented[8] = {};
  // A length of -1 converts the terminating null too, so the result can go straight to %s. In code
  // page 1252 the letter is the single byte E9, which has to reach the file as C3 A9.
  ASSERT_GT(WideCharToMultiByte(CP_ACP, 0, L"\u00e9", -1, accented, sizeof accented, nullptr, nullptr), 0);
  TempDir dir;
  // This text must be gone afterwards: openLogFile starts the file anew unless elevatedChild is
  // set.
  dir.write("setup.log", "an earlier run");
  {
    // A relative name is taken against the folder at start, and kept whole:
    // the installation changes the current folder later.
    ScopedCurrentDir here(dir.native());
    copyText(state().logPath, "setup.log");
    ASSERT_TRUE(openLogFile(state()));
  }
  EXPECT_STREQ(state().logPath, dir.path("setup.log").c_str());
  TestWindow w;
  state().startWindow = w.window();
  services().logMessage("extracting caf%s", accented);
  services().reportError(nullptr, "cannot open %s", "a.txt");
  appendLogLine("100% literal", false);
  // Closed before reading, so that what is read back is complete.
  closeLogFile();
  EXPECT_EQ(dir.read("setup.log"), "extracting caf\xC3\xA9\r\ncannot open a.txt\r\n100% literal\r\n");

  // The elevated copy adds to what the first copy wrote.
  state().elevatedChild = true;
  ASSERT_TRUE(openLogFile(state()));
  services().logText("from the copy");
  closeLogFile();
  EXPECT_EQ(dir.read("setup.log"),
            "extracting caf\xC3\xA9\r\ncannot open a.txt\r\n100% literal\r\nfrom the copy\r\n");
}

TEST_F(LogFileTest, WithoutLogNothingIsWrittenAndABadPathFails) {
  // logPath is empty here, and having no log to open counts as success. A path in a missing folder
  // fails, and the folder is not created for it.
  EXPECT_TRUE(openLogFile(state()));
  services().logText("only the window");
  TempDir dir;
  copyText(state().logPath, dir.path("missing\\folder\\setup.log").c_str());
  EXPECT_FALSE(openLogFile(state()));
  EXPECT_FALSE(dir.exists("missing"));
}

TEST_F(ServicesTest, CommandLinePasswordAnswersEveryQuestion) {
  copyText(state().cmdPassword, "from-switch");
  char password[128];
  EXPECT_TRUE(services().askPassword(1, "entry", password, 128));
  EXPECT_STREQ(password, "from-switch");
  // The size includes the terminating null, so 5 leaves room for four characters and from-switch
  // comes back as from.
  EXPECT_TRUE(services().askPassword(2, "archive", password, 5));
  EXPECT_STREQ(password, "from");
  EXPECT_EQ(state().cancelState, 0);
}

TEST_F(ServicesTest, TypedPasswordIsKeptForLaterQuestions) {
  copyText(state().typedPassword, "typed");
  char password[128];
  EXPECT_TRUE(services().askPassword(1, "entry", password, 128));
  EXPECT_STREQ(password, "typed");
  // The typed password is copied to the field the switch fills, and later questions are answered
  // from there.
  EXPECT_STREQ(state().cmdPassword, "typed");
}

TEST_F(ServicesTest, EngineReadsCancelStateAndOwner) {
  TestWindow w;
  state().ownerWindow = w.window();
  state().cancelState = kStopAsked;
  EXPECT_EQ(services().cancelState(), kStopAsked);
  EXPECT_EQ(services().ownerWindow(), w.window());
  EXPECT_EQ(services().ntMajorVersion(), 6);
}

// A window that ends the fatal-exit wait when it receives WM_APP, as the
// Close button does.
LRESULT CALLBACK closingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // The wait ends through this change of state; the default handling of WM_APP does nothing.
  if (message == WM_APP) sfxState().cancelState = kDialogEnding;
  return DefWindowProcA(window, message, wParam, lParam);
}

TEST_F(ServicesTest, FatalExitHookShowsTheWindowAndWaitsForTheClose) {
  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = closingProc;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.lpszClassName = "QuilloFatalTest";
  RegisterClassA(&windowClass);
  HWND window = CreateWindowExA(0, "QuilloFatalTest", "t", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100,
                                nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  // Created disabled under the id IDOK, so the check below shows that the hook finds the button by
  // that id and enables it.
  HWND button = CreateWindowExA(0, "BUTTON", "Install", WS_CHILD | WS_DISABLED, 0, 0, 50, 20,
                                window, reinterpret_cast<HMENU>(INT_PTR(IDOK)),
                                GetModuleHandleA(nullptr), nullptr);
  state().startWindow = window;
  state().extracting = 1;
  state().logStarted = true;
  // Posted before the call because the hook keeps this thread until the wait is over. The message
  // stays in the queue until the hook's own message loop delivers it; SendMessageA would change
  // the state before the wait had begun.
  PostMessageA(window, WM_APP, 0, 0);
  services().fatalExitHook();
  EXPECT_EQ(state().cancelState, kDialogEnding);
  EXPECT_EQ(state().finished, 1);
  EXPECT_EQ(state().fatalShown, 1);
  EXPECT_EQ(state().extracting, 0);
  EXPECT_TRUE(IsWindowVisible(window));
  EXPECT_TRUE(IsWindowEnabled(button));
  DestroyWindow(window);
}

TEST_F(ServicesTest, FatalExitHookWithoutWindowReturnsAtOnce) {
  // Without a window there is nothing to wait on, but finished and fatalShown are set just as they
  // are with one.
  services().fatalExitHook();
  EXPECT_EQ(state().finished, 1);
  EXPECT_EQ(state().fatalShown, 1);
}

}  // namespace
