// The engine services of the jox tool: log and error lines on stderr, a
// progress bar when stderr is a terminal, and the questions (password
// without echo, replace, next volume, write retry) asked on the terminal.
// Without a terminal nothing ever waits for input: the question is refused
// with a line that says what to pass instead.
#pragma once
#include <cstdint>
#include <string>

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
  int askRetry(const char* text, const char* caption) override;
  int ntMajorVersion() override;
  void fatalExitHook() override;
  int cancelState() override;

  // Settings of the command being run.
  OverwritePolicy overwrite = OverwritePolicy::Ask;
  bool testing = false;          // entries are checked, not written
  bool listing = false;          // no entry or archive lines (volume switches while listing)
  bool quietEntries = false;     // no entry lines
  bool progress = true;          // a bar when stderr is a terminal
  // A password given on the command line or typed once answers every
  // password question of the run.
  void setPassword(const std::string& ansiPassword);

  // Questions that could not be asked (no terminal) or were refused; the
  // command turns them into a warning exit code.
  int refusedQuestions = 0;
  int errorLines = 0;

  // Ends a progress bar line before other output.
  void clearProgress();

 private:
  void line(bool error, const std::string& text);
  void format(std::string& out, const char* format, va_list args);
  // The text stringById gives for id, into buffer.
  void textOf(int id, char* buffer, int capacity);
  // fmt is the text of a message about a file the system refused.
  bool isRefusal(const char* fmt);

  char buffers_[8][1024];
  int nextBuffer_ = 0;
  char password_[128];
  bool havePassword_ = false;
  bool standingYes_ = false;
  bool standingNo_ = false;
  bool barShown_ = false;
  int lastPermille_ = -1;
  bool progressTerminal_ = false;
  bool cancelled_ = false;  // the user answered "cancel" to a question
};
