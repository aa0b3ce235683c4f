// The on-disk block format: marker, block types, flag bits and the parsed
// header records the reader keeps (the last header of each kind).
#pragma once
#include <cstdint>

#include "platform/memory.h"
#include "platform/timestamp.h"

// Seven bytes, compared byte for byte; never parsed as a block header.
// The program keeps them masked and puts them together only at run time: an
// installer module built from this code must not hold a copy of the marker,
// or the search in the installer would take that copy for the archive.
inline constexpr int kMarkerSize = 7;
void copyMarker(uint8_t out[kMarkerSize]);
bool isMarker(const uint8_t* bytes);

enum BlockType : uint8_t {
  MainBlock = 0x73,
  FileBlock = 0x74,
  OldCommentBlock = 0x75,  // only its first 13 bytes are read
  StopBlockA = 0x76,       // no fields read; extraction stops at the next file header
  StopBlockB = 0x79,       // same as StopBlockA
  ServiceBlock = 0x7A,
  EndBlock = 0x7B,
};

enum MainFlags : uint16_t {
  Volume = 0x0001,
  EmbeddedComment = 0x0002,
  SolidArchive = 0x0008,
  NewNumbering = 0x0010,
  EncryptedHeaders = 0x0080,
  FirstVolume = 0x0100,
  HasEncryptVersion = 0x0200,
};

enum EntryFlags : uint16_t {
  SplitBefore = 0x0001,
  SplitAfter = 0x0002,
  Encrypted = 0x0004,
  ShortCrc = 0x0008,
  Solid = 0x0010,
  DirectoryMask = 0x00E0,
  LargeSizes = 0x0100,
  UnicodeName = 0x0200,
  HasSalt = 0x0400,
  Versioned = 0x0800,
  ExtTime = 0x1000,
  LongBlock = 0x8000,
};

enum EndFlags : uint16_t {
  NextVolume = 0x0001,
  HasDataCrc = 0x0002,
  ZeroTail = 0x0004,
  HasVolumeNumber = 0x0008,
};

inline constexpr int kBlockHeaderSize = 7;
inline constexpr int kMainHeaderSize = 13;     // without the encryption-version byte
inline constexpr int kEntryFixedSize = 32;     // file/service header up to the name
inline constexpr int kNameFieldLimit = 4095;   // the longest name field the builder writes
inline constexpr int kNameCapacity = 1024;     // record names, terminator included
inline constexpr int kSaltSize = 8;
inline constexpr int kPasswordCapacity = 128;
inline constexpr uint8_t kMaxEncryptVersion = 36;

// The method byte of an entry: '0' stored, '1' to '5' packed at rising
// levels (the level does not change how the data is decoded).
inline constexpr uint8_t kStoredMethod = 0x30;
inline constexpr uint8_t kBestMethod = 0x35;
inline constexpr bool isStoredMethod(uint8_t method) { return method == kStoredMethod; }
inline constexpr bool isKnownMethod(uint8_t method) { return method >= kStoredMethod && method <= kBestMethod; }
// Packing level 0..5 and method byte, each for the other.
inline constexpr uint8_t methodOfLevel(int level) { return uint8_t(kStoredMethod + level); }
inline constexpr int levelOfMethod(uint8_t method) { return int(method) - kStoredMethod; }

// The unpacking version of an entry (unpVersion). Which versions a packed
// stream can be decoded from is the decoder's matter
// (stream::decodableVersion); these are the record's own rules.
inline constexpr uint8_t kOldWriterVersion = 20;  // below: written by an old writer (its directory rule)
inline constexpr uint8_t kFirstKeyedVersion = 29;  // below: the data gets no key (it fails its CRC)
inline constexpr uint8_t kNewerKeyVersion = 36;   // from here the newer key derivation
inline constexpr uint8_t kMaxUnpackVersion = 36;  // service data of a later version is not read
inline constexpr bool isOldWriterVersion(unsigned version) { return version < kOldWriterVersion; }
inline constexpr bool keysData(unsigned version) { return version >= kFirstKeyedVersion; }
inline constexpr bool usesNewerKeys(unsigned version) { return version >= kNewerKeyVersion; }
// Headers starting this far behind the marker are encrypted (marker + 13-byte main header).
inline constexpr int kEncryptedHeaderStart = 20;

struct BlockHeader {
  uint16_t headCrc = 0;
  uint8_t blockType = 0;
  uint16_t flags = 0;
  uint16_t headSize = 0;
};

struct MainHeader : BlockHeader {
  MainHeader() {
    blockType = MainBlock;
    headSize = kMainHeaderSize;
  }
  uint16_t reserved1 = 0;
  uint32_t reserved2 = 0;
  uint8_t encryptVersion = 0;  // 0 when absent
};

// One record for file headers and one for service headers.
struct EntryHeader : BlockHeader {
  EntryHeader();
  EntryHeader(const EntryHeader&) = delete;
  EntryHeader& operator=(const EntryHeader&) = delete;

  bool has(uint16_t flag) const { return (flags & flag) == flag; }

  uint32_t packSizeLow = 0;
  uint32_t unpSizeLow = 0;
  uint8_t hostOs = 0;
  uint32_t fileCrc = 0;
  uint32_t dosTime = 0;
  uint8_t unpVersion = 0;
  uint8_t method = 0;
  uint16_t nameSize = 0;
  uint32_t attributes = 0;
  uint32_t packSizeHigh = 0;
  uint32_t unpSizeHigh = 0;
  char name[kNameCapacity];          // OEM code page while in the record
  char16_t wideName[kNameCapacity];  // empty when the entry has none
  // The stored name (either form) is longer than name or wideName holds:
  // what they hold is cut, and could be another entry's name.
  bool nameCut = false;
  DynArray<uint8_t> serviceData;     // service headers only; kept until the next one that has some
  uint8_t salt[kSaltSize];
  TimeStamp mtime;
  TimeStamp ctime;
  TimeStamp atime;
  TimeStamp arctime;
  uint64_t packSize = 0;
  uint64_t unpSize = 0;
};

// The size of an entry whose writer did not record it (low word 0xFFFFFFFF
// without the large-sizes flag): decoding runs until the input ends.
constexpr uint32_t kUnrecordedSizeHigh = 0x7FFFFFFF;
constexpr uint64_t kUnrecordedSize = uint64_t{kUnrecordedSizeHigh} << 32;

struct EndHeader : BlockHeader {
  uint32_t archiveDataCrc = 0;
  uint16_t volumeNumber = 0;
};

// Low 16 bits of the complemented CRC-32 of header bytes (the stored form).
uint16_t headerChecksum(const uint8_t* bytes, int64_t size);
