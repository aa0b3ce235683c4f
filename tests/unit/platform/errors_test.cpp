/*
 * Checks how result codes merge into one exit code, what a fatal exit does to open files, and
 * which messages and retry questions reach the user. Codes go through setCode into a reporter,
 * while exitWith and the fatal reports end the run with a code that QUILLO_EXIT_CODE_OF hands
 * back, so a test can go on and look at what is left. Messages are read from the fixture's ui, or
 * from a service object that ScopedServices puts in its place for one test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/file.h"
#include "platform/system.h"
#include "platform_fixture.h"
#include "support/temp_dir.h"

namespace {

using ErrorsTest = PlatformTest;

// Order matters in these pairs. As far as they show, 1 replaces 0 but not 2 or 255, 2 replaces 1
// but not 3 or 6, and 255 gives way to 5 yet replaces neither 1, 2 nor 5.
TEST_F(ErrorsTest, MergePairs) {
  struct {
    int32_t first, second, expected;
  } cases[] = {
      {1, 2, 2}, {2, 1, 2}, {3, 2, 3}, {9, 3, 3}, {255, 5, 5}, {1, 255, 1}, {255, 1, 255}, {2, 255, 2},
      {0, 1, 1}, {5, 255, 5}, {8, 9, 9}, {2, 2, 2}, {6, 2, 6}, {1, 1, 1}, {3, 0, 3},
  };
  for (const auto& c : cases) {
    ErrorReporter r;
    r.setCode(c.first);
    r.setCode(c.second);
    EXPECT_EQ(r.exitCode, c.expected) << c.first << " then " << c.second;
    // The count goes up per call, not per change of code: {3, 0} keeps 3 and still counts two.
    EXPECT_EQ(r.errorCount, 2);
  }
}

TEST_F(ErrorsTest, ResetClearsCodeAndCount) {
  errorReporter().setCode(DataDamaged);
  errorReporter().reset();
  EXPECT_EQ(errorReporter().exitCode, Clean);
  EXPECT_EQ(errorReporter().errorCount, 0);
}

TEST_F(ErrorsTest, ExitWithEndsWithItsOwnCodeNotTheMergedOne) {
  errorReporter().setCode(DataDamaged);
  // The recorded DataDamaged neither alters the code of the exit nor is overwritten by it.
  EXPECT_EQ(QUILLO_EXIT_CODE_OF(exitWith(Cancelled)), Cancelled);
  EXPECT_EQ(errorReporter().exitCode, DataDamaged);
  EXPECT_EQ(ui.fatalExitHookCalls, 1);

  errorReporter().reset();
  errorReporter().setCode(CreateFailed);
  EXPECT_EQ(QUILLO_EXIT_CODE_OF(exitWith(Failed)), Failed);
  EXPECT_EQ(errorReporter().exitCode, CreateFailed);
}

// Sees, from inside the fatal-exit hook, whether the output was already gone.
class HookWatcher : public ScriptedServices {
 public:
  // Runs in the middle of the fatal exit, so dir must be set before anything can end the run.
  void fatalExitHook() override {
    ScriptedServices::fatalExitHook();
    outputGoneInHook = !dir->exists("half.bin");
  }
  TempDir* dir = nullptr;
  bool outputGoneInHook = false;
};

TEST_F(ErrorsTest, ExitClosesAndDeletesOutputBeforeTheHook) {
  TempDir dir;
  HookWatcher watcher;
  watcher.dir = &dir;
  ScopedServices scoped(watcher);
  FileHandle out;
  ASSERT_TRUE(out.create(dir.path("half.bin").c_str()));
  out.write("abc", 3);
  FileHandle kept;
  // Opened instead of created, so the exit has to close this one but leave it on disk.
  dir.write("kept.bin", "x");
  ASSERT_TRUE(kept.open(dir.path("kept.bin").c_str()));
  EXPECT_EQ(QUILLO_EXIT_CODE_OF(exitWith(WriteFailed)), WriteFailed);
  EXPECT_TRUE(watcher.outputGoneInHook);
  EXPECT_FALSE(out.isOpen());
  EXPECT_FALSE(kept.isOpen());
  EXPECT_TRUE(dir.exists("kept.bin"));  // opened, not created here
  EXPECT_EQ(registeredFileCount(), 0);
}

TEST_F(ErrorsTest, StandardReportsTextsAndCodes) {
  reportOpenError("a.txt");
  reportCreateError("b.txt");
  EXPECT_EQ(ui.errors(), (std::vector<std::string>{ansi("无法打开 a.txt"), ansi("无法创建 b.txt")}));
  EXPECT_EQ(errorReporter().errorCount, 0);  // reporting records no code

  // Clears the shown lines only; ui.errorCount runs on, which is why it is 2 + 3 = 5 at the end.
  ui.lines.clear();
  EXPECT_EQ(QUILLO_EXIT_CODE_OF(reportReadError("r.bin")), Failed);
  EXPECT_EQ(QUILLO_EXIT_CODE_OF(reportWriteError("w.bin")), WriteFailed);
  EXPECT_EQ(QUILLO_EXIT_CODE_OF(reportCloseError("c.bin")), Failed);
  EXPECT_EQ(ui.errors(), (std::vector<std::string>{ansi("文件 r.bin 读取错误"), ansi("文件 w.bin 写入错误。磁盘可能已满"),
                                                    ansi("文件关闭错误")}));

  ui.lines.clear();
  EXPECT_EQ(QUILLO_EXIT_CODE_OF(reportSeekError("s.bin")), Failed);
  EXPECT_TRUE(ui.lines.empty());  // kMsgSeekError has no text
  EXPECT_EQ(ui.errorCount, 5);    // the five above, nothing for the seek
}

// A cancelled run silences the open and create reports, but running out of memory still shows its
// text and ends with NoMemory.
TEST_F(ErrorsTest, AfterCancelOnlyOutOfMemoryIsStillShown) {
  ui.cancel = 1;
  reportOpenError("a");
  reportCreateError("b");
  EXPECT_TRUE(ui.lines.empty());
  EXPECT_EQ(QUILLO_EXIT_CODE_OF(reportOutOfMemory()), NoMemory);
  EXPECT_EQ(ui.errors(), std::vector<std::string>{ansi("没有足够的内存")});
}

// Clobbers the last system error while "the box is open".
class ClobberingServices : public ScriptedServices {
 public:
  int askRetry(const char* text, const char* caption) override {
    // Set before the base class answers, as a real message box could do. If askRetryWrite did not
    // put the old value back, its caller would see ErrorAccessDenied in place of ErrorDiskFull.
    setLastSystemError(ErrorAccessDenied);
    captions.push_back(caption);
    return ScriptedServices::askRetry(text, caption);
  }
  std::vector<std::string> captions;
};

TEST_F(ErrorsTest, RetryQuestionKeepsTheLastSystemError) {
  ClobberingServices clobber;
  ScopedServices scoped(clobber);
  // Answers are used up in order: the first question gets Retry, the second Cancel.
  clobber.retryAnswers = {true, false};
  setLastSystemError(ErrorDiskFull);
  EXPECT_TRUE(askRetryWrite("x.bin"));
  EXPECT_EQ(lastSystemError(), uint32_t(ErrorDiskFull));
  EXPECT_FALSE(askRetryWrite("x.bin"));
  EXPECT_EQ(clobber.retryQuestions[0], ansi("文件 x.bin 写入错误。磁盘可能已满"));
  EXPECT_EQ(clobber.captions[0], ansi("错误"));
}

TEST_F(ErrorsTest, UnansweredRetryWithoutASystemBoxCancels) {
  if (kWindows) GTEST_SKIP() << "the Windows backend shows its own message box";
  class Unanswered : public ScriptedServices {
   public:
    // Here -1 stands for no answer given, and askRetryWrite must turn it into false. Otherwise a
    // write that keeps failing could be retried without end.
    int askRetry(const char*, const char*) override { return -1; }
  } unanswered;
  ScopedServices scoped(unanswered);
  EXPECT_FALSE(askRetryWrite("x"));
}

}  // namespace
