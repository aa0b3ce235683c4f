/*
 * Parses a PE32 image into header offsets and a section list, swaps its resource section for one
 * of another size and computes the header checksum. readPeImage has to succeed first, because the
 * directory lookups and the replacement use the offsets it has checked. The replacement splices
 * the stored bytes, then corrects the addresses, offsets and sizes that changed, and writes the
 * checksum last because it covers them all. PeChecksum keeps a running sum and length, so a file
 * can also be summed in blocks.
 */
#include "pe/pe_image.h"

#include "pe/byte_view.h"

namespace {

constexpr uint16_t kDosSignature = 0x5A4D;     // "MZ"
constexpr uint32_t kPeSignature = 0x00004550;  // "PE\0\0"
constexpr uint16_t kMagicPe32 = 0x010B;
constexpr uint32_t kFileHeaderSize = 24;
constexpr uint32_t kSectionHeaderSize = 40;
// Fields of the PE32 optional header.
constexpr uint32_t kSizeOfInitializedData = 8;
constexpr uint32_t kSectionAlignmentField = 32;
constexpr uint32_t kFileAlignmentField = 36;
constexpr uint32_t kSizeOfImage = 56;
constexpr uint32_t kDirectoryCountField = 92;
constexpr uint32_t kDirectories = 96;
constexpr uint32_t kInitializedData = 0x00000040;

// Rounds up to a multiple: 1000 at 512 gives 1511 / 512 * 512 = 1024, and 1024 stays as it is. The
// alignment must not be zero.
uint64_t alignUp(uint64_t value, uint32_t alignment) { return (value + alignment - 1) / alignment * alignment; }

}  // namespace

// Gives 0 for a directory the header lacks; a negative index turns into a huge unsigned one and
// fails the same test. Entries are 8 bytes, address then size.
uint32_t PeImage::directoryRva(int index) const {
  if (uint32_t(index) >= directoryCount) return 0;
  return ByteView{bytes}.u32(optionalHeader + kDirectories + uint32_t(index) * 8);
}

uint32_t PeImage::directorySize(int index) const {
  if (uint32_t(index) >= directoryCount) return 0;
  return ByteView{bytes}.u32(optionalHeader + kDirectories + uint32_t(index) * 8 + 4);
}

// The whole range has to lie in the stored bytes of one section, so an address in its zero-filled
// tail gives -1. For a section at 0x2000 stored at 0x600, address 0x2010 gives 0x610.
int64_t PeImage::fileOffsetOf(uint32_t rva, uint32_t size) const {
  for (const PeSection& s : sections) {
    if (rva < s.virtualAddress) continue;
    uint64_t into = uint64_t(rva) - s.virtualAddress;
    if (into + size > s.rawSize) continue;
    return int64_t(s.rawOffset + into);
  }
  return -1;
}

// Matches only the exact start of a section, not an address inside it. The replacement relies on
// this: the resource tree must begin its section, since the whole section is exchanged.
int PeImage::sectionAt(uint32_t rva) const {
  for (size_t i = 0; i < sections.size(); ++i)
    if (sections[i].virtualAddress == rva) return int(i);
  return -1;
}

