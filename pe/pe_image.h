// The headers of a 32-bit Windows image (PE32) as far as jox rewrites it:
// the sections, the data directories, the time stamp and the checksum.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "pe/pe_fault.h"

inline constexpr int kDirectoryResources = 2;
inline constexpr int kDirectorySecurity = 4;
inline constexpr int kDirectoryRelocations = 5;

struct PeSection {
  uint32_t virtualSize = 0;
  uint32_t virtualAddress = 0;
  uint32_t rawSize = 0;
  uint32_t rawOffset = 0;
  uint32_t characteristics = 0;
};

struct PeImage {
  std::span<const uint8_t> bytes;
  uint32_t fileHeader = 0;       // offset of "PE\0\0"
  uint32_t optionalHeader = 0;   // offset of the optional header
  uint32_t sectionTable = 0;     // offset of the first section header
  uint32_t sectionAlignment = 0;
  uint32_t fileAlignment = 0;
  uint32_t directoryCount = 0;
  std::vector<PeSection> sections;

  uint32_t directoryRva(int index) const;
  uint32_t directorySize(int index) const;
  // The file offset of size bytes at rva when they all lie in the stored
  // part of one section; -1 otherwise.
  int64_t fileOffsetOf(uint32_t rva, uint32_t size) const;
  // The index of the section that starts at rva, or -1.
  int sectionAt(uint32_t rva) const;
  uint32_t checksumOffset() const { return optionalHeader + 64; }
  uint32_t timestampOffset() const { return fileHeader + 8; }
};

// Reads the headers of a PE32 image; ModuleLayout when they are not there
// or point outside the file.
PeFault readPeImage(std::span<const uint8_t> bytes, PeImage& image);

// The image with the section that starts at the resources' address
// replaced by resources (built for that same address): the sections after
// it move up (only the relocations may follow it, as the linker puts them
// there; nothing refers to them but their data directory), and the image
// size, the initialised-data size, the directories and the checksum follow.
PeFault replaceResourceSection(const PeImage& image, std::span<const uint8_t> resources, std::vector<uint8_t>& out);

// The image checksum: 16-bit one's-complement-style sum of the file with the
// checksum field counted as zero, plus the file's length. The running form
// lets a file be summed in pieces of even length.
struct PeChecksum {
  uint32_t sum = 0;
  uint64_t length = 0;
  // checksumAt: the checksum field's offset in the file; offset: where bytes start.
  void add(std::span<const uint8_t> bytes, uint64_t offset, uint64_t checksumAt);
  uint32_t value() const;
};
uint32_t peChecksumOf(std::span<const uint8_t> file, uint64_t checksumAt);
