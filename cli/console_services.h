// The engine services of the jox tool: log and error lines on stderr, a
// progress line when stderr is a terminal, and the questions (password
// without echo, replace, next volume, write retry) asked on the terminal.
// Without a terminal nothing ever waits for input: the question is refused
// with a line that says what to pass instead.
#pragma once
#include <cstdint>
#include <string>

#include "cli/progress.h"
#include "platform/services.h"

enum class OverwritePolicy { Ask, All, Skip };

class ConsoleServices : public EngineServices {
 public:
  ConsoleServices();
  ~ConsoleServices() override;

  const char* stringById(int id) override;
  void vreportError(const char* archiveName, const char* format, va_list args) override;
  void vlogError(const char* format, va_list args) override;
  void vlogMessage(const char* format, va_list args) override;
  void logText(const char* text) override;
  bool announceEntry(const char* name, bool skipping) override;
  void announceArchive(char command, const char* name) override;
  void showProgress(int64_t total, int64_t current, int64_t entryTotal, int64_t entryDone) override;
  void handlePendingMessage() override {}
  void askOverwrite(char* answer, char* name, uint32_t dosTime, int64_t size) override;
  bool askPassword(int kind, const char* name, char* password, int capacity) override;
  bool askNextVolume(char* name) override;
  bool askPasswordAgain(const char* name, char* password, int capacity) override;
  int askRetry(const char* text, const char* caption) override;
  int ntMajorVersion() override;
  void fatalExitHook() override;
  int cancelState() override;

  // Settings of the command being run.
  OverwritePolicy overwrite = OverwritePolicy::Ask;
  bool testing = false;          // entries are checked, not written
  bool listing = false;          // no entry or archive lines (volume switches while listing)
  bool listEntries = false;      // -v: a line per entry
  bool progress = true;          // a progress line when stderr is a terminal (-q: none)
  // pack and sfx: the builder words its failures itself, so the engine's
  // reports of the same fault are held, not shown (the reason of the last
  // one is added to the builder's line).
  bool building = false;
  // A password given on the command line or typed once answers every
  // password question of the run.
  void setPassword(const std::string& ansiPassword);

  // Questions that could not be asked (no terminal) or were refused; the
  // command turns them into a warning exit code.
  int refusedQuestions = 0;
  int errorLines = 0;
  // A password was needed where nobody could be asked and none was given.
  bool passwordMissing = false;
  // The engine found no archive in the file (or an unusable main header).
  bool notAnArchive = false;
  // The jox program itself (not a harness that runs its commands): a fatal
  // exit for want of a password may end the process with its own code.
  bool ownsProcess = false;
  // During a build: the system's reason of the last report held back.
  std::string heldReason;

  // jox's own lines (UTF-8): an error line "jox: ...", counted, and a plain one.
  void errorLine(const std::string& utf8);
  void noteLine(const std::string& utf8);

  // The progress line: on when stderr is a terminal and -q was not given.
  ProgressLine progressLine;
  void startProgress();
  // Ends a progress line before other output.
  void clearProgress();

 private:
  void line(bool error, const std::string& text);
  void format(std::string& out, const char* format, va_list args);
  // The text of id in the run's language in the ANSI code page, into
  // buffer; English when the code page cannot hold it.
  void ansiTextOf(int id, char* buffer, int capacity);
  // The reason of a system error code in the run's language, or null.
  const char* reasonOf(uint32_t error);
  // fmt is the text of a message about a file the system refused.
  bool isRefusal(const char* fmt);

  char buffers_[8][1024];
  int nextBuffer_ = 0;
  char password_[128];
  bool havePassword_ = false;
  // The password was typed at the question (not given by an option or the
  // environment): a wrong one is asked for again, up to kPasswordTries.
  bool passwordTyped_ = false;
  int passwordTries_ = 0;
  bool standingYes_ = false;
  bool standingNo_ = false;
  bool progressTerminal_ = false;
  bool cancelled_ = false;  // the user answered "cancel" to a question
};
