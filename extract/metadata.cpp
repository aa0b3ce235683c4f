#include "extract/metadata.h"

#include "archive/comment.h"
#include "archive/reader.h"
#include "extract/options.h"
#include "platform/dir.h"
#include "platform/encoding.h"
#include "platform/errors.h"
#include "platform/file.h"
#include "platform/memory.h"
#include "platform/message_ids.h"
#include "platform/nt_metadata.h"
#include "platform/path.h"
#include "platform/services.h"
#include "platform/strings.h"

namespace {

bool privilegesTried = false;
bool securityPrivilegeOn = false;

// Stream paths are the host name, ":" and the stream name; 1,026 units
// leave room for the longest the stored data may ask for.
constexpr int kStreamPathCapacity = 1026;

const char16_t* presentWide(const char16_t* wide) { return wide && wide[0] ? wide : nullptr; }

}  // namespace

void applyServiceData(const ExtractOptions& options, ArchiveReader& reader, const char* name,
                      const char16_t* wideName) {
  const char* service = reader.serviceHeader.name;
  if (options.restoreSecurity && compareText(service, "ACL") == 0) restoreAcl(reader, name, wideName);
  if (compareText(service, "STM") == 0) restoreStream(reader, name, wideName);
}

void restoreAcl(ArchiveReader& reader, const char* name, const char16_t* wideName) {
  if (services().ntMajorVersion() == 0) return;
  // Where the system keeps no descriptors the data is skipped, unread.
  if (!securityDescriptorsSupported()) return;
  DynArray<uint8_t> descriptor;
  if (!unpackService(reader, &descriptor, nullptr)) return;
  enablePrivileges();
  uint32_t information = OwnerSecurityInfo | GroupSecurityInfo | DaclSecurityInfo;
  if (securityPrivilegeOn) information |= SaclSecurityInfo;
  if (!setFileSecurity(name, presentWide(wideName), information, descriptor.data(),
                       uint32_t(descriptor.size))) {
    services().reportError(reader.fileName, services().stringById(kMsgSecurityFailed));
    errorReporter().setCode(Warned);
  }
}

void enablePrivileges() {
  if (privilegesTried) return;
  privilegesTried = true;
  securityPrivilegeOn = enablePrivilege("SeSecurityPrivilege");
  enablePrivilege("SeRestorePrivilege");
}

bool securityPrivilegeGranted() { return securityPrivilegeOn; }

void resetPrivilegesForTests() {
  privilegesTried = false;
  securityPrivilegeOn = false;
}

void restoreStream(ArchiveReader& reader, const char* name, const char16_t* wideName) {
  if (services().ntMajorVersion() == 0) return;
  // A file system without named streams would create a plain file whose
  // name contains the colon; such streams are skipped.
  if (!namedStreamsSupported(name, presentWide(wideName))) return;

  char16_t path[kStreamPathCapacity + 2];
  char16_t host[kPathCapacity];
  if (presentWide(wideName)) {
    copyTerminated(host, wideName, kPathCapacity);
  } else if (!ansiToWide(name, host, kPathCapacity)) {
    host[0] = 0;
  }
  // A one-letter host followed by ":" would be read as a drive.
  if (textLength(host) == 1) {
    copyText(path, u".\\");
    appendText(path, host);
  } else {
    copyText(path, host);
  }

  const DynArray<uint8_t>& data = reader.serviceHeader.serviceData;
  int units = data.size / 2;
  int hostLength = textLength(path);
  if (hostLength + units >= kStreamPathCapacity) {
    errorReporter().setCode(DataDamaged);
    return;
  }
  char16_t* streamName = path + hostLength;
  bytesToWide(data.data(), streamName, units);
  streamName[units] = 0;
  if (streamName[0] != u':') {
    errorReporter().setCode(DataDamaged);
    return;
  }
  makeSafePath(streamName + 1, streamName + 1);

  FoundEntry hostEntry;
  bool hostFound = statFile(name, hostEntry, presentWide(wideName));
  if (hostFound && (hostEntry.attributes & AttrReadOnly) != 0)
    setAttributesByName(name, presentWide(wideName), hostEntry.attributes & ~uint32_t(AttrReadOnly));

  FileHandle stream;
  char ansiPath[kPathCapacity];
  if (!wideToAnsi(path, ansiPath, kPathCapacity)) ansiPath[0] = 0;
  if (stream.createReported(ansiPath, path)) {
    // A stream whose unpacking failed stays open and goes when `stream` does.
    if (unpackService(reader, nullptr, &stream)) stream.close();
  }

  // Writing a stream changes the host's modification time; the host gets
  // back the times it had, and its read-only attribute.
  FileHandle hostFile;
  if (hostFound) {
    if (hostFile.open(name, presentWide(wideName), true, true)) {
      hostFile.setFileTimes(&hostEntry.rawModified, &hostEntry.rawCreated, &hostEntry.rawAccessed);
      hostFile.close();
    }
    setAttributesByName(name, presentWide(wideName), hostEntry.attributes);
  }
}
