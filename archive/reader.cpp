#include "archive/reader.h"

#include <cstring>

#include "archive/ext_time.h"
#include "archive/header_buffer.h"
#include "archive/messages.h"
#include "archive/name_codec.h"
#include "archive/records.h"
#include "crypto/decrypt_context.h"
#include "crypto/wipe.h"
#include "platform/encoding.h"
#include "platform/errors.h"
#include "platform/memory.h"
#include "platform/services.h"
#include "platform/strings.h"

namespace {

constexpr int32_t kSearchBufferSize = 524288;
// Headers and small entries are read from the file in steps of this many
// bytes: an archive of many small files costs a system read per dozens of
// entries instead of three for each.
constexpr int32_t kReadAheadBytes = 65536;
// The marker is looked for in one read of this many bytes behind the first 7.
constexpr int32_t kSearchReadSize = kSearchBufferSize - 16;

void backslashesForSlashes(char* name) {
  for (char* p = name; *p; p = charNext(p))
    if (*p == '/') *p = '\\';
}

void backslashesForSlashes(char16_t* name) {
  for (char16_t* p = name; *p; ++p)
    if (*p == u'/') *p = u'\\';
}

}  // namespace

ArchiveReader::ArchiveReader(char* passwordBuffer)
    : fileName(file_.fileName),
      wideName(file_.wideName),
      password(passwordBuffer ? passwordBuffer : ownPassword_),
      headerCrypt(std::make_unique<DecryptContext>()) {
  file_.readAhead(kReadAheadBytes);
}

ArchiveReader::~ArchiveReader() {
  serviceHeader.serviceData.clear();
  fileHeader.serviceData.clear();
  secureWipe(ownPassword_, sizeof(ownPassword_));
}

bool ArchiveReader::openArchive(const char* name, const char16_t* wide) {
  if (!openReported(name, wide)) return false;
  if (!checkArchive(false)) {
    reportArchiveMessage(fileName, kMsgBadArchive);
    close();
    return false;
  }
  return true;
}

bool ArchiveReader::reopenVolume(bool allowBadMainCrc) {
  if (!checkArchive(allowBadMainCrc)) {
    reportArchiveMessage(fileName, kMsgBadArchive);
    exitWith(Failed);
  }
  return true;
}

bool ArchiveReader::findMarker() {
  uint8_t* buffer = static_cast<uint8_t*>(allocate(kSearchBufferSize));
  if (buffer == nullptr) reportOutOfMemory();
  const int64_t start = tell();
  const int32_t got = read(buffer, kSearchReadSize);
  bool found = false;
  uint8_t marker[kMarkerSize];
  copyMarker(marker);
  for (int32_t i = 0; got >= kMarkerSize && i <= got - kMarkerSize; ++i) {
    if (buffer[i] != marker[0] || std::memcmp(buffer + i, marker, kMarkerSize) != 0) continue;
    sfxOffset = static_cast<uint32_t>(start + i);
    seek(sfxOffset, SeekSet);
    read(markerBytes, kMarkerSize);
    found = true;
    break;
  }
  release(buffer);
  return found;
}

bool ArchiveReader::checkArchive(bool allowBadMainCrc) {
  headersEncrypted = false;
  seek(0, SeekSet);
  if (read(markerBytes, kMarkerSize) < kMarkerSize) return false;
  sfxOffset = 0;
  if (!isMarker(markerBytes) && !findMarker()) return false;

  const int32_t mainRead = readHeader();
  seekToNext();
  // A first block that is no main header counts as a damaged main header.
  const bool mainValid = mainRead > 0 && currentType == MainBlock && computedCrc == mainHeader.headCrc;
  if (!mainValid) {
    reportArchiveMessage(fileName, kMsgMainHeaderDamaged);
    services().afterError();
    if (!allowBadMainCrc) return false;
  }
  isSolid = (mainHeader.flags & SolidArchive) != 0;
  hasComment = (mainHeader.flags & EmbeddedComment) != 0;
  headersEncrypted = (mainHeader.flags & EncryptedHeaders) != 0;
  if (mainHeader.encryptVersion > kMaxEncryptVersion) {
    errorReporter().setCode(Warned);
    return false;
  }

  {
    SavedPosition saved(file_);
    const int64_t savedCur = curBlockPos;
    const int64_t savedNext = nextBlockPos;
    while (readHeader() > 0 && currentType == ServiceBlock) {
      if (std::strcmp(serviceHeader.name, "CMT") == 0) hasComment = true;
      seekToNext();
    }
    curBlockPos = savedCur;
    nextBlockPos = savedNext;
  }
  return true;
}

