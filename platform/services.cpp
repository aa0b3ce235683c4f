#include "platform/services.h"

#include "platform/system.h"

namespace {

// Stands in until the application installs its services: nothing is shown
// and every question is refused, so engine code never meets a null object.
class SilentServices final : public EngineServices {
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

SilentServices gSilent;
EngineServices* gInstalled = nullptr;

}  // namespace

EngineServices& services() { return gInstalled ? *gInstalled : gSilent; }
void setServices(EngineServices* impl) { gInstalled = impl; }
EngineServices* installedServices() { return gInstalled; }

void EngineServices::reportError(const char* archiveName, const char* format, ...) {
  va_list args;
  va_start(args, format);
  vreportError(archiveName, format, args);
  va_end(args);
}

void EngineServices::logError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vlogError(format, args);
  va_end(args);
}

void EngineServices::logMessage(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vlogMessage(format, args);
  va_end(args);
}
