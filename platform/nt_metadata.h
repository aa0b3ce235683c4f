// Security descriptors and alternate data streams of extracted files: what
// the system offers for the archive's "ACL" and "STM" service data. Where the
// system or the file system has no such thing the "supported" queries give
// false and the caller skips the data.
#pragma once
#include <cstdint>

// Security information bits for setFileSecurity.
enum SecurityInfo : uint32_t {
  OwnerSecurityInfo = 0x1,
  GroupSecurityInfo = 0x2,
  DaclSecurityInfo = 0x4,
  SaclSecurityInfo = 0x8,
};

// The system can apply self-relative security descriptors to files.
bool securityDescriptorsSupported();
// Enables one privilege ("SeSecurityPrivilege", "SeRestorePrivilege") in the
// process token; true only when it was granted. False where there are none.
bool enablePrivilege(const char* privilegeName);
// Applies a self-relative security descriptor (SetFileSecurityW with the
// non-empty UTF-16 name, else SetFileSecurityA). False on failure and where
// not supported (last system error ErrorNotSupported).
bool setFileSecurity(const char* name, const char16_t* wideName, uint32_t information,
                     const uint8_t* descriptor, uint32_t size);

// The file system holding the named file (which need not exist yet) keeps
// named streams ("file:stream"); false where it would create a plain file
// with a colon in its name instead.
bool namedStreamsSupported(const char* name, const char16_t* wideName);