bool ArchiveReader::comparedHere(uint8_t type, int64_t position) const {
  // File and service headers compare their checksum as they are parsed, the
  // first main header in checkArchive with its own message. An old comment
  // block is read only in its first 13 bytes and never decoded, so no rule
  // says what its checksum covers; a block turned into one is still caught,
  // as the entry data behind it is then read as the next header.
  switch (type) {
    case FileBlock:
    case ServiceBlock:
    case OldCommentBlock:
      return false;
    case MainBlock:
      return position != static_cast<int64_t>(sfxOffset) + kMarkerSize;
    default:
      return true;
  }
}

void ArchiveReader::reportHeader(int id, const char* argument) {
  reportArchiveMessage(fileName, id, argument);
}

int32_t ArchiveReader::readHeader() {
  // A failed encrypted header closes the archive; reading on finds nothing.
  if (!isOpen()) return 0;
  curBlockPos = tell();
  HeaderBuffer buffer(*this, nullptr);
  const bool encrypted = headersEncrypted && curBlockPos >= static_cast<int64_t>(sfxOffset) + kEncryptedHeaderStart;
  if (encrypted) {
    if (read(headerSalt, kSaltSize) < kSaltSize) return 0;
    if (password[0] == 0 && !services().askPassword(2, fileName, password, kPasswordCapacity)) {
      close();
      exitWith(Cancelled);
    }
    headerCrypt->setKey(password, headerSalt, usesNewerKeys(mainHeader.encryptVersion), false);
    buffer.decryptor = headerCrypt.get();
  }

  buffer.fill(kBlockHeaderSize);
  if (buffer.dataSize == 0) {
    const int64_t size = length();
    if (curBlockPos > size || nextBlockPos > size) {
      reportArchiveMessage(fileName, kMsgUnexpectedEnd);
      errorReporter().setCode(Warned);
    }
    return 0;
  }
  lastBlock.headCrc = buffer.getWord();
  lastBlock.blockType = buffer.getByte();
  lastBlock.flags = buffer.getWord();
  lastBlock.headSize = buffer.getWord();
  if (lastBlock.headSize < kBlockHeaderSize) {
    reportHeader(kMsgHeaderDamaged, "???");
    brokenHeader = true;
    errorReporter().setCode(DataDamaged);
    return 0;
  }

  const uint8_t type = lastBlock.blockType;
  if (type == OldCommentBlock || (type == MainBlock && (lastBlock.flags & EmbeddedComment)))
    buffer.fill(6);
  else
    buffer.fill(lastBlock.headSize - kBlockHeaderSize);
  nextBlockPos = curBlockPos + lastBlock.headSize;

  switch (type) {
    case MainBlock:
      static_cast<BlockHeader&>(mainHeader) = lastBlock;
      mainHeader.reserved1 = buffer.getWord();
      mainHeader.reserved2 = buffer.getDword();
      if (mainHeader.flags & HasEncryptVersion) mainHeader.encryptVersion = buffer.getByte();
      break;
    case FileBlock:
      parseEntry(buffer, fileHeader);
      break;
    case ServiceBlock:
      parseEntry(buffer, serviceHeader);
      break;
    case EndBlock:
      static_cast<BlockHeader&>(endHeader) = lastBlock;
      if (endHeader.flags & HasDataCrc) endHeader.archiveDataCrc = buffer.getDword();
      if (endHeader.flags & HasVolumeNumber) endHeader.volumeNumber = buffer.getWord();
      break;
    case OldCommentBlock:
      // Never followed by a data area, whatever its flags say.
      break;
    default:
      if (lastBlock.flags & LongBlock) nextBlockPos += buffer.getDword();
      break;
  }
  computedCrc = buffer.checksum(false);
  currentType = type;
  if (!encrypted && comparedHere(type, curBlockPos) && computedCrc != lastBlock.headCrc) {
    // A skipped block is damage like any other: one changed type byte would
    // otherwise turn an entry into a block passed over unseen. The header is
    // still used (its size says where the next one starts).
    reportHeader(kMsgHeaderDamaged, "???");
    brokenHeader = true;
    errorReporter().setCode(DataDamaged);
  }

  if (encrypted) {
    nextBlockPos += (buffer.bytes.size - buffer.dataSize) + kSaltSize;
    if (computedCrc != lastBlock.headCrc) {
      bool excused = false;
      if (type == EndBlock && (endHeader.flags & ZeroTail)) {
        SavedPosition saved(file_);
        seek(-7, SeekCurrent);
        excused = true;
        for (int i = 0; i < 7; ++i)
          if (file_.readByte() != 0) excused = false;
      }
      if (!excused) {
        reportArchiveMessage(fileName, kMsgEncryptedCrc, fileName);
        close();
        brokenHeader = true;
        errorReporter().setCode(DataDamaged);
        return 0;
      }
    }
  }
  if (nextBlockPos <= curBlockPos) {
    reportHeader(kMsgHeaderDamaged, "???");
    brokenHeader = true;
    errorReporter().setCode(DataDamaged);
    return 0;
  }
  return buffer.dataSize;
}

