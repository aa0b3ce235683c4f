// The resource tree of an image (type, name, language, data) read into a
// flat list and written back as a resource section.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "pe/pe_image.h"

inline constexpr uint32_t kResourceBitmap = 2;
inline constexpr uint32_t kResourceIcon = 3;
inline constexpr uint32_t kResourceRcdata = 10;
inline constexpr uint32_t kResourceGroupIcon = 14;
inline constexpr uint32_t kResourceVersion = 16;

// A number, or a name when name is not empty.
struct ResourceName {
  uint32_t id = 0;
  std::u16string name;
  bool operator==(const ResourceName&) const = default;
};

struct Resource {
  ResourceName type;
  ResourceName name;
  uint32_t language = 0;
  uint32_t codePage = 0;
  std::vector<uint8_t> data;
};

// The module's resources in the order of its tree; ModuleResources when the
// tree is damaged, deeper or shallower than type, name and language, or
// names data outside the image.
PeFault readResources(const PeImage& image, std::vector<Resource>& resources);

// A resource section for the address rva: the directories (names before
// numbers, each in ascending order, as the loader's binary search needs),
// the data entries, the names, then the data, 8-byte aligned.
std::vector<uint8_t> writeResources(const std::vector<Resource>& resources, uint32_t rva);
