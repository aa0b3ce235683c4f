/*
 * Zeroes an extraction's text buffers at construction and again at destruction, so the password
 * does not outlive the object.
 */
#include "extract/options.h"

#include "crypto/wipe.h"

ExtractOptions::ExtractOptions() {
  // Zeroed buffers read as empty strings until the caller fills them.
  secureWipe(command, sizeof command);
  secureWipe(destPath, sizeof destPath);
  secureWipe(destPathWide, sizeof destPathWide);
  secureWipe(password, sizeof password);
}

ExtractOptions::~ExtractOptions() {
  fileMasks.clear();
  archiveNames.clear();
  // Wiping whole arrays also clears old bytes behind a shorter string's terminator.
  secureWipe(command, sizeof command);
  secureWipe(destPath, sizeof destPath);
  secureWipe(destPathWide, sizeof destPathWide);
  secureWipe(password, sizeof password);
  restoreSecurity = false;
  mtimeMode = ctimeMode = atimeMode = overwriteMode = 0;
}
