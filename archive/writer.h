// The block-format writer: marker, main header, file and service headers,
// comments, other blocks and end blocks, split into volumes in either naming
// scheme, with AES-128 encryption of entry data and of headers.
//
// The writer never compresses: entry data arrives already packed (method
// "0" stored, or packed by the caller with the stream encoder), so the
// writer stays independent of the compressors. It takes names in both forms
// as the caller wants them stored (OEM bytes and UTF-16) and converts no
// code page itself.
//
// Salts come from the system's random source. Three protected steps (the
// salt, sealing a header, putting bytes out) are where a test-side writer
// derives fixed salts and deliberately broken archives; this writer itself
// only ever writes sound ones.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "archive/ext_time.h"
#include "archive/records.h"
#include "unpack/stream_format.h"

enum class NameForm {
  Oem,         // the OEM bytes alone
  Utf8,        // UnicodeName; the field holds the UTF-8 form of wideName
  Compressed,  // UnicodeName; OEM bytes, a zero, the compressed UTF-16 form of wideName
};

// Where the volumes go (memory here; files through pack/output_volumes).
// beginVolume(0) opens the first one.
class VolumeSink {
 public:
  virtual ~VolumeSink() = default;
  virtual bool beginVolume(int index) = 0;
  virtual bool write(const uint8_t* data, size_t size) = 0;
  virtual bool endVolume() = 0;
};

class MemoryVolumeSink : public VolumeSink {
 public:
  bool beginVolume(int index) override;
  bool write(const uint8_t* data, size_t size) override;
  bool endVolume() override { return true; }
  std::vector<std::vector<uint8_t>> volumes;
};

struct WriterOptions {
  bool solid = false;             // SolidArchive
  uint64_t volumeSize = 0;        // bytes per volume file; 0: one file
  bool newNumbering = true;       // NewNumbering when split into volumes
  bool markVolumes = true;        // Volume (and FirstVolume on the first) when split
  std::string password;           // for encrypted entries and headers (ANSI)
  bool encryptHeaders = false;    // EncryptedHeaders
  bool writeEncryptVersion = false;  // HasEncryptVersion and the byte below
  uint8_t encryptVersion = kFirstKeyedVersion;  // kNewerKeyVersion or more: newer key derivation for headers
  uint16_t extraMainFlags = 0;    // or-ed into the main flags (bits without effect, tests)
  uint16_t reserved1 = 0;
  uint32_t reserved2 = 0;
  // An old comment block stored inside the main header (EmbeddedComment):
  // these bytes follow the 13-byte main header proper.
  std::vector<uint8_t> embeddedComment;
  std::vector<uint8_t> prefix;    // bytes before the marker (an executable module); first volume only

  bool writeEndBlock = true;      // an end block closes every volume
  bool endDataCrc = false;        // HasDataCrc: CRC-32 of the volume's bytes after the marker
  bool endVolumeNumber = false;   // HasVolumeNumber
  bool endZeroTail = false;       // ZeroTail flag on the end block
  int endExtraBytes = 0;          // zero bytes added to the end block's header
};

struct WriterEntry {
  std::string name;               // OEM bytes (service headers: the service name)
  std::u16string wideName;        // used with NameForm Utf8 and Compressed
  NameForm nameForm = NameForm::Oem;
  uint64_t unpSize = 0;
  bool unpSizeUnknown = false;    // stores 0xFFFFFFFF (the decoder runs to the end of input)
  bool largeSizes = false;        // LargeSizes even when both sizes fit in 32 bits
  uint8_t hostOs = 2;
  uint32_t fileCrc = 0;           // CRC-32 (complemented) of the unpacked data
  uint32_t dosTime = 0;
  bool extTime = false;           // ExtTime with the four values below
  ExtTimeValue times[4];          // modification, creation, access, archive
  uint8_t unpVersion = stream::kVersion29;
  uint8_t method = kStoredMethod;
  uint32_t attributes = 0x20;
  bool directory = false;         // all DirectoryMask bits
  bool solid = false;             // Solid (continues the previous entry's stream)
  bool versioned = false;         // Versioned
  bool encrypt = false;           // Encrypted: data encrypted with options.password
  bool withSalt = true;           // HasSalt with a fresh salt (encrypted entries)
  std::vector<uint8_t> serviceData;  // service headers only
  uint16_t extraFlags = 0;        // or-ed into the flags (for example ShortCrc)
  std::vector<uint8_t> tail;      // bytes after the parsed fields up to headSize (ShortCrc)
};

