/*
 * Builds each block header as plain bytes, puts a checksum on it and sends it to the sink,
 * followed by any packed data. Adding a block or finishing fails unless begin() has opened a
 * volume. The service helpers only fill in a WriterEntry; putEntry then cuts the packed bytes into
 * parts and changes volume between them. Its size decisions rest on volumeUsed_ and the end
 * block's CRC on volumeCrc_, both advanced in emit over the bytes as written.
 */
#include "archive/writer.h"

#include "archive/name_codec.h"
#include "crypto/crc32.h"
#include "crypto/encrypt_context.h"
#include "platform/random.h"

namespace {

void put8(std::vector<uint8_t>& out, uint32_t v) { out.push_back(static_cast<uint8_t>(v)); }
void put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// Overwrites two bytes that must already exist. Header builders put zeros for the checksum at 0
// and the size at 5 first, because both are known only once the rest is in place.
void set16(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  out[at] = static_cast<uint8_t>(v);
  out[at + 1] = static_cast<uint8_t>(v >> 8);
}

// AES-128 CBC over a whole buffer padded with zeros to 16 bytes. False when
// no key can be made (an empty password, or one the code page cannot hold):
// nothing may then be written as if it were encrypted.
bool encryptPadded(std::vector<uint8_t>& data, const char* password, const uint8_t* salt, bool newer) {
  // Rounds up to a multiple of 16: 13 bytes become 16, 16 stay 16 and 0 stays 0. The caller's
  // vector grows, so its new size is what must be written.
  data.resize((data.size() + 15) & ~size_t{15}, 0);
  EncryptContext context;
  if (!context.setKey(password, salt, newer)) return false;
  context.encryptBlocks(data.data(), static_cast<int64_t>(data.size()));
  return true;
}

}  // namespace

// ---- sinks -----------------------------------------------------------------

bool MemoryVolumeSink::beginVolume(int index) {
  volumes.emplace_back();
  return true;
}

bool MemoryVolumeSink::write(const uint8_t* data, size_t size) {
  volumes.back().insert(volumes.back().end(), data, data + size);
  return true;
}

// ---- writer ----------------------------------------------------------------

ArchiveWriter::ArchiveWriter(VolumeSink& sink, const WriterOptions& options) : sink_(sink), options_(options) {}

bool ArchiveWriter::systemSalt(uint8_t salt[kSaltSize]) { return systemRandomBytes(salt, kSaltSize); }

// The size at offset 5 has to be filled in before this runs, as a later change to checked bytes
// would leave the checksum stale.
void ArchiveWriter::storeChecksum(std::vector<uint8_t>& header, size_t checkedEnd) {
  set16(header, 0, headerChecksum(header.data(), static_cast<int64_t>(checkedEnd)));
}

bool ArchiveWriter::emit(const uint8_t* data, size_t size) {
  if (size == 0) return true;
  volumeCrc_ = crc32Update(volumeCrc_, data, size);
  volumeUsed_ += size;
  return sink_.write(data, size);
}

bool ArchiveWriter::begin() { return startVolume(); }

bool ArchiveWriter::startVolume() {
  if (!sink_.beginVolume(volumeIndex_)) return false;
  open_ = true;
  volumeUsed_ = 0;
  if (volumeIndex_ == 0 && !options_.prefix.empty()) {
    if (!sink_.write(options_.prefix.data(), options_.prefix.size())) return false;
    volumeUsed_ = options_.prefix.size();
  }
  uint8_t marker[kMarkerSize];
  copyMarker(marker);
  if (!sink_.write(marker, kMarkerSize)) return false;
  volumeUsed_ += kMarkerSize;
  // Prefix and marker went straight to the sink, so they count in volumeUsed_ but not in the CRC,
  // which begins with the main header.
  volumeCrc_ = 0xFFFFFFFFu;

  uint16_t flags = options_.extraMainFlags;
  if (options_.solid) flags |= SolidArchive;
  if (options_.volumeSize > 0) {
    if (options_.newNumbering) flags |= NewNumbering;
    if (options_.markVolumes) flags |= Volume | (volumeIndex_ == 0 ? FirstVolume : 0);
  }
  if (options_.encryptHeaders) flags |= EncryptedHeaders;
  if (options_.writeEncryptVersion) flags |= HasEncryptVersion;
  if (!options_.embeddedComment.empty()) flags |= EmbeddedComment;

  std::vector<uint8_t> h;
  put16(h, 0);
  put8(h, MainBlock);
  put16(h, flags);
  put16(h, 0);
  put16(h, options_.reserved1);
  put32(h, options_.reserved2);
  // With an embedded comment only the 13 bytes proper are read and checked,
  // so the version byte (if any) goes after them and is never seen.
  size_t crcEnd = h.size();
  if (options_.embeddedComment.empty()) {
    if (options_.writeEncryptVersion) put8(h, options_.encryptVersion);
    crcEnd = h.size();
  } else {
    h.insert(h.end(), options_.embeddedComment.begin(), options_.embeddedComment.end());
  }
  // The size counts what follows the 13 bytes too: 14 with a version byte, 13 + n with an n-byte
  // comment, even though the checksum stops before the comment.
  set16(h, 5, static_cast<uint32_t>(h.size()));
  sealHeader(h, crcEnd);
  // Uses put and not writeHeader: the main header stays plain even with encryptHeaders, because
  // its EncryptedHeaders flag tells a reader that the headers after it are encrypted.
  if (!put(Piece::Header, h.data(), h.size())) return false;
  contentStart_ = volumeUsed_;
  return true;
}