void ArchiveReader::parseEntry(HeaderBuffer& buffer, EntryHeader& r) {
  const bool isFile = lastBlock.blockType == FileBlock;
  static_cast<BlockHeader&>(r) = lastBlock;
  r.packSizeLow = buffer.getDword();
  r.unpSizeLow = buffer.getDword();
  r.hostOs = buffer.getByte();
  r.fileCrc = buffer.getDword();
  r.dosTime = buffer.getDword();
  r.unpVersion = buffer.getByte();
  r.method = buffer.getByte();
  r.nameSize = buffer.getWord();
  r.attributes = buffer.getDword();
  if (r.flags & LargeSizes) {
    r.packSizeHigh = buffer.getDword();
    r.unpSizeHigh = buffer.getDword();
  } else {
    r.packSizeHigh = 0;
    r.unpSizeHigh = 0;
    if (r.unpSizeLow == 0xFFFFFFFFu) {
      r.unpSizeLow = 0;
      r.unpSizeHigh = kUnrecordedSizeHigh;
    }
  }
  r.packSize = static_cast<uint64_t>(r.packSizeHigh) << 32 | r.packSizeLow;
  r.unpSize = static_cast<uint64_t>(r.unpSizeHigh) << 32 | r.unpSizeLow;

  // The whole field, as far as the header holds it: cut short, two long
  // names could decode to one. The record keeps at most kNameCapacity - 1
  // bytes and units of a name and marks a longer one, which extraction then
  // refuses as a name that cannot be created. Zero padding behind the field
  // matters: copy codes of the compressed UTF-16 form may index past the
  // OEM name.
  const int32_t fieldSize = r.nameSize;
  DynArray<uint8_t> fieldBytes(fieldSize + 2);
  uint8_t* field = fieldBytes.items;
  std::memset(field, 0, static_cast<size_t>(fieldSize) + 2);
  buffer.getBytes(field, fieldSize);
  const char* text = reinterpret_cast<const char*>(field);
  const int32_t textSize = static_cast<int32_t>(std::strlen(text));
  const int32_t copied = textSize < kNameCapacity - 1 ? textSize : kNameCapacity - 1;
  std::memcpy(r.name, field, static_cast<size_t>(copied));
  r.name[copied] = 0;
  r.wideName[0] = 0;
  r.nameCut = textSize >= kNameCapacity;

  if (!isFile) {
    int32_t n = static_cast<int32_t>(r.headSize) - r.nameSize - kEntryFixedSize;
    if (r.flags & HasSalt) n -= kSaltSize;
    if (n > 0) {
      r.serviceData.resize(n);
      buffer.getBytes(r.serviceData.items, n);
    }
  } else {
    if (r.flags & UnicodeName) {
      // One unit more than the record holds tells a name that fits from
      // one that was cut.
      char16_t wide[kNameCapacity + 1];
      if (textSize == r.nameSize) {
        decodeUtf8(text, wide, kNameCapacity + 1);
        const bool wideCut = textLength(wide) >= kNameCapacity - 1;
        copyTerminated(r.wideName, wide, kNameCapacity - 1);
        char ansi[kNameCapacity];
        const bool converted = wideToAnsi(r.wideName, ansi, kNameCapacity - 1);
        if (converted) {
          ansiToOem(ansi, r.name, kNameCapacity);
        }
        // Without an ANSI form the name stays the UTF-8 bytes, cut or not.
        r.nameCut = wideCut || (!converted && textSize >= kNameCapacity);
      } else {
        decodeCompressedName(field, fieldSize, field + textSize + 1, fieldSize - textSize - 1, wide,
                             kNameCapacity + 1);
        copyTerminated(r.wideName, wide, kNameCapacity);
        // A zero unit ends the name, whatever the codes make after it.
        if (textLength(wide) >= kNameCapacity) r.nameCut = true;
      }
      if (r.wideName[0] == 0) r.flags &= static_cast<uint16_t>(~UnicodeName);
    }
    if (isOldWriterVersion(r.unpVersion) && (r.attributes & 0x10)) r.flags |= DirectoryMask;
    if (r.hostOs >= 6) normaliseAttributes();
    backslashesForSlashes(r.name);
    backslashesForSlashes(r.wideName);
  }

  if (r.flags & HasSalt) buffer.getBytes(r.salt, kSaltSize);
  r.mtime.fromDos(r.dosTime);
  r.ctime.clear();
  r.atime.clear();
  r.arctime.clear();
  if (r.flags & ExtTime) readExtTime(buffer, r);

  nextBlockPos = static_cast<int64_t>(static_cast<uint64_t>(nextBlockPos) + r.packSize);

  const uint16_t checksum = buffer.checksum((r.flags & ShortCrc) != 0);
  if (checksum != r.headCrc) {
    if (!isFile) {
      const size_t used = std::strlen(r.name);
      std::strncat(r.name, "- ???", sizeof(r.name) - used - 1);
    }
    brokenHeader = true;
    errorReporter().setCode(Warned);
    reportHeader(kMsgHeaderDamaged, oemToAnsiShared(r.name));
  }
}

