/*
 * Builds a small PE image in a string of zeros. All sizes are worked out first, because the string
 * is allocated once and headers, resource tree and optional relocation section are then written in
 * place by offset. Only the tail is appended, behind the last section.
 */
#include "support/fake_module.h"

#include "resources/module_marker.h"

FakeModuleOptions::FakeModuleOptions() : markerId(QUILLO_MODULE_MARKER_ID), markerText(QUILLO_MODULE_MARKER_TEXT) {}

namespace {

// Overwrites bytes in place, so both positions must already lie inside the string.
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
  // Both forms end in 16 directories of 8 bytes: 112 + 128 = 240 and 96 + 128 = 224.
  const size_t optionalSize = o.pe32Plus ? 240 : 224;
  const size_t directories = kOptional + (o.pe32Plus ? 112 : 96);
  const size_t sectionTable = kOptional + optionalSize;
  constexpr uint32_t kRawOffset = 0x200;
  constexpr uint32_t kRva = 0x1000;
  // The resource tree: root (type), type (id), language, data entry, data.
  constexpr uint32_t kTypeDir = 0x18, kNameDir = 0x30, kDataEntry = 0x48, kData = 0x58;
  const uint32_t rsrcSize = kData + uint32_t(o.markerText.size());

  // Rounded up to the file alignment: a marker of 100 bytes makes rsrcSize 188, which takes 512
  // bytes in the file.
  const uint32_t rsrcRaw = (rsrcSize + 0x1FF) & ~0x1FFu;
  // One relocation block: page 0x1000, one entry of type 3 at offset 0 and a padding entry.
  const std::string relocationBlock("\x00\x10\x00\x00\x0C\x00\x00\x00\x00\x30\x00\x00", 12);
  const uint32_t relocRva = kRva + ((rsrcSize + 0xFFF) & ~0xFFFu);
  std::string image(kRawOffset + rsrcRaw + (o.relocations ? 0x200 : 0), '\0');
  image[0] = 'M';
  image[1] = 'Z';
  put32(image, 0x3C, kPe);
  // The explicit length keeps the two zero bytes, and replacing as many bytes as are written
  // leaves later offsets unchanged.
  image.replace(kPe, 4, "PE\0\0", 4);
  put16(image, kPe + 4, o.machine);
  put16(image, kPe + 6, o.relocations ? 2 : 1);
  put16(image, kPe + 20, uint32_t(optionalSize));
  put16(image, kPe + 22, 0x0002 | 0x0100 | (o.library ? 0x2000 : 0));
  put16(image, kOptional, o.pe32Plus ? 0x020B : 0x010B);
  put32(image, kOptional + 32, 0x1000);  // section alignment
  put32(image, kOptional + 36, 0x200);   // file alignment
  // relocRva is the first page after the resources, so without relocations it is already the image
  // size; with them one page more is needed.
  put32(image, kOptional + 56, (o.relocations ? relocRva + 0x1000 : relocRva));  // image size
  put32(image, kOptional + 60, kRawOffset);
  put16(image, kOptional + 68, 2);  // a GUI program
  put32(image, directories - 4, 16);
  // Directory 2 is the resource table; directory 5, set further down, is the relocation table.
  put32(image, directories + 2 * 8, kRva);
  put32(image, directories + 2 * 8 + 4, rsrcSize);
  image.replace(sectionTable, 5, ".rsrc");
  put32(image, sectionTable + 8, rsrcSize);
  put32(image, sectionTable + 12, kRva);
  put32(image, sectionTable + 16, rsrcRaw);
  put32(image, sectionTable + 20, kRawOffset);
  put32(image, sectionTable + 36, 0x40000040u);  // initialised data, readable
  if (o.relocations) {
    const size_t h = sectionTable + 40;
    image.replace(h, 6, ".reloc");
    put32(image, h + 8, uint32_t(relocationBlock.size()));
    put32(image, h + 12, relocRva);
    put32(image, h + 16, 0x200);
    put32(image, h + 20, kRawOffset + rsrcRaw);
    put32(image, h + 36, 0x42000040u);
    put32(image, directories + 5 * 8, relocRva);
    put32(image, directories + 5 * 8 + 4, uint32_t(relocationBlock.size()));
    image.replace(kRawOffset + rsrcRaw, relocationBlock.size(), relocationBlock);
  }

  const size_t r = kRawOffset;
  // A table is a 16-byte header and one 8-byte entry, 24 bytes in all, which gives the offsets 0,
  // 0x18, 0x30 and then 0x48 for the data entry.
  auto directory = [&](uint32_t at, uint32_t id, uint32_t target) {
    put16(image, r + at + 14, 1);  // one entry with a numeric id
    put32(image, r + at + 16, id);
    put32(image, r + at + 20, target);
  };
  // The high bit says that the target is another table. The language level leaves it clear because
  // it leads to the data entry. Type 10 is RCDATA.
  directory(0, 10, 0x80000000u | kTypeDir);
  directory(kTypeDir, o.markerId, 0x80000000u | kNameDir);
  directory(kNameDir, 0x0804, kDataEntry);
  // The tables use offsets from the start of the section, but the data entry needs an address
  // relative to the image, hence kRva.
  put32(image, r + kDataEntry, kRva + kData);
  put32(image, r + kDataEntry + 4, uint32_t(o.markerText.size()));
  image.replace(r + kData, o.markerText.size(), o.markerText);
  return image + o.tail;
}