// Must round as encryptPadded does, or putEntry would misjudge the space left. A 33-byte header
// takes 33 bytes plain, but the salt plus 48 bytes when encrypted.
uint64_t ArchiveWriter::headerCost(size_t plainSize) const {
  if (!options_.encryptHeaders) return plainSize;
  return kSaltSize + ((plainSize + 15) & ~size_t{15});
}

// Writes a sealed header, encrypted when headers are.
bool ArchiveWriter::writeHeader(std::vector<uint8_t>& header) {
  if (!options_.encryptHeaders) return put(Piece::Header, header.data(), header.size());
  // One salt serves every header of the archive, so that reading them costs
  // one key derivation (the reader's key cache holds it) instead of one each.
  if (!headerSaltMade_ && !makeSalt(headerSalt_)) return false;
  headerSaltMade_ = true;
  if (!put(Piece::Salt, headerSalt_, kSaltSize)) return false;
  const bool newer = options_.writeEncryptVersion && usesNewerKeys(options_.encryptVersion);
  // Padding lengthens the vector after sealing, so the size at offset 5 still gives the plain
  // header without its padding.
  if (!encryptPadded(header, options_.password.c_str(), headerSalt_, newer)) return false;
  return put(Piece::Header, header.data(), header.size());
}

bool ArchiveWriter::endVolume(bool more) {
  if (options_.writeEndBlock) {
    uint16_t flags = 0;
    if (more) flags |= NextVolume;
    if (options_.endDataCrc) flags |= HasDataCrc;
    if (options_.endVolumeNumber) flags |= HasVolumeNumber;
    if (options_.endZeroTail) flags |= ZeroTail;
    // Taken before the end block is written, since emit would add that block's own bytes. The CRC
    // thus runs from the main header to the last byte before the end block.
    const uint32_t dataCrc = ~volumeCrc_;
    std::vector<uint8_t> h;
    put16(h, 0);
    put8(h, EndBlock);
    put16(h, flags);
    put16(h, 0);
    if (options_.endDataCrc) put32(h, dataCrc);
    if (options_.endVolumeNumber) put16(h, static_cast<uint32_t>(volumeIndex_));
    // With CRC and volume number the header has 7 + 4 + 2 = 13 bytes before the extra zeros; a
    // negative count adds none. putEntry reserves the same sum as endCost, so the two must change
    // together.
    h.resize(h.size() + static_cast<size_t>(options_.endExtraBytes > 0 ? options_.endExtraBytes : 0), 0);
    set16(h, 5, static_cast<uint32_t>(h.size()));
    sealHeader(h, h.size());
    if (!writeHeader(h)) return false;
  }
  open_ = false;
  if (!sink_.endVolume()) return false;
  ++volumeIndex_;
  return true;
}

bool ArchiveWriter::finish() {
  if (!open_) return false;
  return endVolume(false);
}

bool ArchiveWriter::addEntry(const WriterEntry& entry, const uint8_t* packed, uint64_t packedSize) {
  return putEntry(FileBlock, entry, packed, packedSize);
}

bool ArchiveWriter::addService(const WriterEntry& entry, const uint8_t* packed, uint64_t packedSize) {
  return putEntry(ServiceBlock, entry, packed, packedSize);
}

bool ArchiveWriter::addComment(const uint8_t* text, size_t size, bool utf16, const uint8_t* packed,
                               size_t packedSize, uint8_t method, bool encrypt) {
  WriterEntry e;
  e.name = "CMT";
  e.unpSize = size;
  e.fileCrc = crc32Of(text, size);
  e.attributes = utf16 ? 1 : 0;
  e.encrypt = encrypt;
  if (packed == nullptr) {
    // Without a packed form the text itself is the data, and the method and packedSize arguments
    // are ignored.
    e.method = kStoredMethod;
    return putEntry(ServiceBlock, e, text, size);
  }
  e.method = method;
  return putEntry(ServiceBlock, e, packed, packedSize);
}

