/*
 * Answers the engine's requests for texts, messages, progress and decisions, writing to stderr.
 * Engine messages arrive as format strings in the ANSI code page, are recognised by comparing them
 * with the texts of known ids, and go out through line(); jox's own UTF-8 texts use errorLine and
 * noteLine. Questions are settled from a stored answer where there is one, refused when canAsk()
 * is false, and put to the user otherwise. The outcome stays in members such as refusedQuestions,
 * passwordMissing and cancelled_, which finalExitCode and cancelState read later.
 */
#include "cli/console_services.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "cli/command_line.h"
#include "cli/messages.h"
#include "cli/shown_text.h"
#include "crypto/wipe.h"
#include "platform/dir.h"
#include "platform/encoding.h"
#include "platform/message_ids.h"
#include "platform/output_files.h"
#include "platform/string_table.h"
#include "platform/strings.h"
#include "platform/system.h"
#include "platform/terminal.h"

namespace {

// The first typed password counts as a try, so askPasswordAgain can ask twice more for an entry:
// passwordTries_ goes 1, 2, 3, and the prompt reports 2 tries left, then 1.
constexpr int kPasswordTries = 3;

std::string showable(const char* name) { return name ? name : ""; }

// The messages about a file the system refused name the file but cannot
// know why: the line ends with the system's reason.
const int kRefusals[] = {kMsgCannotOpen, kMsgCannotCreate, kMsgCannotCreateFolder, kMsgWriteError, kMsgReadError};

// Codes that mean the same to the user share one text. 0 marks a code that has none, and the
// message then goes out without a reason.
int reasonId(uint32_t error) {
  switch (error) {
    case ErrorAccessDenied: return kTxtReasonAccessDenied;
    case ErrorWriteProtect: return kTxtReasonReadOnly;
    case ErrorDiskFull:
    case ErrorHandleDiskFull: return kTxtReasonDiskFull;
    case ErrorFileNotFound: return kTxtReasonNoSuchFile;
    case ErrorPathNotFound: return kTxtReasonPathMissing;
    case ErrorAlreadyExists:
    case ErrorFileExists: return kTxtReasonInTheWay;
    case ErrorFilenameTooLong: return kTxtReasonNameTooLong;
    case ErrorInvalidName: return kTxtReasonInvalidName;
    case ErrorTooManyOpenFiles: return kTxtReasonTooManyFiles;
    case ErrorNotEnoughMemory: return kTxtReasonNoMemory;
    default: return 0;
  }
}

// A UTF-8 path as this system's console shows it.
std::string shownPath(const char* engineName) { return shownUtf8(displayPath(showable(engineName))); }

}  // namespace

// password_ has no initializer in the class, so it is cleared here. Whether stderr is a terminal
// is determined once and kept for startProgress.
ConsoleServices::ConsoleServices() {
  secureWipe(password_, sizeof password_);
  progressTerminal_ = stderrIsTerminal();
}

ConsoleServices::~ConsoleServices() { secureWipe(password_, sizeof password_); }

// An empty password clears havePassword_, so askPassword goes on to ask instead of answering with
// nothing.
void ConsoleServices::setPassword(const std::string& ansiPassword) {
  copyTerminated(password_, ansiPassword.c_str(), int(sizeof password_));
  havePassword_ = password_[0] != 0;
}

// Eight buffers are used in turn: a returned pointer keeps its text through the next seven calls
// and is overwritten by the eighth. Copy a text that has to last longer.
const char* ConsoleServices::stringById(int id) {
  char* buffer = buffers_[nextBuffer_];
  nextBuffer_ = (nextBuffer_ + 1) % 8;
  ansiTextOf(id, buffer, int(sizeof buffers_[0]));
  return buffer;
}

void ConsoleServices::ansiTextOf(int id, char* buffer, int capacity) {
  // A code page that cannot hold a text turns its characters into "?": the
  // text must come back unchanged from the code page to be used.
  char16_t original[1024];
  char16_t back[1024];
  const char* text = textOf(id);
  decodeUtf8(text, original, 1024);
  bool exact = wideToAnsi(original, buffer, capacity) && ansiToWide(buffer, back, 1024) &&
               compareText(original, back) == 0;
  // English is the fallback, and an empty string is the last resort when even that cannot be
  // converted.
  if (!exact) {
    decodeUtf8(englishTextOf(id), original, 1024);
    if (!wideToAnsi(original, buffer, capacity)) buffer[0] = 0;
  }
}

