/*
 * Routes engine calls to the installed service object or, while there is none, to a silent
 * fallback, and packs variadic reports into the va_list virtuals. The installed object is only
 * pointed to, so it must outlive its use.
 */
#include "platform/services.h"

namespace {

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
