// The engine service contract: everything the engine needs from the user
// interface. Implemented by the installer's dialogs, the console tool and the
// scripted test double. The engine reaches the one active instance through
// services().
#pragma once
#include <cstdarg>
#include <cstdint>

#include "platform/system.h"

class EngineServices {
 public:
  virtual ~EngineServices() = default;

  // Text of a string-table id (ANSI code page); empty for an unknown id.
  // Valid until eight further calls.
  virtual const char* stringById(int id) = 0;

  // Formatted error shown and counted, unless cancelled or the format is empty.
  // Must keep the thread's last system error code unchanged.
  virtual void vreportError(const char* archiveName, const char* format, va_list args) = 0;
  // format null: only counted; empty: nothing; else shown as an error line and counted.
  virtual void vlogError(const char* format, va_list args) = 0;
  virtual void vlogMessage(const char* format, va_list args) = 0;
  virtual void logText(const char* text) = 0;

  virtual bool announceEntry(const char* name, bool skipping) = 0;
  virtual void announceArchive(char command, const char* name) = 0;
  virtual void showProgress(int64_t total, int64_t current, int64_t entryTotal, int64_t entryDone) = 0;
  virtual void handlePendingMessage() = 0;

  // answer receives one of 'Y', 'N', 'R', 'C'; name (1,024 bytes) may be changed.
  virtual void askOverwrite(char* answer, char* name, uint32_t dosTime, int64_t size) = 0;
  // kind 1: entry data (name = entry), 2: encrypted headers (name = archive).
  virtual bool askPassword(int kind, const char* name, char* password, int capacity) = 0;
  // name (1,024 bytes) may be edited; false: refused.
  virtual bool askNextVolume(char* name) = 0;
  // The data of entry name failed its check with the password the user
  // typed for it: true with a new password to try the entry again, false to
  // report it as it is. Unless overridden, nobody is asked again.
  virtual bool askPasswordAgain(const char* /*name*/, char* /*password*/, int /*capacity*/) { return false; }

  // The write-retry question (text: formatted kMsgWriteError, caption:
  // kMsgErrorCaption): 1 Retry, 0 Cancel, -1 not answered here, in which case the
  // platform asks itself (the Windows backend's Retry/Cancel message box
  // owned by ownerWindow()) or, where it has no way to ask, cancels.
  virtual int askRetry(const char* /*text*/, const char* /*caption*/) { return -1; }

  virtual int ntMajorVersion() = 0;
  virtual void afterMessage() {}
  virtual void afterError() {}
  virtual void fatalExitHook() {}

  // The two application-state fields the engine reads.
  virtual int cancelState() = 0;
  virtual void* ownerWindow() { return nullptr; }

  // Variadic front ends.
  void reportError(const char* archiveName, const char* format, ...);
  void logError(const char* format, ...);
  void logMessage(const char* format, ...);
};

// Empty texts, nothing shown, every question refused (a replace question
// answered "N"), the system's ntMajorVersion. It stands in until the
// application installs its services, and quiet users (benchmarks, fuzzing)
// derive from it and override only what they answer differently.
class SilentServices : public EngineServices {
 public:
  const char* stringById(int) override { return ""; }
  void vreportError(const char*, const char*, va_list) override {}
  void vlogError(const char*, va_list) override {}
  void vlogMessage(const char*, va_list) override {}
  void logText(const char*) override {}
  bool announceEntry(const char*, bool) override { return true; }
  void announceArchive(char, const char*) override {}
  void showProgress(int64_t, int64_t, int64_t, int64_t) override {}
  void handlePendingMessage() override {}
  void askOverwrite(char* answer, char*, uint32_t, int64_t) override { *answer = 'N'; }
  bool askPassword(int, const char*, char*, int) override { return false; }
  bool askNextVolume(char*) override { return false; }
  int askRetry(const char*, const char*) override { return 0; }
  int ntMajorVersion() override { return systemNtMajorVersion(); }
  int cancelState() override { return 0; }
};

// The active implementation; set by the application before any engine call.
// Until then (and after setServices(nullptr)) a SilentServices answers.
EngineServices& services();
void setServices(EngineServices* impl);
// The installed implementation, null when none is.
EngineServices* installedServices();
