/*
 * Looks up the format text of a message id and passes the variable arguments on to the services.
 */
#include "archive/messages.h"

#include <cstdarg>

#include "platform/services.h"

void reportArchiveMessage(const char* archiveName, int id, ...) {
  EngineServices& ui = services();
  const char* format = ui.stringById(id);
  va_list args;
  va_start(args, id);
  ui.vreportError(archiveName, format, args);
  va_end(args);
}
