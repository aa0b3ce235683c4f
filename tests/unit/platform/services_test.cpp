/*
 * Calls the engine's services through services() and checks what reaches the scripted user
 * interface installed by the fixture. A test first loads answers into `ui`, then makes the calls,
 * and then reads the recorded lines, questions and counts. Answers such as a password or "yes to
 * all" are remembered between calls, so tests that need a fresh state install a second
 * ScriptedServices for the rest of their scope.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/encoding.h"
#include "platform/message_ids.h"
#include "platform/services.h"
#include "platform/string_table.h"
#include "platform/system.h"
#include "platform_fixture.h"

namespace {

using ServicesTest = PlatformTest;

TEST_F(ServicesTest, StringsComeInTheAnsiCodePage) {
  EXPECT_STREQ(services().stringById(kMsgErrorCaption), "\xB4\xED\xCE\xF3");  // 错误 in CP936
  // An id without a text gives an empty string, never null, so callers can print the result
  // directly.
  EXPECT_STREQ(services().stringById(kMsgSeekError), "");
  EXPECT_STREQ(services().stringById(99), "");
  EXPECT_EQ(std::string(services().stringById(kMsgSummaryError)).find('\n'), size_t(22));
}

TEST_F(ServicesTest, EveryTableTextConvertsToCodePage936AndBack) {
  int count = 0;
  for (int id = 90; id <= 200; ++id) {
    const char* utf8 = stringTableUtf8(id);
    char bytes[1024];
    ASSERT_TRUE(stringTableAnsi(id, bytes, sizeof bytes)) << id;
    if (!*utf8) {
      EXPECT_STREQ(bytes, "") << id;
      // Ids in the range that have no text must convert to an empty one and are not counted.
      continue;
    }
    ++count;
    char16_t back[1024];
    ASSERT_TRUE(ansiToWide(bytes, back, 1024));
    // Converting there and back finds characters that were replaced on the way, which a successful
    // conversion alone might hide.
    EXPECT_EQ(std::u16string(back), wide(utf8)) << "not every character survives code page 936 in " << id;
  }
  // The exact number has to change together with the table, so a lost text is noticed.
  EXPECT_EQ(count, 38);
  EXPECT_STREQ(stringTableUtf8(kMsgHeaderDamaged), "文件\"%s\"头损坏");
}

TEST_F(ServicesTest, TextStaysValidForEightFurtherCalls) {
  const char* first = services().stringById(kMsgClose);
  // With a single shared buffer, `first` would now show the text of kMsgBytes.
  for (int i = 0; i < 7; ++i) services().stringById(kMsgBytes);
  EXPECT_STREQ(first, ansi("关闭").c_str());
}

TEST_F(ServicesTest, ReportErrorAfterCancelShowsAndCountsNothing) {
  services().reportError(nullptr, "%s failed", "x");
  ui.cancel = 1;
  services().reportError(nullptr, "%s failed", "y");
  EXPECT_EQ(ui.errors(), std::vector<std::string>{"x failed"});
  EXPECT_EQ(ui.errorCount, 1);
}

TEST_F(ServicesTest, LogErrorForms) {
  services().logError(nullptr);
  services().logError("");
  services().logError("bad %d", 7);
  // Three calls leave one line but a count of 2: the recorded lines and the error count are
  // separate, and a call without text can still count.
  EXPECT_EQ(ui.errors(), std::vector<std::string>{"bad 7"});
  EXPECT_EQ(ui.errorCount, 2);
  // logText takes its argument as it is, so the percent sign stays; logMessage treats it as a
  // format.
  services().logText("100% literal");
  services().logMessage("%d%%", 5);
  EXPECT_EQ(ui.linesOf(ScriptedLine::Text), std::vector<std::string>{"100% literal"});
  EXPECT_EQ(ui.linesOf(ScriptedLine::Message), std::vector<std::string>{"5%"});
}

TEST_F(ServicesTest, ReportErrorKeepsTheLastSystemError) {
  // Reporting may itself make system calls; the caller must still be able to read the error that
  // led to the report.
  setLastSystemError(ErrorSharingViolation);
  services().reportError(nullptr, "%s", "x");
  EXPECT_EQ(lastSystemError(), uint32_t(ErrorSharingViolation));
}

TEST_F(ServicesTest, PasswordGivenOnceAnswersLaterQuestions) {
  ui.passwords = {"secret"};
  char pw[128];
  ASSERT_TRUE(services().askPassword(1, "a.txt", pw, sizeof pw));
  EXPECT_STREQ(pw, "secret");
  // Clearing the buffer proves that the second call fills it again. The single recorded question
  // shows that the password was remembered.
  std::memset(pw, 0, sizeof pw);
  ASSERT_TRUE(services().askPassword(1, "b.txt", pw, sizeof pw));
  EXPECT_STREQ(pw, "secret");
  EXPECT_EQ(ui.passwordQuestions.size(), 1u);

  ScriptedServices refusing;
  ScopedServices scoped(refusing);
  EXPECT_FALSE(services().askPassword(2, "arc", pw, sizeof pw));
  // An empty password counts as a refusal, just like having no answer.
  refusing.passwords = {""};
  EXPECT_FALSE(services().askPassword(2, "arc", pw, sizeof pw));
}

TEST_F(ServicesTest, OverwriteAnswersIncludingYesToAll) {
  ui.overwriteAnswers = {{'R', "new.txt"}, {'A', ""}};
  char answer = 0;
  char name[1024] = "old.txt";
  // The name buffer is both input and output: "old.txt" goes in and the new name comes back with
  // 'R'.
  services().askOverwrite(&answer, name, 0x399F0000u, 10);
  EXPECT_EQ(answer, 'R');
  EXPECT_STREQ(name, "new.txt");
  services().askOverwrite(&answer, name, 0, 0);
  // The caller sees 'Y' and not 'A', as the services keep the "all" part to themselves.
  EXPECT_EQ(answer, 'Y');
  services().askOverwrite(&answer, name, 0, 0);
  EXPECT_EQ(answer, 'Y');
  EXPECT_EQ(ui.overwriteQuestions.size(), 2u);  // the third was not asked

  // `ui` would go on answering 'Y' after the 'A', so cancelling needs fresh services.
  ScriptedServices cancelling;
  ScopedServices scoped(cancelling);
  cancelling.overwriteAnswers = {{'C', ""}};
  services().askOverwrite(&answer, name, 0, 0);
  EXPECT_EQ(answer, 'C');
  EXPECT_NE(services().cancelState(), 0);
}

TEST_F(ServicesTest, NextVolumeKeepsOrChangesTheName) {
  ui.nextVolumes = {"", "other.part2.jox"};
  char name[1024] = "a.part2.jox";
  // An empty answer accepts the proposed name. When the answers run out the call returns false,
  // without setting the cancel state.
  EXPECT_TRUE(services().askNextVolume(name));
  EXPECT_STREQ(name, "a.part2.jox");
  EXPECT_TRUE(services().askNextVolume(name));
  EXPECT_STREQ(name, "other.part2.jox");
  EXPECT_FALSE(services().askNextVolume(name));
  EXPECT_EQ(ui.cancel, 0);
}

TEST_F(ServicesTest, PumpingCanCancel) {
  ui.onPump = [](ScriptedServices& self) {
    if (self.pumpCalls == 2) self.cancel = 1;
  };
  services().handlePendingMessage();
  EXPECT_EQ(services().cancelState(), 0);
  // Showing progress pumps messages as well. This is the second pump, so the cancel arrives during
  // the call and callers have to look at the state afterwards.
  services().showProgress(100, 50, 0, 0);
  EXPECT_EQ(services().cancelState(), 1);
  EXPECT_EQ(ui.lastCurrent, 50);
}

TEST(SilentServices, StandInWhenNoneIsInstalled) {
  // This test has no fixture, so it puts the previous services back itself. Its checks are all
  // EXPECT, because a failed ASSERT would return before the last line.
  EngineServices* previous = installedServices();
  setServices(nullptr);
  EXPECT_STREQ(services().stringById(kMsgErrorCaption), "");
  char pw[8];
  EXPECT_FALSE(services().askPassword(1, "x", pw, 8));
  char answer = 0;
  char name[1024] = "n";
  services().askOverwrite(&answer, name, 0, 0);
  // With nobody to ask, existing files are kept.
  EXPECT_EQ(answer, 'N');
  EXPECT_EQ(services().ntMajorVersion(), systemNtMajorVersion());
  EXPECT_EQ(services().askRetry("t", "c"), 0);
  setServices(previous);
}

}  // namespace
