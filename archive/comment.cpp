#include "archive/comment.h"

#include <cstring>
#include <memory>

#include "archive/messages.h"
#include "archive/reader.h"
#include "archive/records.h"
#include "platform/encoding.h"
#include "platform/errors.h"
#include "platform/file.h"
#include "platform/services.h"
#include "unpack/lz_decoder.h"

char* readArchiveComment(const char* path, int32_t& length) {
  length = 0;
  ArchiveReader reader;
  if (!reader.openArchive(path, nullptr)) return nullptr;
  DynArray<uint8_t> text;
  if (!readComment(reader, text)) return nullptr;
  char* result = static_cast<char*>(allocate(static_cast<size_t>(text.size) + 1));
  if (result == nullptr) return nullptr;
  std::memcpy(result, text.items, static_cast<size_t>(text.size));
  result[text.size] = 0;
  length = text.size;
  return result;
}

bool readComment(ArchiveReader& reader, DynArray<uint8_t>& text) {
  if (!reader.hasComment || !reader.isOpen()) return false;
  // The old embedded form is not decoded: such an archive has no comment.
  // Its bytes lie inside the main header beyond what that header's checksum
  // covers, so they are not even read as a block (which would report them).
  if (reader.mainHeader.flags & EmbeddedComment) return false;
  SavedPosition saved(reader.file());
  reader.seek(static_cast<int64_t>(reader.sfxOffset) + kMarkerSize + reader.mainHeader.headSize, SeekSet);
  return reader.findService("CMT") > 0 && readCmtData(reader, text) != 0;
}

int32_t readCmtData(ArchiveReader& reader, DynArray<uint8_t>& text) {
  const bool utf16 = (reader.serviceHeader.attributes & 1) != 0;
  if (!unpackService(reader, &text, nullptr)) return 0;
  if (!utf16) return text.size;

  // unpackService keeps text within kServiceMemoryLimit, so the room for the
  // converted text (up to 4 bytes a unit) cannot overflow.
  static_assert(4 * int64_t(kServiceMemoryLimit / 2) + 1 <= INT32_MAX, "ANSI room of a UTF-16 comment");
  const int32_t n = text.size / 2;
  const int32_t room = 4 * n;
  DynArray<char16_t> wide(n + 1);
  bytesToWide(text.items, wide.items, n);
  wide.items[n] = 0;
  text.resize(room + 1);
  std::memset(text.items, 0, static_cast<size_t>(text.size));
  if (!wideToAnsi(wide.items, reinterpret_cast<char*>(text.items), room)) text.items[0] = 0;
  text.items[room] = 0;
  const int32_t converted = static_cast<int32_t>(std::strlen(reinterpret_cast<const char*>(text.items)));
  text.resize(converted);
  return converted;
}

namespace {

// Damaged service data: reported with the header's name, nothing kept.
bool serviceDataDamaged(ArchiveReader& reader, DynArray<uint8_t>* out) {
  reportArchiveMessage(reader.fileName, kMsgServiceDataCrc, reader.serviceHeader.name);
  errorReporter().setCode(DataDamaged);
  if (out != nullptr) out->resize(0);
  return false;
}

}  // namespace

bool unpackService(ArchiveReader& reader, DynArray<uint8_t>* out, FileHandle* file) {
  EntryHeader& header = reader.serviceHeader;
  if (reader.computedCrc != header.headCrc) {
    reportArchiveMessage(reader.fileName, kMsgServiceHeaderCrc);
    errorReporter().setCode(DataDamaged);
    return false;
  }
  if (!isKnownMethod(header.method) || header.unpVersion > kMaxUnpackVersion) {
    reportArchiveMessage(reader.fileName, kMsgServiceMethod);
    return false;
  }
  const bool toMemory = file == nullptr;
  if (toMemory) {
    out->resize(0);
    // The whole 64-bit size, so that high bits or an unrecorded size cannot
    // slip under the limit.
    if (header.unpSize > static_cast<uint64_t>(kServiceMemoryLimit)) return serviceDataDamaged(reader, out);
  }
  if (header.packSizeLow == 0 && !(header.flags & SplitAfter)) {
    // Nothing to unpack: right only when nothing was declared.
    if (toMemory && header.unpSize != 0) return serviceDataDamaged(reader, out);
    return true;
  }
  if ((header.flags & Encrypted) && reader.password[0] == 0) return false;

  PackedStream& stream = reader.serviceStream;
  stream.reset();
  // Stored data needs no window; packed data gets a decoder of its own.
  std::unique_ptr<LzDecoder> decoder;
  if (!isStoredMethod(header.method)) {
    decoder = std::make_unique<LzDecoder>(stream);
    decoder->initWindow();
  }
  if (toMemory) stream.setMemoryOutput(out, static_cast<int32_t>(header.unpSize));
  if (header.flags & Encrypted)
    stream.setDecryption(header.unpVersion, reader.password, (header.flags & HasSalt) ? header.salt : nullptr,
                         usesNewerKeys(header.unpVersion));
  stream.packedLeft = header.packSizeLow;
  stream.progressEnabled = false;
  stream.setSourceAndOutput(&reader, file);
  stream.walk().nextVolumePending = (header.flags & SplitAfter) != 0;
  stream.headerOverride = &header;

  if (isStoredMethod(header.method)) {
    stream.copyStored(header.unpSizeLow);
  } else {
    decoder->expectedSize = header.unpSizeLow;
    decoder->decode(header.unpVersion, false);
  }
  // The CRC covers only the bytes kept, so a block that ends early or runs
  // on can pass it: the decoder must not have gone past the declared size,
  // and in memory the count must match as well.
  const bool ranOn = decoder != nullptr && decoder->producedSize() > header.unpSizeLow;
  const bool complete =
      !ranOn && (!toMemory || (!stream.memoryOverflow && uint64_t(out->size) == header.unpSize));
  const bool crcRight = ~stream.dataCrc == header.fileCrc;
  // The stream must not keep pointing at the caller's array.
  stream.setMemoryOutput(nullptr, 0);
  if (!complete || !crcRight) return serviceDataDamaged(reader, out);
  return true;
}
