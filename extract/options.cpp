#include "extract/options.h"

#include "extract/secure_zero.h"

ExtractOptions::ExtractOptions() {
  secureZero(command, sizeof command);
  secureZero(destPath, sizeof destPath);
  secureZero(destPathWide, sizeof destPathWide);
  secureZero(password, sizeof password);
}

ExtractOptions::~ExtractOptions() {
  fileMasks.clear();
  archiveNames.clear();
  secureZero(command, sizeof command);
  secureZero(destPath, sizeof destPath);
  secureZero(destPathWide, sizeof destPathWide);
  secureZero(password, sizeof password);
  restoreSecurity = false;
  mtimeMode = ctimeMode = atimeMode = overwriteMode = 0;
}
