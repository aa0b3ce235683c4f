#include "cli/console_services.h"

#include <cstdio>
#include <vector>

#include "cli/shown_text.h"
#include "extract/secure_zero.h"
#include "platform/dir.h"
#include "platform/encoding.h"
#include "platform/message_ids.h"
#include "platform/output_files.h"
#include "platform/string_table.h"
#include "platform/strings.h"
#include "platform/system.h"
#include "platform/terminal.h"

namespace {

// When the ANSI code page chosen cannot hold the string table's texts, the
// console still says what happened.
struct Gloss {
  int id;
  const char* text;
};
const Gloss kGlosses[] = {
    {kMsgExtracting, "extracting %s"},
    {kMsgSkipping, "skipping %s"},
    {kMsgUnexpectedEnd, "unexpected end of archive"},
    {kMsgHeaderDamaged, "the header of file \"%s\" is damaged"},
    {kMsgNoMemory, "not enough memory"},
    {kMsgUnknownMethod, "unknown method for %s"},
    {kMsgCannotOpen, "cannot open %s"},
    {kMsgCannotCreate, "cannot create %s"},
    {kMsgCannotCreateFolder, "cannot create folder %s"},
    {kMsgEncryptedCrc, "CRC failed in the encrypted file %s (wrong password?)"},
    {kMsgCrcFailed, "CRC failed in %s"},
    {kMsgPackedCrcFailed, "CRC failed for %s in the packed data"},
    {kMsgBadPassword, "wrong password for %s"},
    {kMsgWriteError, "write error in file %s; the disk may be full"},
    {kMsgReadError, "read error in file %s"},
    {kMsgCloseError, "file close error"},
    {kMsgVolumeMissing, "a required volume is missing"},
    {kMsgBadArchive, "the archive format is not recognised or the archive is damaged"},
    {kMsgExtractingFrom, "extracting from %s"},
    {kMsgNextVolume, "next volume"},
    {kMsgMainHeaderDamaged, "the archive header is damaged"},
    {kMsgErrorCaption, "error"},
    // The installer shows nothing for these (its string table has no text);
    // jox says why it ends with the damage code.
    {kMsgServiceHeaderCrc, "the header of a service block is damaged"},
    {kMsgServiceDataCrc, "the data of the %s service block is damaged"},
    {kMsgUnsafeName, "refused the unsafe name %s"},
};

const char* glossOf(int id) {
  for (const Gloss& g : kGlosses)
    if (g.id == id) return g.text;
  return "";
}

std::string showable(const char* name) { return name ? name : ""; }

// The messages about a file the system refused name the file but cannot
// know why: the line ends with the system's reason.
const int kRefusals[] = {kMsgCannotOpen, kMsgCannotCreate, kMsgCannotCreateFolder, kMsgWriteError, kMsgReadError};

const char* reasonOf(uint32_t error) {
  switch (error) {
    case ErrorAccessDenied: return "access denied";
    case ErrorWriteProtect: return "read-only file system";
    case ErrorDiskFull:
    case ErrorHandleDiskFull: return "disk full";
    case ErrorFileNotFound: return "no such file";
    case ErrorPathNotFound: return "a folder of the path is missing or is a file";
    case ErrorAlreadyExists:
    case ErrorFileExists: return "something of that name is in the way";
    case ErrorFilenameTooLong: return "name too long";
    case ErrorInvalidName: return "invalid name";
    case ErrorTooManyOpenFiles: return "too many open files";
    case ErrorNotEnoughMemory: return "not enough memory";
    default: return nullptr;
  }
}

}  // namespace

ConsoleServices::ConsoleServices() {
  secureZero(password_, sizeof password_);
  progressTerminal_ = stderrIsTerminal();
}

ConsoleServices::~ConsoleServices() { secureZero(password_, sizeof password_); }

void ConsoleServices::setPassword(const std::string& ansiPassword) {
  copyTerminated(password_, ansiPassword.c_str(), int(sizeof password_));
  havePassword_ = password_[0] != 0;
}