const char* ConsoleServices::reasonOf(uint32_t error) {
  const int id = reasonId(error);
  return id ? stringById(id) : nullptr;
}

// Compares texts because the engine passes a format string and no id. The local buffer keeps these
// lookups out of stringById's ring of buffers, where fmt itself may live.
bool ConsoleServices::isRefusal(const char* fmt) {
  char text[kFormatCapacity];
  for (int id : kRefusals) {
    ansiTextOf(id, text, int(sizeof text));
    if (compareText(text, fmt) == 0) return true;
  }
  return false;
}

void ConsoleServices::format(std::string& out, const char* format, va_list args) {
  char buffer[kFormatCapacity];
  vformatText(buffer, format, args);
  out = buffer;
}

// progress is read at this moment, so a command has to set it before calling this.
void ConsoleServices::startProgress() { progressLine.enable(progress && progressTerminal_); }

void ConsoleServices::clearProgress() { progressLine.clear(); }

// text is in the ANSI code page, unlike that of errorLine and noteLine. The progress line is
// cleared first so that the message does not run into it.
void ConsoleServices::line(bool error, const std::string& text) {
  clearProgress();
  if (error) {
    fputs("jox: ", stderr);
    ++errorLines;
  }
  // Names inside the text come from the archive: no control character of
  // theirs reaches the terminal, and their separators are this system's.
  writeConsole(stderr, shownAnsiPath(text));
  fputc('\n', stderr);
  fflush(stderr);
}

void ConsoleServices::errorLine(const std::string& utf8) {
  clearProgress();
  ++errorLines;
  writeConsoleUtf8(stderr, "jox: " + shownUtf8(utf8) + "\n");
  fflush(stderr);
}

void ConsoleServices::noteLine(const std::string& utf8) {
  clearProgress();
  writeConsoleUtf8(stderr, shownUtf8(utf8) + "\n");
  fflush(stderr);
}

void ConsoleServices::vreportError(const char* archiveName, const char* fmt, va_list args) {
  // Saved before anything else, since building and printing the text can change the system error.
  // It is put back at the end for the caller.
  uint32_t savedError = lastSystemError();
  // Recorded ahead of the cancel test, so the exit code reflects the bad archive even when no line
  // is printed.
  if (fmt && compareText(fmt, stringById(kMsgBadArchive)) == 0) notAnArchive = true;
  if (cancelState() == 0 && fmt && fmt[0]) {
    std::string text;
    format(text, fmt, args);
    // Messages without a placeholder (a missing volume, a damaged archive)
    // still say which file they are about.
    if (archiveName && archiveName[0] && !findPlain(fmt, '%')) text += std::string(" (") + archiveName + ")";
    // Only the messages in kRefusals get a reason. With another message, the error code may be
    // left over from an unrelated call.
    const char* reason = savedError != ErrorNone && isRefusal(fmt) ? reasonOf(savedError) : nullptr;
    if (building) {
      if (reason) heldReason = reason;
    } else {
      if (reason) text += std::string(": ") + reason;
      line(true, text);
    }
  }
  setLastSystemError(savedError);
}

// A null format counts an error without printing a line, while an empty one does neither.
void ConsoleServices::vlogError(const char* fmt, va_list args) {
  if (!fmt) {
    ++errorLines;
    return;
  }
  if (!fmt[0]) return;
  // The entry whose password could not be asked for is not reported again
  // as having a wrong one: the line before said what is missing.
  if (passwordMissing && compareText(fmt, stringById(kMsgBadPassword)) == 0) return;
  std::string text;
  format(text, fmt, args);
  line(true, text);
}

void ConsoleServices::vlogMessage(const char* fmt, va_list args) {
  if (!fmt || !fmt[0]) return;
  std::string text;
  format(text, fmt, args);
  line(false, text);
}

void ConsoleServices::logText(const char* text) { line(false, showable(text)); }

