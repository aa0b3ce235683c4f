// The installer author's own icon, picture, version texts and time stamp put
// into a copy of the module: its resource tree is read, the resources
// replaced or added, and the resource section rebuilt (the image's other
// sections, the marker resource included, stay as they were).
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "pe/icon_file.h"
#include "pe/pe_fault.h"
#include "pe/version_info.h"

struct Branding {
  uint32_t iconGroupId = 0;             // the RT_GROUP_ICON the module loads
  uint32_t bitmapId = 0;                // the RT_BITMAP the dialogs show
  std::vector<IconImage> icon;          // empty: the module's icon stays
  std::vector<uint8_t> bitmap;          // RT_BITMAP data; empty: the module's stays
  std::vector<VersionString> version;   // empty: no version resource is written
  std::optional<uint32_t> timestamp;    // the header's time stamp (seconds since 1970)

  bool changesResources() const { return !icon.empty() || !bitmap.empty() || !version.empty(); }
};

// Rewrites module in place; on a fault it is left as it was. A replaced
// resource keeps its language; a new one (the version) takes that of the
// module's first resource.
PeFault brandModule(std::vector<uint8_t>& module, const Branding& branding);