bool ArchiveWriter::addAcl(const uint8_t* descriptor, size_t size, const uint8_t* packed, size_t packedSize,
                            uint8_t method) {
  WriterEntry e;
  e.name = "ACL";
  e.unpSize = size;
  e.fileCrc = crc32Of(descriptor, size);
  e.attributes = 0;
  e.method = packed ? method : kStoredMethod;
  return packed ? putEntry(ServiceBlock, e, packed, packedSize) : putEntry(ServiceBlock, e, descriptor, size);
}

bool ArchiveWriter::addStream(const std::u16string& streamName, const uint8_t* data, size_t size,
                              const uint8_t* packed, size_t packedSize, uint8_t method) {
  WriterEntry e;
  e.name = "STM";
  e.unpSize = size;
  e.fileCrc = crc32Of(data, size);
  e.attributes = 0;
  e.method = packed ? method : kStoredMethod;
  // Each unit goes low byte first, so ":a" becomes 3A 00 61 00. putEntry places these bytes right
  // after the name field.
  for (char16_t unit : streamName) {
    e.serviceData.push_back(static_cast<uint8_t>(unit));
    e.serviceData.push_back(static_cast<uint8_t>(unit >> 8));
  }
  return packed ? putEntry(ServiceBlock, e, packed, packedSize) : putEntry(ServiceBlock, e, data, size);
}

bool ArchiveWriter::addRawBlock(uint8_t type, uint16_t flags, const std::vector<uint8_t>& body,
                                const std::vector<uint8_t>& data) {
  if (!open_) return false;
  // Readers never skip a data area behind an old comment block.
  if (type == OldCommentBlock && (flags & LongBlock)) return false;
  std::vector<uint8_t> h;
  put16(h, 0);
  put8(h, type);
  put16(h, flags);
  put16(h, 0);
  if (flags & LongBlock) put32(h, static_cast<uint32_t>(data.size()));
  h.insert(h.end(), body.begin(), body.end());
  set16(h, 5, static_cast<uint32_t>(h.size()));
  sealHeader(h, h.size());
  if (!writeHeader(h)) return false;
  // Data is written only with LongBlock; without the flag no size was stored, and a reader could
  // not tell where the data ends.
  return (flags & LongBlock) ? put(Piece::Data, data.data(), data.size()) : true;
}