bool ConsoleServices::announceEntry(const char* name, bool skipping) {
  // Each entry gets its tries of a typed password anew.
  if (passwordTries_ > 1) passwordTries_ = 1;
  if (!listing && !skipping) progressLine.setFile(shownPath(name));
  if (listing || !listEntries) return true;
  char buffer[kFormatCapacity];
  // Skipping wins over testing, so an entry left out of a test is not announced as tested.
  formatText(buffer, stringById(testing && !skipping ? int(kTxtTesting) : skipping ? int(kMsgSkipping) : int(kMsgExtracting)),
             name ? name : "");
  line(false, buffer);
  return true;
}

void ConsoleServices::announceArchive(char command, const char* name) {
  if (listing || !listEntries) return;
  char buffer[kFormatCapacity];
  formatText(buffer, stringById(command == 'T' ? int(kTxtTestingFrom) : int(kMsgExtractingFrom)), name ? name : "");
  line(false, buffer);
}

void ConsoleServices::showProgress(int64_t total, int64_t current, int64_t, int64_t) {
  // Bytes of the archive read so far, of its size.
  progressLine.setTotal(total);
  progressLine.update(current < 0 ? 0 : current);
}

// Puts Y, N, R or C into answer; with R, name has been overwritten with the new name. The policy
// and the standing answers are consulted first, so after "all" or "none" the question does not
// come up again.
void ConsoleServices::askOverwrite(char* answer, char* name, uint32_t, int64_t size) {
  if (overwrite == OverwritePolicy::Skip || standingNo_) {
    *answer = 'N';
    return;
  }
  if (overwrite == OverwritePolicy::All || standingYes_) {
    // After a yes the existing file must be replaceable, read-only or not.
    clearAttributes(name, nullptr);
    *answer = 'Y';
    return;
  }
  if (!canAsk()) {
    errorLine(say(kTxtKeptNoTerminal, displayPath(showable(name)).c_str()));
    ++refusedQuestions;
    *answer = 'N';
    return;
  }
  for (;;) {
    clearProgress();
    writeConsoleUtf8(stderr, say(kTxtReplaceQuestion, shownPath(name).c_str(), static_cast<long long>(size)));
    fflush(stderr);
    std::string reply;
    // Input that cannot be read counts as "cancel": cancelled_ makes cancelState return 1 from
    // here on.
    if (!readAnswer(reply, true)) {
      cancelled_ = true;
      *answer = 'C';
      return;
    }
    // Case matters for some replies. "n" refuses this file while "N" refuses the later ones too,
    // and "A" accepts them all but "a" is not known and brings the question back. "y" and "Y" mean
    // the same.
    if (reply == "y" || reply == "Y" || reply == "yes") {
      clearAttributes(name, nullptr);
      *answer = 'Y';
      return;
    }
    if (reply == "n" || reply == "no") {
      *answer = 'N';
      return;
    }
    if (reply == "A" || reply == "all") {
      standingYes_ = true;
      clearAttributes(name, nullptr);
      *answer = 'Y';
      return;
    }
    if (reply == "N" || reply == "none") {
      standingNo_ = true;
      *answer = 'N';
      return;
    }
    if (reply == "c" || reply == "C" || reply == "cancel") {
      cancelled_ = true;
      *answer = 'C';
      return;
    }
    if (reply == "r" || reply == "R" || reply == "rename") {
      writeConsoleUtf8(stderr, textOf(kTxtNewName));
      fflush(stderr);
      std::string newName;
      if (!readAnswer(newName, true)) {
        cancelled_ = true;
        *answer = 'C';
        return;
      }
      if (newName.empty()) continue;
      for (char& c : newName)
        if (c == '/') c = '\\';
      // The caller's name buffer has to hold 1024 bytes. An empty new name never gets here; it
      // repeats the whole question.
      copyTerminated(name, newName.c_str(), 1024);
      *answer = 'R';
      return;
    }
  }
}