PeFault readPeImage(std::span<const uint8_t> bytes, PeImage& image) {
  const ByteView file{bytes};
  const PeFault bad = PeFault::ModuleLayout;
  image = PeImage{};
  image.bytes = bytes;
  if (!file.has(0, 64) || file.u16(0) != kDosSignature) return bad;
  image.fileHeader = file.u32(0x3C);
  if (!file.has(image.fileHeader, kFileHeaderSize) || file.u32(image.fileHeader) != kPeSignature) return bad;
  uint32_t sectionCount = file.u16(image.fileHeader + 6);
  uint32_t optionalSize = file.u16(image.fileHeader + 20);
  image.optionalHeader = image.fileHeader + kFileHeaderSize;
  // The optional header must reach the directory table; this also keeps the subtraction in the
  // directory count below from wrapping.
  if (optionalSize < kDirectories || !file.has(image.optionalHeader, optionalSize) ||
      file.u16(image.optionalHeader) != kMagicPe32)
    return bad;
  image.sectionAlignment = file.u32(image.optionalHeader + kSectionAlignmentField);
  image.fileAlignment = file.u32(image.optionalHeader + kFileAlignmentField);
  // Powers of two, the file alignment from 512 to 64 KiB and not above the
  // section alignment.
  auto powerOfTwo = [](uint32_t v) { return v && !(v & (v - 1)); };
  if (!powerOfTwo(image.fileAlignment) || !powerOfTwo(image.sectionAlignment) || image.fileAlignment < 512 ||
      image.fileAlignment > 0x10000 || image.sectionAlignment < image.fileAlignment)
    return bad;
  image.directoryCount = file.u32(image.optionalHeader + kDirectoryCountField);
  // The count is limited to what the optional header has room for, so lookups stay inside it: 224
  // bytes hold (224 - 96) / 8 = 16 entries.
  if (image.directoryCount > (optionalSize - kDirectories) / 8) image.directoryCount = (optionalSize - kDirectories) / 8;
  image.sectionTable = image.optionalHeader + optionalSize;
  if (sectionCount == 0 || !file.has(image.sectionTable, uint64_t(sectionCount) * kSectionHeaderSize)) return bad;
  uint64_t lastVirtualEnd = 0;
  for (uint32_t i = 0; i < sectionCount; ++i) {
    uint64_t h = image.sectionTable + uint64_t(i) * kSectionHeaderSize;
    PeSection s{file.u32(h + 8), file.u32(h + 12), file.u32(h + 16), file.u32(h + 20), file.u32(h + 36)};
    // In address order, not overlapping, stored inside the file.
    if (s.virtualAddress < lastVirtualEnd || s.virtualAddress % image.sectionAlignment) return bad;
    if (s.rawSize && (!file.has(s.rawOffset, s.rawSize) || s.rawOffset % image.fileAlignment)) return bad;
    // The larger of the two sizes counts. At 0x1000 with size 0x1234 and alignment 0x1000, the
    // section ends at 0x3000, the lowest address the next may have.
    lastVirtualEnd = s.virtualAddress + alignUp(s.virtualSize > s.rawSize ? s.virtualSize : s.rawSize,
                                                image.sectionAlignment);
    image.sections.push_back(s);
  }
  return PeFault::None;
}