bool ArchiveWriter::putEntry(uint8_t type, const WriterEntry& entry, const uint8_t* packed,
                             uint64_t packedSize) {
  if (!open_) return false;
  std::vector<uint8_t> encrypted;
  uint8_t salt[kSaltSize] = {};
  const bool useSalt = entry.encrypt && entry.withSalt;
  if (entry.encrypt) {
    if (useSalt && !makeSalt(salt)) return false;
    // The data is encrypted once as a whole, in a copy, before it is split. Parts may therefore
    // end inside a 16-byte block and share one salt, and the padding counts as packed data: 100
    // bytes become 112, while unpSize keeps the real length.
    encrypted.assign(packed, packed + packedSize);
    if (!encryptPadded(encrypted, options_.password.c_str(), useSalt ? salt : nullptr, usesNewerKeys(entry.unpVersion)))
      return false;
    packed = encrypted.data();
    packedSize = encrypted.size();
  }

  // The name field as stored.
  std::string field = entry.name;
  bool unicode = false;
  if (entry.nameForm == NameForm::Utf8) {
    field = utf16ToUtf8(entry.wideName);
    unicode = true;
  } else if (entry.nameForm == NameForm::Compressed) {
    field = entry.name;
    field.push_back('\0');
    field += encodeCompressedName(entry.name, entry.wideName);
    unicode = true;
  }

  uint8_t timeRecord[64];
  int timeSize = 0;
  if (entry.extTime) timeSize = encodeExtTime(entry.times, timeRecord);

  // Judged on the whole entry rather than on each part, so that the headers of all parts have the
  // same layout and plainSize, which must match what the loop builds, holds for each of them.
  const bool large = entry.largeSizes || packedSize > 0xFFFFFFFFull || entry.unpSize > 0xFFFFFFFFull;
  uint16_t baseFlags = static_cast<uint16_t>(entry.extraFlags | LongBlock);
  if (entry.encrypt) baseFlags |= Encrypted;
  if (useSalt) baseFlags |= HasSalt;
  if (entry.solid) baseFlags |= Solid;
  if (entry.directory) baseFlags |= DirectoryMask;
  if (large) baseFlags |= LargeSizes;
  if (unicode) baseFlags |= UnicodeName;
  if (entry.versioned) baseFlags |= Versioned;
  if (entry.extTime) baseFlags |= ExtTime;

  const size_t plainSize = kEntryFixedSize + (large ? 8 : 0) + field.size() +
                           (type == ServiceBlock ? entry.serviceData.size() : 0) + (useSalt ? kSaltSize : 0) +
                           static_cast<size_t>(timeSize) + entry.tail.size();
  const uint64_t cost = headerCost(plainSize);
  const uint64_t endCost =
      headerCost(kBlockHeaderSize + (options_.endDataCrc ? 4 : 0) + (options_.endVolumeNumber ? 2 : 0) +
                 static_cast<size_t>(options_.endExtraBytes > 0 ? options_.endExtraBytes : 0));

  uint64_t offset = 0;
  int part = 0;
  for (;;) {
    uint64_t partSize = packedSize - offset;
    if (options_.volumeSize > 0) {
      // Headers are never split: start a new volume when this one cannot
      // hold the header and at least one data byte.
      if (volumeUsed_ > contentStart_ && volumeUsed_ + cost + endCost + 1 > options_.volumeSize &&
          partSize > 0) {
        // The volume must already hold a block, or an oversized header would leave volumes without
        // any entry behind. An entry with no data never gets here.
        if (!endVolume(true) || !startVolume()) return false;
      }
      // Signed, because the headers alone may exceed the volume. With volumeSize 1000, 600 used,
      // cost 50 and endCost 7, room is 343: 500 bytes of data split into 343 here and 157 for the
      // next volume.
      const int64_t room = static_cast<int64_t>(options_.volumeSize) -
                           static_cast<int64_t>(volumeUsed_ + cost + endCost);
      // While data remains a part takes at least one byte, so the loop advances even when
      // volumeSize is too small; that volume then exceeds the limit.
      const uint64_t fit = room > 0 ? static_cast<uint64_t>(room) : 1;
      if (partSize > fit) partSize = fit;
    }
    const bool before = part > 0;
    const bool after = offset + partSize < packedSize;
    uint16_t flags = baseFlags;
    if (before) flags |= SplitBefore;
    if (after) flags |= SplitAfter;
    const uint64_t storedPack = partSize;
    // A part that continues carries the CRC of its own packed bytes; the last or only part carries
    // fileCrc, which covers the whole unpacked entry.
    const uint32_t crc = after ? crc32Of(packed + offset, static_cast<size_t>(partSize)) : entry.fileCrc;

    std::vector<uint8_t> h;
    h.reserve(plainSize);
    put16(h, 0);
    put8(h, type);
    put16(h, flags);
    put16(h, 0);
    put32(h, static_cast<uint32_t>(storedPack));
    // Every part repeats the entry's full unpacked size, whereas the packed size above is the
    // part's own.
    put32(h, entry.unpSizeUnknown ? 0xFFFFFFFFu : static_cast<uint32_t>(entry.unpSize));
    put8(h, entry.hostOs);
    put32(h, crc);
    put32(h, entry.dosTime);
    put8(h, entry.unpVersion);
    put8(h, entry.method);
    put16(h, static_cast<uint32_t>(field.size()));
    put32(h, entry.attributes);
    if (large) {
      put32(h, static_cast<uint32_t>(storedPack >> 32));
      put32(h, static_cast<uint32_t>(entry.unpSize >> 32));
    }
    h.insert(h.end(), field.begin(), field.end());
    if (type == ServiceBlock) h.insert(h.end(), entry.serviceData.begin(), entry.serviceData.end());
    if (useSalt) h.insert(h.end(), salt, salt + kSaltSize);
    h.insert(h.end(), timeRecord, timeRecord + timeSize);
    // With ShortCrc the checksum ends here, before the tail, though the size at offset 5 includes
    // the tail.
    const size_t parsedEnd = h.size();
    h.insert(h.end(), entry.tail.begin(), entry.tail.end());
    set16(h, 5, static_cast<uint32_t>(h.size()));
    sealHeader(h, (flags & ShortCrc) ? parsedEnd : h.size());
    if (!writeHeader(h)) return false;
    if (!put(Piece::Data, packed + offset, static_cast<size_t>(partSize))) return false;
    offset += partSize;
    if (!after) return true;
    // The new volume starts with volumeUsed_ equal to contentStart_, so the next pass puts its
    // header there without changing volume again.
    if (!endVolume(true) || !startVolume()) return false;
    ++part;
  }
}
