// EngineServices for tests: records every line the engine shows and answers
// every question from queues the test fills. stringById gives the real
// string-table texts in the ANSI code page (936), as the installer's
// LoadStringA would.
//
// Install it with ScopedServices (which also restores the previous one), or
// setServices(&scripted) directly.
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/services.h"

struct ScriptedLine {
  enum Kind { Error, Message, Text, Entry, Archive };
  Kind kind;
  std::string text;  // formatted, ANSI code page
  bool operator==(const ScriptedLine&) const = default;
};

struct OverwriteQuestion {
  std::string name;
  uint32_t dosTime;
  int64_t size;
};

struct OverwriteAnswer {
  // 'Y', 'N', 'R' or 'C' as the engine sees them; 'A' (yes to all) and 'S'
  // (skip all) answer 'Y' / 'N' now and for every later question, which is
  // then no longer asked (recorded).
  char letter;
  std::string newName;  // the buffer's new contents for 'R'
};

class ScriptedServices : public EngineServices {
 public:
  ScriptedServices();

  const char* stringById(int id) override;
  void vreportError(const char* archiveName, const char* format, va_list args) override;
  void vlogError(const char* format, va_list args) override;
  void vlogMessage(const char* format, va_list args) override;
  void logText(const char* text) override;
  bool announceEntry(const char* name, bool skipping) override;
  void announceArchive(char command, const char* name) override;
  void showProgress(int64_t total, int64_t current, int64_t entryTotal, int64_t entryDone) override;
  void handlePendingMessage() override;
  void askOverwrite(char* answer, char* name, uint32_t dosTime, int64_t size) override;
  bool askPassword(int kind, const char* name, char* password, int capacity) override;
  bool askNextVolume(char* name) override;
  int askRetry(const char* text, const char* caption) override;
  int ntMajorVersion() override { return ntMajor; }
  void afterMessage() override { ++afterMessageCalls; }
  void afterError() override { ++afterErrorCalls; }
  void fatalExitHook() override { ++fatalExitHookCalls; }
  int cancelState() override { return cancel; }

  // Lines of one kind, in order. Entry lines are the name, with "skip " in
  // front when skipping; archive lines the command letter, a space and the name.
  std::vector<std::string> linesOf(ScriptedLine::Kind kind) const;
  std::vector<std::string> errors() const { return linesOf(ScriptedLine::Error); }

  // What the engine sees and what it gets.
  int cancel = 0;
  int ntMajor = 6;
  bool continueEntries = true;       // announceEntry's answer
  // When set, the first password given answers every later question
  // without being asked again (the installer's behaviour).
  bool rememberPassword = true;
  // Message pumping: called by handlePendingMessage, showProgress and
  // announceEntry, e.g. to simulate a Cancel click at the n-th call.
  void (*onPump)(ScriptedServices& self) = nullptr;

  std::deque<OverwriteAnswer> overwriteAnswers;  // empty queue: 'N'
  std::deque<std::string> passwords;             // "" or empty queue: refused
  std::deque<std::string> nextVolumes;           // "" keeps the name; empty queue: refused
  std::deque<bool> retryAnswers;                 // empty queue: Cancel

  // Recorded.
  std::vector<ScriptedLine> lines;
  int errorCount = 0;  // what the dialog would count
  int pumpCalls = 0;
  int progressCalls = 0;
  int64_t lastTotal = 0, lastCurrent = 0;
  std::vector<OverwriteQuestion> overwriteQuestions;
  std::vector<std::pair<int, std::string>> passwordQuestions;  // kind, name
  std::vector<std::string> volumeQuestions;
  std::vector<std::string> retryQuestions;  // text of each retry question
  int afterMessageCalls = 0, afterErrorCalls = 0, fatalExitHookCalls = 0;

 private:
  void pump();
  void record(ScriptedLine::Kind kind, const char* format, va_list args);
  char standingOverwrite_ = 0;
  std::string givenPassword_;
  bool haveGivenPassword_ = false;
  char buffers_[8][1024];
  int nextBuffer_ = 0;
};

// Installs a services object for one scope and puts the previous one back.
class ScopedServices {
 public:
  explicit ScopedServices(EngineServices& impl);
  ~ScopedServices();
  ScopedServices(const ScopedServices&) = delete;
  ScopedServices& operator=(const ScopedServices&) = delete;

 private:
  EngineServices* previous_;
};
