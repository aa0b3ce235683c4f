/*
 * Stands in for the user interface: what the engine reports is appended to lines, and what it asks
 * is recorded and then answered from the front of a queue. Each queued answer is used once, and an
 * empty queue falls back to a refusal. Standing overwrite answers and a remembered password bypass
 * both the queue and the record. Progress, entry announcements and pending-message calls all go
 * through pump(), where a test's hook can change the state, for instance set cancel.
 */
#include "scripted_services.h"

#include <cstdio>

#include "platform/string_table.h"
#include "platform/strings.h"
#include "platform/system.h"

ScriptedServices::ScriptedServices() {
  for (auto& buffer : buffers_) buffer[0] = 0;
}

// The buffers are used in rotation, so a returned text stays intact through the next seven calls
// and is overwritten by the eighth.
const char* ScriptedServices::stringById(int id) {
  char* buffer = buffers_[nextBuffer_];
  nextBuffer_ = (nextBuffer_ + 1) % 8;
  stringTableAnsi(id, buffer, int(sizeof buffers_[0]));
  return buffer;
}

void ScriptedServices::record(ScriptedLine::Kind kind, const char* format, va_list args) {
  char text[kFormatCapacity];
  vformatText(text, format, args);
  lines.push_back({kind, text});
}

void ScriptedServices::vreportError(const char*, const char* format, va_list args) {
  // The caller's system error code is put back at the end, so that reporting cannot disturb it.
  uint32_t saved = lastSystemError();
  // Once cancel is set, errors reported here are neither recorded nor counted; vlogError() has no
  // such condition.
  if (cancel == 0 && format && *format) {
    record(ScriptedLine::Error, format, args);
    ++errorCount;
  }
  setLastSystemError(saved);
}

void ScriptedServices::vlogError(const char* format, va_list args) {
  // A null format counts an error without adding a line, while an empty one does neither.
  if (!format) {
    ++errorCount;
    return;
  }
  if (!*format) return;
  record(ScriptedLine::Error, format, args);
  ++errorCount;
}

void ScriptedServices::vlogMessage(const char* format, va_list args) {
  if (format) record(ScriptedLine::Message, format, args);
}

void ScriptedServices::logText(const char* text) { lines.push_back({ScriptedLine::Text, text ? text : ""}); }

bool ScriptedServices::announceEntry(const char* name, bool skipping) {
  lines.push_back({ScriptedLine::Entry, std::string(skipping ? "skip " : "") + (name ? name : "")});
  pump();
  return continueEntries;
}

void ScriptedServices::announceArchive(char command, const char* name) {
  lines.push_back({ScriptedLine::Archive, std::string(1, command) + " " + (name ? name : "")});
}

void ScriptedServices::showProgress(int64_t total, int64_t current, int64_t, int64_t) {
  ++progressCalls;
  lastTotal = total;
  lastCurrent = current;
  pump();
}

void ScriptedServices::handlePendingMessage() { pump(); }

void ScriptedServices::pump() {
  ++pumpCalls;
  if (onPump) onPump(*this);
}

void ScriptedServices::askOverwrite(char* answer, char* name, uint32_t dosTime, int64_t size) {
  if (standingOverwrite_) {
    *answer = standingOverwrite_;
    return;
  }
  // The question is recorded before an 'R' answer overwrites name, so it keeps the name as asked.
  overwriteQuestions.push_back({name, dosTime, size});
  OverwriteAnswer next{'N', ""};
  if (!overwriteAnswers.empty()) {
    next = overwriteAnswers.front();
    overwriteAnswers.pop_front();
  }
  char letter = next.letter;
  // 'A' reaches the engine as 'Y' and is kept as 'Y', so later calls return at the top without
  // using up a queued answer.
  if (letter == 'A') standingOverwrite_ = letter = 'Y';
  if (letter == 'S') standingOverwrite_ = letter = 'N';
  if (letter == 'R') copyTerminated(name, next.newName.c_str(), 1024);
  if (letter == 'C') cancel = 1;
  *answer = letter;
}

bool ScriptedServices::askPassword(int kind, const char* name, char* password, int capacity) {
  // With rememberPassword off, each call takes a fresh password from the queue.
  if (rememberPassword && haveGivenPassword_) {
    copyTerminated(password, givenPassword_.c_str(), capacity);
    return true;
  }
  passwordQuestions.emplace_back(kind, name ? name : "");
  if (passwords.empty()) return false;
  std::string next = passwords.front();
  passwords.pop_front();
  // An empty string is taken off the queue but counts as a refusal and is not remembered.
  if (next.empty()) return false;
  copyTerminated(password, next.c_str(), capacity);
  givenPassword_ = next;
  haveGivenPassword_ = true;
  return true;
}

bool ScriptedServices::askNextVolume(char* name) {
  volumeQuestions.push_back(name);
  if (nextVolumes.empty()) return false;
  std::string next = nextVolumes.front();
  nextVolumes.pop_front();
  // An empty answer accepts the name already in the buffer, so the call still returns true.
  if (!next.empty()) copyTerminated(name, next.c_str(), 1024);
  return true;
}

int ScriptedServices::askRetry(const char* text, const char*) {
  retryQuestions.push_back(text ? text : "");
  if (retryAnswers.empty()) return 0;
  bool retry = retryAnswers.front();
  retryAnswers.pop_front();
  return retry ? 1 : 0;
}

std::vector<std::string> ScriptedServices::linesOf(ScriptedLine::Kind kind) const {
  std::vector<std::string> out;
  for (const auto& line : lines)
    if (line.kind == kind) out.push_back(line.text);
  return out;
}

// The previous object is fetched before the new one is installed. Nested scopes therefore unwind
// correctly, provided that impl outlives its scope.
ScopedServices::ScopedServices(EngineServices& impl) : previous_(installedServices()) { setServices(&impl); }
ScopedServices::~ScopedServices() { setServices(previous_); }
