// The engine's services on the start dialog: texts by id, log lines in the
// dialog's text area (errors bold and dark red), progress, the password,
// replace and next-volume questions, the message pump, and the hook that
// shows the final state before a fatal exit. With no start window the
// window work is skipped and every service still returns its result.
#pragma once
#include <cstdint>

#include "platform/services.h"

class SfxServices final : public EngineServices {
 public:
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
  int ntMajorVersion() override;
  void fatalExitHook() override;
  int cancelState() override;
  void* ownerWindow() override;
};

// The installer's one services object.
SfxServices& sfxServices();

// The progress bar position for total and current (low 32 bits of each).
int progressPercent(uint32_t total, uint32_t current);

// Appends one line (CR LF added) to the log of the start dialog.
void appendLogLine(const char* text, bool error);