// Each refusal comes before out is first written. The section keeps its address and file offset;
// only what follows it moves.
PeFault replaceResourceSection(const PeImage& image, std::span<const uint8_t> resources, std::vector<uint8_t>& out) {
  const ByteView file{image.bytes};
  int index = image.sectionAt(image.directoryRva(kDirectoryResources));
  if (index < 0) return PeFault::ModuleResources;
  const PeSection& old = image.sections[size_t(index)];
  // A signature (its directory holds a file offset) or anything stored
  // after the last section would be cut off or left pointing elsewhere.
  uint64_t end = 0;
  for (const PeSection& s : image.sections)
    if (s.rawSize && s.rawOffset + uint64_t(s.rawSize) > end) end = s.rawOffset + uint64_t(s.rawSize);
  if (image.directorySize(kDirectorySecurity) != 0 || end != image.bytes.size()) return PeFault::ModuleSigned;
  // Stored in section order, the resources' data in one piece.
  uint64_t stored = image.sections[0].rawOffset;
  // The splice shifts all bytes behind the old section, but only sections later in the table get
  // new offsets, so table order and file order have to agree.
  for (const PeSection& s : image.sections) {
    if (s.rawSize == 0) continue;
    if (s.rawOffset < stored) return PeFault::ModuleLayout;
    stored = s.rawOffset + uint64_t(s.rawSize);
  }
  if (old.rawSize == 0) return PeFault::ModuleLayout;
  const uint32_t relocations = image.directoryRva(kDirectoryRelocations);
  for (size_t i = size_t(index) + 1; i < image.sections.size(); ++i) {
    const PeSection& s = image.sections[i];
    // Code and data are reached through addresses built into the image and cannot move. The
    // relocation table is found through its directory entry, which is corrected below.
    if (s.virtualAddress != relocations || image.directorySize(kDirectoryRelocations) > s.virtualSize)
      return PeFault::SectionAfterResources;
  }
  const uint64_t newRaw = alignUp(resources.size(), image.fileAlignment);
  const uint64_t newVirtual = alignUp(resources.size(), image.sectionAlignment);
  const uint64_t oldVirtual = alignUp(old.virtualSize > old.rawSize ? old.virtualSize : old.rawSize,
                                      image.sectionAlignment);
  if (resources.empty() || newRaw > 0x40000000u || image.bytes.size() + newRaw > 0x7FFFFFFFu)
    return PeFault::ResourcesTooLarge;
  // Both differences are negative when the new resources take less room. In memory, going from
  // 0x1800 to 0x2100 bytes at alignment 0x1000 means 0x2000 to 0x3000, so what follows moves up by
  // 0x1000.
  const int64_t rawDelta = int64_t(newRaw) - int64_t(old.rawSize);
  const int64_t virtualDelta = int64_t(newVirtual) - int64_t(oldVirtual);

  out.assign(image.bytes.begin(), image.bytes.begin() + old.rawOffset);
  out.insert(out.end(), resources.begin(), resources.end());
  // Zeros fill the section up to the file alignment, so the stored sections behind it stay
  // aligned.
  out.resize(old.rawOffset + newRaw, 0);
  out.insert(out.end(), image.bytes.begin() + old.rawOffset + old.rawSize, image.bytes.end());

  const uint32_t h = image.sectionTable + uint32_t(index) * kSectionHeaderSize;
  // The virtual size is the exact length, the raw size the padded one.
  put32(out, h + 8, uint32_t(resources.size()));
  put32(out, h + 16, uint32_t(newRaw));
  for (size_t i = size_t(index) + 1; i < image.sections.size(); ++i) {
    const uint32_t at = image.sectionTable + uint32_t(i) * kSectionHeaderSize;
    const PeSection& s = image.sections[i];
    put32(out, at + 12, uint32_t(s.virtualAddress + virtualDelta));
    // A section with no stored bytes has no file position to correct.
    if (s.rawSize) put32(out, at + 20, uint32_t(s.rawOffset + rawDelta));
  }
  const uint32_t o = image.optionalHeader;
  // The totals are changed by the difference, not summed anew, so whatever else the linker counted
  // stays in them.
  put32(out, o + kSizeOfImage, uint32_t(file.u32(o + kSizeOfImage) + virtualDelta));
  if (old.characteristics & kInitializedData)
    put32(out, o + kSizeOfInitializedData, uint32_t(file.u32(o + kSizeOfInitializedData) + rawDelta));
  put32(out, o + kDirectories + kDirectoryResources * 8 + 4, uint32_t(resources.size()));
  // Relocations placed before the resources have not moved and keep their entry.
  if (relocations > old.virtualAddress && image.directoryCount > kDirectoryRelocations)
    put32(out, o + kDirectories + kDirectoryRelocations * 8, uint32_t(relocations + virtualDelta));
  put32(out, image.checksumOffset(), peChecksumOf(out, image.checksumOffset()));
  return PeFault::None;
}

// Adds little-endian 16-bit words and folds the carry back in: 0xFFFF + 2 = 0x10001 becomes
// 0x0002. Each block but the last must have an even length, because an odd final byte is summed as
// a word with a zero high byte.
void PeChecksum::add(std::span<const uint8_t> bytes, uint64_t offset, uint64_t checksumAt) {
  for (size_t i = 0; i < bytes.size(); i += 2) {
    uint64_t at = offset + i;
    // The field cannot cover itself, so its four bytes are left out of the sum, whatever they
    // hold.
    if (at >= checksumAt && at < checksumAt + 4) continue;
    uint32_t word = bytes[i] | (i + 1 < bytes.size() ? uint32_t(bytes[i + 1]) << 8 : 0);
    sum += word;
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  length += bytes.size();
}

// The file length is added after folding and includes the skipped field: a sum of 0x0002 over 512
// bytes gives 0x0202.
uint32_t PeChecksum::value() const {
  uint32_t folded = (sum & 0xFFFF) + (sum >> 16);
  return uint32_t((folded & 0xFFFF) + length);
}

uint32_t peChecksumOf(std::span<const uint8_t> file, uint64_t checksumAt) {
  PeChecksum checksum;
  checksum.add(file, 0, checksumAt);
  return checksum.value();
}
