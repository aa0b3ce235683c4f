#include "support/fake_module.h"

#include "resources/module_marker.h"

FakeModuleOptions::FakeModuleOptions() : markerId(QUILLO_MODULE_MARKER_ID), markerText(QUILLO_MODULE_MARKER_TEXT) {}

namespace {

void put16(std::string& out, size_t at, uint32_t v) {
  out[at] = char(v & 0xFF);
  out[at + 1] = char(v >> 8 & 0xFF);
}
void put32(std::string& out, size_t at, uint32_t v) {
  put16(out, at, v & 0xFFFF);
  put16(out, at + 2, v >> 16);
}

}  // namespace

std::string fakeModuleImage(const FakeModuleOptions& o) {
  constexpr size_t kPe = 0x40;
  constexpr size_t kOptional = kPe + 24;
  const size_t optionalSize = o.pe32Plus ? 240 : 224;
  const size_t directories = kOptional + (o.pe32Plus ? 112 : 96);
  const size_t sectionTable = kOptional + optionalSize;
  constexpr uint32_t kRawOffset = 0x200;
  constexpr uint32_t kRva = 0x1000;
  // The resource tree: root (type), type (id), language, data entry, data.
  constexpr uint32_t kTypeDir = 0x18, kNameDir = 0x30, kDataEntry = 0x48, kData = 0x58;
  const uint32_t rsrcSize = kData + uint32_t(o.markerText.size());

  std::string image(kRawOffset + ((rsrcSize + 0x1FF) & ~0x1FFu), '\0');
  image[0] = 'M';
  image[1] = 'Z';
  put32(image, 0x3C, kPe);
  image.replace(kPe, 4, "PE\0\0", 4);
  put16(image, kPe + 4, o.machine);
  put16(image, kPe + 6, 1);
  put16(image, kPe + 20, uint32_t(optionalSize));
  put16(image, kPe + 22, 0x0002 | 0x0100 | (o.library ? 0x2000 : 0));
  put16(image, kOptional, o.pe32Plus ? 0x020B : 0x010B);
  put16(image, kOptional + 68, 2);  // a GUI program
  put32(image, directories - 4, 16);
  put32(image, directories + 2 * 8, kRva);
  put32(image, directories + 2 * 8 + 4, rsrcSize);
  image.replace(sectionTable, 5, ".rsrc");
  put32(image, sectionTable + 8, rsrcSize);
  put32(image, sectionTable + 12, kRva);
  put32(image, sectionTable + 16, uint32_t(image.size() - kRawOffset));
  put32(image, sectionTable + 20, kRawOffset);

  const size_t r = kRawOffset;
  auto directory = [&](uint32_t at, uint32_t id, uint32_t target) {
    put16(image, r + at + 14, 1);  // one entry with a numeric id
    put32(image, r + at + 16, id);
    put32(image, r + at + 20, target);
  };
  directory(0, 10, 0x80000000u | kTypeDir);
  directory(kTypeDir, o.markerId, 0x80000000u | kNameDir);
  directory(kNameDir, 0x0804, kDataEntry);
  put32(image, r + kDataEntry, kRva + kData);
  put32(image, r + kDataEntry + 4, uint32_t(o.markerText.size()));
  image.replace(r + kData, o.markerText.size(), o.markerText);
  return image + o.tail;
}
