#include "archive/volume.h"

#include <cstring>

#include "archive/messages.h"
#include "archive/packed_stream.h"
#include "archive/reader.h"
#include "archive/records.h"
#include "platform/encoding.h"
#include "platform/path.h"
#include "platform/services.h"
#include "platform/strings.h"

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Inserts c at position `at`, moving the rest right; the name keeps fitting
// its 1,024-byte buffer (the last byte falls off a full name).
void insertChar(char* name, size_t at, char c) {
  size_t length = std::strlen(name);
  if (length + 1 >= kNameCapacity) length = kNameCapacity - 2;
  std::memmove(name + at + 1, name + at, length - at + 1);
  name[at] = c;
  name[length + 1] = 0;
}

// Start of the part of the name that changes from volume to volume: one
// character before the counter's first digit.
size_t counterTail(const char* name) {
  size_t p = static_cast<size_t>(volumeNumberPosition(name));
  while (p > 0 && isDigit(name[p - 1])) --p;
  if (p > 0) --p;
  return p;
}

}  // namespace

int volumeNumberPosition(const char* name) {
  const int length = static_cast<int>(std::strlen(name));
  if (length == 0) return 0;
  int p = length - 1;
  while (p > 0 && !isDigit(name[p])) --p;
  int q = p;
  while (q > 0 && isDigit(name[q])) --q;
  const char* namePart = pointToName(name);
  const char* firstDot = findChar(namePart, '.');
  while (q > 0 && name[q] != '.') {
    if (isDigit(name[q]) && firstDot != nullptr && firstDot < name + q) return q;
    --q;
  }
  return p;
}

void nextVolumeName(char* name, bool oldScheme) {
  char* dot = pointToExtension(name);
  if (dot == nullptr) {
    if (std::strlen(name) + 5 > static_cast<size_t>(kNameCapacity)) return;
    appendText(name, ".jox");
    dot = pointToExtension(name);
    if (dot == nullptr) return;
  }
  if (dot[1] == 0 || compareNoCase(dot + 1, "exe") == 0 || compareNoCase(dot + 1, "sfx") == 0) {
    if ((dot - name) + 5 > kNameCapacity) return;
    copyText(dot + 1, "jox");
  }

  if (!oldScheme) {
    int p = volumeNumberPosition(name);
    for (;;) {
      if (++name[p] <= '9') break;
      name[p] = '0';
      --p;
      if (p < 0 || !isDigit(name[p])) {
        insertChar(name, static_cast<size_t>(p + 1), '1');
        break;
      }
    }
    return;
  }

  if (!isDigit(dot[2]) || !isDigit(dot[3])) {
    if ((dot - name) + 5 > kNameCapacity) return;
    dot[2] = '0';
    dot[3] = '0';
    dot[4] = 0;
    return;
  }
  char* p = dot + 3;
  for (;;) {
    if (++*p != '9' + 1) break;
    if (p[-1] == '.') {
      *p = 'A';
      break;
    }
    *p = '0';
    --p;
  }
}

void nextWideVolumeName(const char* name, const char* nextName, const char16_t* wideName, char16_t* nextWide) {
  // The UTF-16 name changes exactly like the ANSI one: the same tail is cut
  // off and the new tail appended.
  nextWide[0] = 0;
  if (wideName[0] == 0) return;
  char16_t oldTail[kNameCapacity];
  char16_t newTail[kNameCapacity];
  if (!ansiToWide(name + counterTail(name), oldTail, kNameCapacity) ||
      !ansiToWide(nextName + counterTail(nextName), newTail, kNameCapacity))
    return;
  const int wideLength = textLength(wideName);
  const int oldLength = textLength(oldTail);
  const int keep = wideLength >= oldLength ? wideLength - oldLength : 0;
  if (keep + textLength(newTail) < kNameCapacity) {
    copyUpTo(nextWide, wideName, keep);
    nextWide[keep] = 0;
    appendText(nextWide, newTail);
  }
}

bool switchVolume(ArchiveReader& reader, PackedStream* stream, char command) {
  const int32_t type = reader.currentType;
  EntryHeader& header = type == ServiceBlock ? reader.serviceHeader : reader.fileHeader;
  const bool split = (type == FileBlock || type == ServiceBlock) && (header.flags & SplitAfter);
  EngineServices& ui = services();

  if (stream != nullptr && split && !isOldWriterVersion(header.unpVersion) && header.fileCrc != 0xFFFFFFFFu &&
      ~stream->partCrc != header.fileCrc)
    reportArchiveMessage(reader.fileName, kMsgPackedCrcFailed, header.name);

  const int64_t position = reader.tell();
  reader.close();

  char next[kNameCapacity];
  copyTerminated(next, reader.fileName, kNameCapacity);
  nextVolumeName(next, (reader.mainHeader.flags & NewNumbering) == 0);

  char16_t nextWide[kNameCapacity];
  nextWideVolumeName(reader.fileName, next, reader.wideName, nextWide);

  bool opened = reader.open(next, nextWide[0] ? nextWide : nullptr);
  bool alternativeTried = false;
  while (!opened) {
    if (!alternativeTried) {
      alternativeTried = true;
      char alternative[kNameCapacity];
      copyTerminated(alternative, reader.fileName, kNameCapacity);
      nextVolumeName(alternative, true);
      if (reader.open(alternative, nullptr)) {
        opened = true;
        break;
      }
    }
    if (!ui.askNextVolume(next)) {
      reportArchiveMessage(next, kMsgVolumeMissing);
      reader.open(reader.fileName, reader.wideName[0] ? reader.wideName : nullptr);
      reader.seek(position, SeekSet);
      return false;
    }
    opened = reader.open(next, nullptr);
  }

  reader.reopenVolume(true);
  ui.announceArchive(command == 'T' ? 'T' : 'X', reader.fileName);

  const int32_t found = split ? reader.findBlock(static_cast<uint8_t>(type)) : reader.readHeader();
  // A header that failed to read leaves its fields as they came (a packed
  // size that wrapped the position): nothing may be sought by them.
  if (found != 0 && reader.currentType == FileBlock) {
    reader.normaliseAttributes();
    reader.seek(reader.nextBlockPos - static_cast<int64_t>(reader.fileHeader.packSize), SeekSet);
  }
  if (stream != nullptr) {
    if (split && found == 0) {
      // No continuation header in the new volume: the entry's data ends here
      // (and fails its CRC) instead of reading on at a stale size.
      stream->walk().nextVolumePending = false;
      stream->packedLeft = 0;
    } else {
      stream->walk().nextVolumePending = (header.flags & SplitAfter) != 0;
      stream->packedLeft = static_cast<int64_t>(header.packSize);
    }
    stream->archiveSize = reader.length();
    stream->packedRead = 0;
    stream->partCrc = 0xFFFFFFFFu;
  }
  return true;
}
