// Linux keeps neither Windows security descriptors nor named streams: the
// archive's "ACL" and "STM" data are skipped.
#include "platform/nt_metadata.h"
#include "platform/posix/posix_sys.h"
#include "platform/system.h"

bool securityDescriptorsSupported() { return false; }

bool enablePrivilege(const char*) {
  posix::setError(ErrorNotSupported);
  return false;
}

bool setFileSecurity(const char*, const char16_t*, uint32_t, const uint8_t*, uint32_t) {
  posix::setError(ErrorNotSupported);
  return false;
}

bool namedStreamsSupported(const char*, const char16_t*) { return false; }
