// Opens a file as an archive, finds the marker (at the start or behind an
// executable module), and reads block headers one call at a time into the
// header records, decrypting encrypted headers and reporting damage.
//
// The reader owns the archive's file object and uses its position as its
// only cursor; the few file calls its users need pass through.
#pragma once
#include <cstdint>
#include <memory>

#include "archive/packed_stream.h"
#include "archive/records.h"
#include "platform/file.h"

class DecryptContext;
class HeaderBuffer;

class ArchiveReader {
  // First, so that the name references below bind to a constructed file.
  FileHandle file_;

 public:
  // password: the caller's 128-byte password buffer (the extraction options'
  // password); a header password typed during the archive is stored there.
  // Absent: the reader's own empty buffer.
  explicit ArchiveReader(char* password = nullptr);
  ~ArchiveReader();
  ArchiveReader(const ArchiveReader&) = delete;
  ArchiveReader& operator=(const ArchiveReader&) = delete;

  // openReported, then checkArchive refusing a bad main-header checksum;
  // not an archive: kMsgBadArchive and the file is closed.
  bool openArchive(const char* name, const char16_t* wideName);
  // Finds the marker, reads the main header, sets the archive flags and
  // scans the leading service headers for a comment.
  bool checkArchive(bool allowBadMainCrc);
  // checkArchive on the already opened file (next volume); not an archive:
  // kMsgBadArchive and the program ends with Failed.
  bool reopenVolume(bool allowBadMainCrc);

  // Reads the header at the current file position; the number of header
  // bytes parsed, 0 at the end or on failure.
  int32_t readHeader();
  void seekToNext();
  // Reads headers until one of that type; 0 at the end block (unless looking
  // for it) or the end of the file.
  int32_t findBlock(uint8_t type);
  // Reads headers until a service header with exactly that name.
  int32_t findService(const char* serviceName);

  // The archive file (the volume open now).
  FileHandle& file() { return file_; }
  bool open(const char* name, const char16_t* wide = nullptr) { return file_.open(name, wide); }
  bool openReported(const char* name, const char16_t* wide = nullptr) { return file_.openReported(name, wide); }
  bool close() { return file_.close(); }
  bool isOpen() const { return file_.isOpen(); }
  int32_t read(void* buffer, int32_t count) { return file_.read(buffer, count); }
  bool seek(int64_t offset, int origin) { return file_.seek(offset, origin); }
  int64_t tell() { return file_.tell(); }
  int64_t length() { return file_.length(); }
  // Its names as it was opened (the ANSI one, and the UTF-16 one or empty).
  const char (&fileName)[kFileNameCapacity];
  const char16_t (&wideName)[kFileNameCapacity];

  bool isDirectory() const;
  bool isVolumeLabel() const;
  void normaliseAttributes();

  char* password;  // kPasswordCapacity bytes
  std::unique_ptr<DecryptContext> headerCrypt;
  uint8_t headerSalt[kSaltSize] = {};
  PackedStream serviceStream;
  uint8_t markerBytes[kMarkerSize] = {};
  int32_t currentType = 0;
  BlockHeader lastBlock;
  MainHeader mainHeader;
  EntryHeader fileHeader;
  EntryHeader serviceHeader;
  EndHeader endHeader;
  int64_t curBlockPos = 0;
  int64_t nextBlockPos = 0;
  uint32_t sfxOffset = 0;
  bool isSolid = false;
  bool hasComment = false;
  bool headersEncrypted = false;
  bool brokenHeader = false;
  uint16_t computedCrc = 0;

 private:
  void parseEntry(HeaderBuffer& buffer, EntryHeader& entry);
  bool findMarker();
  void reportHeader(int id, const char* argument);
  // Whether readHeader itself compares the checksum of a plain header of
  // this type starting at position (the others are compared elsewhere).
  bool comparedHere(uint8_t type, int64_t position) const;
  char ownPassword_[kPasswordCapacity] = {};
};
