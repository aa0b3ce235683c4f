/*
 * Opens the archive, checks its main header and makes sure the reader is still open; a failed step
 * ends with the shared reporter's exit code.
 */
#include "cli/archive_open.h"

#include "archive/reader.h"
#include "platform/errors.h"
#include "platform/message_ids.h"
#include "platform/services.h"

int openArchiveForReading(ArchiveReader& reader, const char* ansiName, const char16_t* wideName) {
  if (!reader.openReported(ansiName, wideName)) {
    errorReporter().setCode(ArchiveUnopened);
    return errorReporter().exitCode;
  }
  if (!reader.checkArchive(true)) {
    // Reported before close(), while the reader still holds the archive it names.
    services().reportError(reader.fileName, services().stringById(kMsgBadArchive));
    reader.close();
    errorReporter().setCode(Failed);
    return errorReporter().exitCode;
  }
  if (!reader.isOpen()) return errorReporter().exitCode;
  return -1;
}
