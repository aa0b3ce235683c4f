// Security descriptors ("ACL") and alternate data streams ("STM") that the
// service headers behind an extracted file carry for it. Times and
// attributes are set by the driver itself (the order matters there: times
// through the open file, attributes after the last write).
#pragma once

struct ExtractOptions;
class ArchiveReader;

// Applies the reader's current service header to the named file when it is
// an "ACL" (only with options.restoreSecurity) or an "STM" header; other
// service headers are ignored. wideName may be null.
void applyServiceData(const ExtractOptions& options, ArchiveReader& reader, const char* name,
                      const char16_t* wideName);
void restoreAcl(ArchiveReader& reader, const char* name, const char16_t* wideName);
void restoreStream(ArchiveReader& reader, const char* name, const char16_t* wideName);
// Requests the security and restore privileges, once per process.
void enablePrivileges();

// Whether the security privilege was granted (false before the first
// request); and a fresh start for tests.
bool securityPrivilegeGranted();
void resetPrivilegesForTests();