const char* ConsoleServices::stringById(int id) {
  char* buffer = buffers_[nextBuffer_];
  nextBuffer_ = (nextBuffer_ + 1) % 8;
  textOf(id, buffer, int(sizeof buffers_[0]));
  return buffer;
}

void ConsoleServices::textOf(int id, char* buffer, int capacity) {
  // A code page that cannot hold a text turns its characters into "?": the
  // text must come back unchanged from the code page to be used.
  char16_t original[1024];
  char16_t back[1024];
  decodeUtf8(stringTableUtf8(id), original, 1024);
  bool exact = stringTableAnsi(id, buffer, capacity) && ansiToWide(buffer, back, 1024) &&
               compareText(original, back) == 0;
  // Ids without a text in the table may still have a gloss of their own.
  if (!exact || buffer[0] == 0) copyTerminated(buffer, glossOf(id), capacity);
}

bool ConsoleServices::isRefusal(const char* fmt) {
  char text[kFormatCapacity];
  for (int id : kRefusals) {
    textOf(id, text, int(sizeof text));
    if (compareText(text, fmt) == 0) return true;
  }
  return false;
}

void ConsoleServices::format(std::string& out, const char* format, va_list args) {
  char buffer[kFormatCapacity];
  vformatText(buffer, format, args);
  out = buffer;
}

void ConsoleServices::clearProgress() {
  if (!barShown_) return;
  fputs("\r\x1b[K", stderr);
  barShown_ = false;
  lastPermille_ = -1;
}

void ConsoleServices::line(bool error, const std::string& text) {
  clearProgress();
  if (error) {
    fputs("jox: ", stderr);
    ++errorLines;
  }
  // Names inside the text come from the archive: no control character of
  // theirs reaches the terminal.
  writeConsole(stderr, shownAnsi(text));
  fputc('\n', stderr);
  fflush(stderr);
}

void ConsoleServices::vreportError(const char* archiveName, const char* fmt, va_list args) {
  uint32_t savedError = lastSystemError();
  if (cancelState() == 0 && fmt && fmt[0]) {
    std::string text;
    format(text, fmt, args);
    // Messages without a placeholder (a missing volume, a damaged archive)
    // still say which file they are about.
    if (archiveName && archiveName[0] && !findPlain(fmt, '%')) text += std::string(" (") + archiveName + ")";
    const char* reason = savedError != ErrorNone && isRefusal(fmt) ? reasonOf(savedError) : nullptr;
    if (reason) text += std::string(": ") + reason;
    line(true, text);
  }
  setLastSystemError(savedError);
}

void ConsoleServices::vlogError(const char* fmt, va_list args) {
  if (!fmt) {
    ++errorLines;
    return;
  }
  if (!fmt[0]) return;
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
  if (listing || quietEntries) return true;
  if (testing && !skipping) {
    line(false, "testing " + showable(name));
  } else {
    char buffer[kFormatCapacity];
    formatText(buffer, stringById(skipping ? kMsgSkipping : kMsgExtracting), name ? name : "");
    line(false, buffer);
  }
  return true;
}

void ConsoleServices::announceArchive(char command, const char* name) {
  if (listing || quietEntries) return;
  if (command == 'T') {
    line(false, "testing from " + showable(name));
  } else {
    char buffer[kFormatCapacity];
    formatText(buffer, stringById(kMsgExtractingFrom), name ? name : "");
    line(false, buffer);
  }
}

