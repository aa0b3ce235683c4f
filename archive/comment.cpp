#include "archive/comment.h"

#include <cstring>
#include <memory>

#include "archive/messages.h"
#include "archive/reader.h"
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
  bool result = false;
  SavedPosition saved(reader);
  if (reader.mainHeader.flags & EmbeddedComment) {
    // The old embedded form is not decoded: such an archive has no comment.
    reader.seek(static_cast<int64_t>(reader.sfxOffset) + kEncryptedHeaderStart, SeekSet);
    reader.readHeader();
  } else {
    reader.seek(static_cast<int64_t>(reader.sfxOffset) + kMarkerSize + reader.mainHeader.headSize, SeekSet);
    if (reader.findService("CMT") > 0) result = readCmtData(reader, text) != 0;
  }
  return result;
}

int32_t readCmtData(ArchiveReader& reader, DynArray<uint8_t>& text) {
  const bool utf16 = (reader.serviceHeader.attributes & 1) != 0;
  if (!unpackService(reader, &text, nullptr)) return 0;
  if (!utf16) return text.size;

  const int32_t n = text.size / 2;
  DynArray<char16_t> wide(n + 1);
  bytesToWide(text.items, wide.items, n);
  wide.items[n] = 0;
  text.resize(4 * n + 1);
  std::memset(text.items, 0, static_cast<size_t>(text.size));
  if (!wideToAnsi(wide.items, reinterpret_cast<char*>(text.items), 4 * n)) text.items[0] = 0;
  text.items[4 * n] = 0;
  const int32_t converted = static_cast<int32_t>(std::strlen(reinterpret_cast<const char*>(text.items)));
  text.resize(converted);
  return converted;
}

bool unpackService(ArchiveReader& reader, DynArray<uint8_t>* out, FileHandle* file) {
  EntryHeader& header = reader.serviceHeader;
  if (reader.computedCrc != header.headCrc) {
    reportArchiveMessage(reader.fileName, kMsgServiceHeaderCrc);
    errorReporter().setCode(DataDamaged);
    return false;
  }
  // A memory target sized by a damaged field must not exceed what one block
  // can hold; such a header is treated like an unsupported one.
  const bool sizeFits = file != nullptr || header.unpSizeLow <= 0x7FFFFFFFu;
  if (header.method < 0x30 || header.method > 0x35 || header.unpVersion > 36 || !sizeFits) {
    reportArchiveMessage(reader.fileName, kMsgServiceMethod);
    return false;
  }
  if (header.packSizeLow == 0 && !(header.flags & SplitAfter)) return true;

  PackedStream& stream = reader.serviceStream;
  stream.reset();
  // Stored data needs no window; packed data gets a decoder of its own.
  std::unique_ptr<LzDecoder> decoder;
  if (header.method != 0x30) {
    decoder = std::make_unique<LzDecoder>(stream);
    decoder->initWindow();
  }
  if (file == nullptr) {
    out->resize(static_cast<int32_t>(header.unpSizeLow));
    stream.setMemoryOutput(out->items, static_cast<int32_t>(header.unpSizeLow));
  }
  if (header.flags & Encrypted) {
    if (reader.password[0] == 0) return false;
    stream.setDecryption(header.unpVersion, reader.password, (header.flags & HasSalt) ? header.salt : nullptr,
                         header.unpVersion >= 36);
  }
  stream.packedLeft = header.packSizeLow;
  stream.progressEnabled = false;
  stream.setSourceAndOutput(&reader, file);
  stream.nextVolumePending = (header.flags & SplitAfter) != 0;
  stream.headerOverride = &header;

  if (header.method == 0x30) {
    stream.copyStored(header.unpSizeLow);
  } else {
    decoder->expectedSize = header.unpSizeLow;
    decoder->decode(header.unpVersion, false);
  }
  if (~stream.dataCrc != header.fileCrc) {
    reportArchiveMessage(reader.fileName, kMsgServiceDataCrc, header.name);
    errorReporter().setCode(DataDamaged);
    if (out != nullptr) out->resize(0);
    return false;
  }
  return true;
}
