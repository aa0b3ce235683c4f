// Process-wide error reporting: the exit code the process will end with,
// the merge rule, the fatal exit and the standard reports of file and memory
// failures (their texts come from the string table through the services).
#pragma once
#include <cstdint>

#include "platform/message_ids.h"

enum ExitCode : int32_t {
  Clean = 0,
  Warned = 1,
  Failed = 2,
  DataDamaged = 3,
  WriteFailed = 5,
  ArchiveUnopened = 6,
  NoMemory = 8,
  CreateFailed = 9,
  Cancelled = 255,
};

// Message ids of the standard reports (kMsgNoMemory, kMsgCannotOpen, ...).
using ReportId = MessageId;

struct ErrorReporter {
  int32_t exitCode = Clean;
  int32_t errorCount = 0;

  void reset();
  void setCode(int32_t code);
};

// The one process-wide reporter.
ErrorReporter& errorReporter();

// Ends the process: setCode, closeAll, the services' fatalExitHook, then the
// process exit with `code` itself (not the merged code). Never returns.
[[noreturn]] void exitWith(int32_t code);

// Tests replace the final process exit (for example with a longjmp or a
// thrown exception in test code); production never sets it.
using ExitHook = void (*)(int32_t code);
void setExitHookForTests(ExitHook hook);

void reportOpenError(const char* name);
void reportCreateError(const char* name);
[[noreturn]] void reportReadError(const char* name);
[[noreturn]] void reportWriteError(const char* name);
bool askRetryWrite(const char* name);
[[noreturn]] void reportCloseError(const char* name);
[[noreturn]] void reportSeekError(const char* name);
[[noreturn]] void reportOutOfMemory();
