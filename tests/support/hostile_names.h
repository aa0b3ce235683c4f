// A table of hostile stored names (parent steps in every position, absolute,
// drive and server forms, names of dots and spaces, trailing dots and
// spaces, streams, lead bytes before separators, UTF-16 forms, device
// names) and an archive of them built with the block writer. The Linux
// tests extract it with jox, the end-to-end tests with the installer: in
// both, nothing may appear beside the destination, and the names with a
// known place must land there.
#pragma once
#include <string>
#include <vector>

#include "archive/writer.h"
#include "archive_fixtures.h"

struct HostileName {
  std::string oem;         // the OEM bytes as stored
  std::u16string wide;     // the UTF-16 form, with a form other than Oem
  NameForm form = NameForm::Oem;
  bool folder = false;     // a folder entry that would make what it names read-only, hidden and system
  // Where the entry lands below the destination ("/" separated), "" when
  // it is refused, "?" when that depends on the file system (only that it
  // stays inside is checked).
  std::string landsAt;
  bool device = false;     // a device name on Windows
};

const std::vector<HostileName>& hostileNames();
// What a file entry of row index holds.
std::string hostileContent(size_t index);
// The rows (devices or the others) as one archive after prefix (a module,
// for an installer), with an optional comment (an install script).
Bytes hostileArchive(bool devices, const Bytes& prefix = {}, const std::string& comment = "");