void ConsoleServices::showProgress(int64_t total, int64_t current, int64_t, int64_t) {
  if (!progress || !progressTerminal_ || total <= 0) return;
  if (current < 0) current = 0;
  if (current > total) current = total;
  int permille = int(current * 1000 / total);
  if (permille == lastPermille_) return;
  lastPermille_ = permille;
  int width = terminalColumns() - 10;
  if (width > 50) width = 50;
  if (width < 10) width = 10;
  int filled = permille * width / 1000;
  std::string bar = "\r[";
  bar.append(size_t(filled), '#');
  bar.append(size_t(width - filled), ' ');
  char tail[16];
  std::snprintf(tail, sizeof tail, "] %3d%%", permille / 10);
  bar += tail;
  fputs(bar.c_str(), stderr);
  fflush(stderr);
  barShown_ = true;
}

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
    clearProgress();
    std::fprintf(stderr, "jox: %s exists and was kept (no terminal to ask; use --overwrite all or skip)\n",
                 shownUtf8(displayPath(showable(name))).c_str());
    ++errorLines;
    ++refusedQuestions;
    *answer = 'N';
    return;
  }
  for (;;) {
    clearProgress();
    fprintf(stderr, "%s exists (%lld bytes in the archive). Replace? [y]es [n]o [A]ll [N]one [r]ename [c]ancel: ",
            shownUtf8(displayPath(showable(name))).c_str(), static_cast<long long>(size));
    fflush(stderr);
    std::string reply;
    if (!readAnswer(reply, true)) {
      cancelled_ = true;
      *answer = 'C';
      return;
    }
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
      fputs("new name: ", stderr);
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
      copyTerminated(name, newName.c_str(), 1024);
      *answer = 'R';
      return;
    }
  }
}

bool ConsoleServices::askPassword(int kind, const char* name, char* password, int capacity) {
  if (havePassword_) {
    copyTerminated(password, password_, capacity);
    return true;
  }
  const std::string what = kind == 2 ? "the archive headers of " + showable(name) : showable(name);
  if (!canAsk()) {
    line(true, what + " needs a password (no terminal to ask; use -p or JOX_PASSWORD)");
    ++refusedQuestions;
    return false;
  }
  clearProgress();
  fputs("password for ", stderr);
  writeConsole(stderr, shownAnsi(what));
  fputs(": ", stderr);
  fflush(stderr);
  std::string typed;
  bool ok = readAnswer(typed, false) && !typed.empty() && int(typed.size()) < capacity;
  if (ok) {
    copyTerminated(password, typed.c_str(), capacity);
    setPassword(typed);
  } else {
    ++refusedQuestions;
  }
  secureZero(typed.data(), typed.size());
  return ok;
}

bool ConsoleServices::askNextVolume(char* name) {
  if (!canAsk()) {
    clearProgress();
    std::fprintf(stderr, "jox: volume %s is missing (no terminal to ask)\n",
                 shownUtf8(displayPath(showable(name))).c_str());
    ++errorLines;
    ++refusedQuestions;
    return false;
  }
  clearProgress();
  fprintf(stderr, "volume %s is missing. Press Enter to try again, type another path, or q to stop: ",
          shownUtf8(displayPath(showable(name))).c_str());
  fflush(stderr);
  std::string reply;
  if (!readAnswer(reply, true) || reply == "q" || reply == "Q") {
    ++refusedQuestions;
    return false;
  }
  if (!reply.empty()) {
    for (char& c : reply)
      if (c == '/') c = '\\';
    copyTerminated(name, reply.c_str(), 1024);
  }
  return true;
}

int ConsoleServices::askRetry(const char* text, const char*) {
  if (!canAsk()) return 0;
  clearProgress();
  writeConsole(stderr, shownAnsi(showable(text)));
  fputs(" Retry? [y/N]: ", stderr);
  fflush(stderr);
  std::string reply;
  if (!readAnswer(reply, true)) return 0;
  return reply == "y" || reply == "Y" ? 1 : 0;
}

int ConsoleServices::ntMajorVersion() { return systemNtMajorVersion(); }

void ConsoleServices::fatalExitHook() {
  // A build ended by a write error leaves no temporary volume behind.
  removeTemporaryOutputs();
  clearProgress();
  fflush(stdout);
  fflush(stderr);
}

int ConsoleServices::cancelState() { return cancelled_ || interruptRequested() ? 1 : 0; }
