#include "platform/errors.h"

#include "platform/backend.h"
#include "platform/file.h"
#include "platform/services.h"
#include "platform/strings.h"
#include "platform/system.h"

namespace {
ErrorReporter gReporter;
ExitHook gExitHook = nullptr;
bool gExiting = false;

void logWithName(int id, const char* name) {
  services().reportError("", services().stringById(id), name ? name : "");
}
}  // namespace

ErrorReporter& errorReporter() { return gReporter; }

void ErrorReporter::reset() {
  exitCode = Clean;
  errorCount = 0;
}

// A later warning never hides an earlier error, a fatal error outranks only
// warnings, and the specific codes always win (the last one standing).
// Clean is counted but never lowers a recorded code.
void ErrorReporter::setCode(int32_t code) {
  ++errorCount;
  switch (code) {
    case Clean:
      break;
    case Warned:
    case Cancelled:
      if (exitCode == Clean) exitCode = code;
      break;
    case Failed:
      if (exitCode == Clean || exitCode == Warned) exitCode = code;
      break;
    default:
      exitCode = code;
      break;
  }
}

void setExitHookForTests(ExitHook hook) { gExitHook = hook; }

void exitWith(int32_t code) {
  // A fatal error met while closing the files or inside the hook must not
  // run the exit sequence a second time.
  if (!gExiting) {
    gExiting = true;
    gReporter.setCode(code);
    FileHandle::closeAll();
    services().fatalExitHook();
    gExiting = false;
  }
  if (gExitHook) gExitHook(code);
  sys::exitProcess(code);
}

void reportOpenError(const char* name) { logWithName(kMsgCannotOpen, name); }
void reportCreateError(const char* name) { logWithName(kMsgCannotCreate, name); }

void reportReadError(const char* name) {
  logWithName(kMsgReadError, name);
  exitWith(Failed);
}

void reportWriteError(const char* name) {
  logWithName(kMsgWriteError, name);
  exitWith(WriteFailed);
}

bool askRetryWrite(const char* name) {
  char text[1280];
  formatText(text, services().stringById(kMsgWriteError), name ? name : "");
  char caption[256];
  copyTerminated(caption, services().stringById(kMsgErrorCaption), int(sizeof caption));
  uint32_t saved = lastSystemError();
  int answer = services().askRetry(text, caption);
  bool retry = answer < 0 ? sys::askRetryBox(text, caption) : answer == 1;
  setLastSystemError(saved);
  return retry;
}

void reportCloseError(const char* name) {
  logWithName(kMsgCloseError, name);
  exitWith(Failed);
}

void reportSeekError(const char* name) {
  logWithName(kMsgSeekError, name);
  exitWith(Failed);
}

void reportOutOfMemory() {
  services().logError(services().stringById(kMsgNoMemory));
  exitWith(NoMemory);
}