void ArchiveReader::seekToNext() {
  // A damaged size can point before the start or far past the end, where
  // some systems refuse the seek as a fatal error. Reading at the end finds
  // nothing, as reading past it would, and the next readHeader reports the
  // truncation the same way.
  if (!isOpen()) return;
  const int64_t size = length();
  seek(nextBlockPos >= 0 && nextBlockPos <= size ? nextBlockPos : size, SeekSet);
}

int32_t ArchiveReader::findBlock(uint8_t type) {
  for (int32_t count = 1;; ++count) {
    const int32_t n = readHeader();
    if (n == 0) return 0;
    if (count % 128 == 0) breakCheck();
    if (currentType == type) return n;
    if (currentType == EndBlock) return 0;
    seekToNext();
  }
}

int32_t ArchiveReader::findService(const char* serviceName) {
  for (;;) {
    const int32_t n = readHeader();
    if (n == 0) return 0;
    if (currentType == ServiceBlock && std::strcmp(serviceHeader.name, serviceName) == 0) return n;
    if (currentType == EndBlock) return 0;
    seekToNext();
  }
}

bool ArchiveReader::isDirectory() const { return (fileHeader.flags & DirectoryMask) == DirectoryMask; }

bool ArchiveReader::isVolumeLabel() const { return fileHeader.hostOs <= 2 && (fileHeader.attributes & 0x08); }

void ArchiveReader::normaliseAttributes() {
  if (fileHeader.hostOs >= 3) fileHeader.attributes = isDirectory() ? 0x10 : 0x20;
}
