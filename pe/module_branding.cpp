/*
 * Replaces chosen resources of a module held in memory and, if asked, its time stamp. brandModule
 * parses the image, edits a flat list of its resources, has the tree written out again and the
 * image rebuilt around it in a second buffer. That buffer takes the place of the caller's bytes
 * only in the last step, after everything that can fail.
 */
#include "pe/module_branding.h"

#include <algorithm>
#include <set>

#include "pe/byte_view.h"
#include "pe/pe_image.h"
#include "pe/resource_tree.h"

namespace {

// An empty string in a type or name means that the number identifies it.
bool isType(const Resource& r, uint32_t type) { return r.type.name.empty() && r.type.id == type; }
bool isNumbered(const Resource& r, uint32_t type, uint32_t id) {
  return isType(r, type) && r.name.name.empty() && r.name.id == id;
}

// The language the replaced resource had, or fallback when there was none.
uint32_t languageOf(const std::vector<Resource>& resources, uint32_t type, uint32_t id, uint32_t fallback) {
  // With several languages of the same resource, the first in the list decides.
  for (const Resource& r : resources)
    if (isNumbered(r, type, id)) return r.language;
  return fallback;
}

void replaceIcon(std::vector<Resource>& resources, const Branding& b, uint32_t language) {
  // This lookup has to come before the erase below, which removes the resource it reads.
  language = languageOf(resources, kResourceGroupIcon, b.iconGroupId, language);
  // The images of the old group go with it; images other groups name stay.
  std::set<uint32_t> oldImages;
  for (const Resource& r : resources) {
    if (!isNumbered(r, kResourceGroupIcon, b.iconGroupId)) continue;
    const ByteView group{r.data};
    uint32_t count = group.has(0, 6) ? group.u16(4) : 0;
    // Entries are 14 bytes with the image id at offset 12, so the second id is at 6 + 14 + 12 =
    // 32. A count larger than the data ends the loop early.
    for (uint32_t i = 0; i < count && group.has(6 + i * 14, 14); ++i) oldImages.insert(group.u16(6 + i * 14 + 12));
  }
  std::erase_if(resources, [&](const Resource& r) {
    return isNumbered(r, kResourceGroupIcon, b.iconGroupId) ||
           (isType(r, kResourceIcon) && r.name.name.empty() && oldImages.count(r.name.id));
  });
  // Collected after the erase, so the old group's ids can be used again. With 1 and 3 still taken,
  // two new images get 2 and 4.
  std::set<uint32_t> taken;
  for (const Resource& r : resources)
    if (isType(r, kResourceIcon) && r.name.name.empty()) taken.insert(r.name.id);
  std::vector<uint16_t> ids;
  uint32_t next = 1;
  for (const IconImage& image : b.icon) {
    while (taken.count(next)) ++next;
    ids.push_back(uint16_t(next));
    resources.push_back({{kResourceIcon, {}}, {next, {}}, language, 0, image.data});
    ++next;
  }
  // The group comes last because it lists the ids just given out.
  resources.push_back({{kResourceGroupIcon, {}}, {b.iconGroupId, {}}, language, 0, iconGroup(b.icon, ids)});
}

void replaceNumbered(std::vector<Resource>& resources, uint32_t type, uint32_t id, uint32_t language,
                     std::vector<uint8_t> data) {
  language = languageOf(resources, type, id, language);
  // Copies in all languages go, and one takes their place.
  std::erase_if(resources, [&](const Resource& r) { return isNumbered(r, type, id); });
  resources.push_back({{type, {}}, {id, {}}, language, 0, std::move(data)});
}

}  // namespace

PeFault brandModule(std::vector<uint8_t>& module, const Branding& b) {
  PeImage image;
  if (PeFault fault = readPeImage(module, image); fault != PeFault::None) return fault;
  std::vector<uint8_t> out;
  if (b.changesResources()) {
    std::vector<Resource> resources;
    if (PeFault fault = readResources(image, resources); fault != PeFault::None) return fault;
    // Read before the replacements, which erase and append and so may change which resource is
    // first.
    const uint32_t language = resources.empty() ? 0 : resources[0].language;
    if (!b.icon.empty()) replaceIcon(resources, b, language);
    if (!b.bitmap.empty()) replaceNumbered(resources, kResourceBitmap, b.bitmapId, language, b.bitmap);
    if (!b.version.empty()) {
      // One version resource: any other the module had would be read first.
      std::erase_if(resources, [](const Resource& r) { return isType(r, kResourceVersion); });
      resources.push_back({{kResourceVersion, {}}, {1, {}}, language, 0,
                           versionResource(b.version, uint16_t(language))});
    }
    // Resource data is located by image address, so the tree is written for the address the
    // section has now and keeps after the rebuild.
    std::vector<uint8_t> section = writeResources(resources, image.directoryRva(kDirectoryResources));
    if (PeFault fault = replaceResourceSection(image, section, out); fault != PeFault::None) return fault;
  } else {
    out = module;
  }
  if (b.timestamp) {
    put32(out, image.timestampOffset(), *b.timestamp);
    // The checksum covers the time stamp, so it is computed after the stamp is written, even if
    // the rebuild has already set one.
    put32(out, image.checksumOffset(), peChecksumOf(out, image.checksumOffset()));
  }
  module = std::move(out);
  return PeFault::None;
}
