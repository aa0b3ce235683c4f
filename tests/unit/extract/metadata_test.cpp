// Which "ACL" service headers the driver hands on for a security
// descriptor: only those behind a completed file or folder, only when
// restoring security was asked for, and only on NT-family systems that keep
// descriptors.
#include <gtest/gtest.h>

#include <filesystem>

#include "extract_harness.h"
#include "platform/errors.h"
#include "platform/nt_metadata.h"

namespace {

class MetadataTest : public ExtractTest {};

TEST_F(MetadataTest, AclIsUnpackedOnlyBehindACompletedEntryWhenAsked) {
  // The descriptor's data carries a wrong CRC: an "ACL" header that is
  // unpacked ends the run with DataDamaged, one that is passed over leaves
  // it clean. That tells the two apart without a working SetFileSecurity.
  struct Case {
    const char* what;
    bool folder;
    const char* mask;
    bool restoreSecurity;
    int ntMajor;
    bool unpacked;
  };
  const Case cases[] = {
      {"behind an extracted file", false, "*", true, 6, true},
      {"behind an extracted folder", true, "*", true, 6, true},
      {"behind a skipped file", false, "other.txt", true, 6, false},
      {"restoring security not asked for", false, "*", false, 6, false},
      {"not an NT-family system", false, "*", true, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(dir.native("out"));
    services.lines.clear();
    Bytes bytes = buildArchive({}, [&](ArchiveWriter& w) {
      if (c.folder)
        w.addEntry(folderEntry("host"), nullptr, 0);
      else
        w.addEntry(storedEntry("host", "host data"), reinterpret_cast<const uint8_t*>("host data"), 9);
      const std::string descriptor(20, '\x01');
      WriterEntry acl = storedEntry("ACL", descriptor);
      acl.fileCrc ^= 1;
      w.addService(acl, reinterpret_cast<const uint8_t*>(descriptor.data()), descriptor.size());
      w.addEntry(storedEntry("other.txt", "other"), reinterpret_cast<const uint8_t*>("other"), 5);
    });
    std::string archive = put("acl.jox", bytes);
    services.ntMajor = c.ntMajor;
    ExtractRequest r;
    r.archives = {archive};
    r.dest = dir.path("out");
    r.masks = {c.mask};
    r.restoreSecurity = c.restoreSecurity;
    ExtractRun run = runExtraction(r);
    // Where the system keeps no descriptors (Linux) nothing is ever unpacked.
    const bool expectUnpacked = c.unpacked && securityDescriptorsSupported();
    EXPECT_EQ(run.exitCode, expectUnpacked ? DataDamaged : Clean);
    EXPECT_TRUE(services.errors().empty()) << "the service messages have no text";
    EXPECT_EQ(out("other.txt"), "other");
    if (c.mask[0] == '*') {
      EXPECT_TRUE(outExists("host"));
    }
  }
}

}  // namespace
