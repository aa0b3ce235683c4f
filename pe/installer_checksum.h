// The image checksum of a whole installer (module, message block and
// archive), written into the module's header once the file is complete.
#pragma once
#include <cstdint>

// Reads the file once and writes the checksum field; false when the file
// cannot be read or written or is not a PE32 image.
bool stampInstallerChecksum(const char* name, const char16_t* wideName = nullptr);