class ArchiveWriter {
 public:
  ArchiveWriter(VolumeSink& sink, const WriterOptions& options);
  // Every virtual member is defined here: the engine is built without type
  // information, and a class with an out-of-line virtual would have its
  // type information expected in the engine's object file.
  virtual ~ArchiveWriter() = default;
  ArchiveWriter(const ArchiveWriter&) = delete;
  ArchiveWriter& operator=(const ArchiveWriter&) = delete;

  // Opens the first volume: prefix, marker, main header.
  bool begin();
  // A file header and its packed data (packedSize bytes, already packed;
  // encrypted here when entry.encrypt). Split across volumes as needed.
  bool addEntry(const WriterEntry& entry, const uint8_t* packed, uint64_t packedSize);
  // A service header ("CMT", "ACL", "STM", ...) and its packed data.
  bool addService(const WriterEntry& entry, const uint8_t* packed, uint64_t packedSize);
  // A "CMT" header for a comment. text is the unpacked comment (ANSI bytes,
  // or UTF-16 little-endian with utf16); packed/method give its packed form
  // (null: stored with method "0").
  bool addComment(const uint8_t* text, size_t size, bool utf16, const uint8_t* packed = nullptr,
                  size_t packedSize = 0, uint8_t method = kStoredMethod, bool encrypt = false);
  // An "ACL" header: a self-relative security descriptor of the preceding
  // file, stored (packed null) or packed by the caller with method.
  bool addAcl(const uint8_t* descriptor, size_t size, const uint8_t* packed = nullptr, size_t packedSize = 0,
              uint8_t method = kStoredMethod);
  // An "STM" header: an alternate data stream of the preceding file; the
  // stream name starts with ":" and is stored as UTF-16 service data.
  bool addStream(const std::u16string& streamName, const uint8_t* data, size_t size,
                 const uint8_t* packed = nullptr, size_t packedSize = 0, uint8_t method = kStoredMethod);
  // Any other block: a header of `type` with `flags` and body bytes after the
  // common 7; with LongBlock a 32-bit data size and the data follow (refused
  // for an old comment block, which never has a data area).
  bool addRawBlock(uint8_t type, uint16_t flags, const std::vector<uint8_t>& body,
                   const std::vector<uint8_t>& data = {});
  // End block of the last volume; closes it.
  bool finish();

  int volumeCount() const { return volumeIndex_ + 1; }

 protected:
  enum class Piece { Salt, Header, Data };
  // A fresh salt; false when none can be had (nothing is then written as
  // if it were encrypted).
  virtual bool makeSalt(uint8_t salt[kSaltSize]) { return systemSalt(salt); }
  // Stores the checksum of a complete plain header (type at byte 2), taken
  // over its first checkedEnd bytes; encryption, if any, follows.
  virtual void sealHeader(std::vector<uint8_t>& header, size_t checkedEnd) { storeChecksum(header, checkedEnd); }
  // Every byte after the marker leaves through here: a header's salt, the
  // header as written (encrypted when headers are), an entry's data part.
  virtual bool put(Piece piece, const uint8_t* data, size_t size) { return emit(data, size); }

 private:
  static bool systemSalt(uint8_t salt[kSaltSize]);
  static void storeChecksum(std::vector<uint8_t>& header, size_t checkedEnd);
  bool putEntry(uint8_t type, const WriterEntry& entry, const uint8_t* packed, uint64_t packedSize);
  bool writeHeader(std::vector<uint8_t>& header);
  bool emit(const uint8_t* data, size_t size);
  bool startVolume();
  bool endVolume(bool more);
  uint64_t headerCost(size_t plainSize) const;

  VolumeSink& sink_;
  WriterOptions options_;
  int volumeIndex_ = 0;
  uint64_t volumeUsed_ = 0;    // bytes of the current volume written so far
  uint64_t contentStart_ = 0;  // volumeUsed_ right after the main header
  uint32_t volumeCrc_ = 0xFFFFFFFFu;
  bool open_ = false;
  // The salt of every encrypted header (of all volumes), made with the first.
  uint8_t headerSalt_[kSaltSize] = {};
  bool headerSaltMade_ = false;
};