// A remembered password answers at once, and askPasswordAgain is what replaces a wrong one. With
// nobody to ask, passwordMissing is set and leads to kExitNoPassword. An empty, unreadable or too
// long answer at the prompt only raises refusedQuestions, which ends in a warning.
bool ConsoleServices::askPassword(int kind, const char* name, char* password, int capacity) {
  if (havePassword_) {
    copyTerminated(password, password_, capacity);
    return true;
  }
  if (!canAsk()) {
    errorLine(say(kind == 2 ? kTxtHeadersNeedPassword : kTxtNeedsPassword, displayPath(showable(name)).c_str()));
    passwordMissing = true;
    ++refusedQuestions;
    return false;
  }
  clearProgress();
  writeConsoleUtf8(stderr, say(kind == 2 ? kTxtPasswordForHeaders : kTxtPasswordFor, shownPath(name).c_str()));
  fflush(stderr);
  std::string typed;
  // The length must stay below capacity to leave room for the terminator.
  bool ok = readAnswer(typed, false) && !typed.empty() && int(typed.size()) < capacity;
  if (ok) {
    copyTerminated(password, typed.c_str(), capacity);
    setPassword(typed);
    passwordTyped_ = true;
    passwordTries_ = 1;
  } else {
    ++refusedQuestions;
  }
  secureWipe(typed.data(), typed.size());
  return ok;
}

// Refuses at once for a password that came from an option or the environment. A newly typed one
// replaces the remembered one, so later entries are tried with it too. Giving up here does not
// raise refusedQuestions.
bool ConsoleServices::askPasswordAgain(const char* name, char* password, int capacity) {
  if (!passwordTyped_ || passwordTries_ >= kPasswordTries || !canAsk()) return false;
  clearProgress();
  writeConsoleUtf8(stderr, say(kTxtWrongPasswordAgain, kPasswordTries - passwordTries_) + "\n");
  writeConsoleUtf8(stderr, say(kTxtPasswordFor, shownPath(name).c_str()));
  fflush(stderr);
  std::string typed;
  bool ok = readAnswer(typed, false) && !typed.empty() && int(typed.size()) < capacity;
  if (ok) {
    ++passwordTries_;
    copyTerminated(password, typed.c_str(), capacity);
    setPassword(typed);
  }
  secureWipe(typed.data(), typed.size());
  return ok;
}

bool ConsoleServices::askNextVolume(char* name) {
  if (!canAsk()) {
    errorLine(say(kTxtVolumeMissingNoAsk, displayPath(showable(name)).c_str()));
    ++refusedQuestions;
    return false;
  }
  clearProgress();
  writeConsoleUtf8(stderr, say(kTxtVolumeQuestion, shownPath(name).c_str()));
  fflush(stderr);
  std::string reply;
  if (!readAnswer(reply, true) || reply == "q" || reply == "Q") {
    ++refusedQuestions;
    return false;
  }
  // An empty reply returns true with name unchanged, so the engine goes on with the name it
  // proposed.
  if (!reply.empty()) {
    for (char& c : reply)
      if (c == '/') c = '\\';
    copyTerminated(name, reply.c_str(), 1024);
  }
  return true;
}

// Only "y" or "Y" asks for another try. Without a terminal the answer is no, and unlike the other
// questions this one is not counted as refused.
int ConsoleServices::askRetry(const char* text, const char*) {
  if (!canAsk()) return 0;
  clearProgress();
  writeConsole(stderr, shownAnsiPath(showable(text)));
  writeConsoleUtf8(stderr, textOf(kTxtRetryQuestion));
  fflush(stderr);
  std::string reply;
  if (!readAnswer(reply, true)) return 0;
  return reply == "y" || reply == "Y" ? 1 : 0;
}

int ConsoleServices::ntMajorVersion() { return systemNtMajorVersion(); }

// Returns to the caller unless a password was missing and ownsProcess is set. That second
// condition keeps a harness that runs the commands from being ended by std::exit.
void ConsoleServices::fatalExitHook() {
  // A build ended by a write error leaves no temporary volume behind.
  removeTemporaryOutputs();
  clearProgress();
  fflush(stdout);
  fflush(stderr);
  // Encrypted headers end the run when their password cannot be had; the
  // engine calls that a cancel, but nobody cancelled: the code says what
  // was missing.
  if (passwordMissing && ownsProcess) std::exit(kExitNoPassword);
}

// An interrupt and a "cancel" answer look alike to the engine, and either one also silences
// vreportError.
int ConsoleServices::cancelState() { return cancelled_ || interruptRequested() ? 1 : 0; }
