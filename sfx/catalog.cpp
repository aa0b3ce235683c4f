#include "sfx/catalog.h"

#include "crypto/crc32.h"
#include "platform/encoding.h"
#include "platform/file.h"
#include "platform/memory.h"
#include "platform/strings.h"

namespace {

// The search starts at the top of the executable, so the module's own bytes
// must never hold either marker: both are kept masked and only put together
// on the stack when needed.
constexpr uint8_t kMask = 0xA5;
constexpr int kMessageMarkerLength = 13;
constexpr uint8_t kMessageMarkerMasked[kMessageMarkerLength] = {
    '*' ^ kMask, '*' ^ kMask, '*' ^ kMask, 'm' ^ kMask, 'e' ^ kMask, 's' ^ kMask, 's' ^ kMask,
    'a' ^ kMask, 'g' ^ kMask, 'e' ^ kMask, 's' ^ kMask, '*' ^ kMask, '*' ^ kMask};
// The first six bytes of the archive marker: the translations always stand
// before the archive, so meeting it means there are none.
constexpr int kArchiveMarkerLength = 6;
constexpr uint8_t kArchiveMarkerMasked[kArchiveMarkerLength] = {
    'J' ^ kMask, 'o' ^ kMask, 'x' ^ kMask, '!' ^ kMask, 0x1A ^ kMask, 0x07 ^ kMask};

struct Markers {
  char message[kMessageMarkerLength];
  char archive[kArchiveMarkerLength];
  Markers() {
    for (int i = 0; i < kMessageMarkerLength; ++i) message[i] = char(kMessageMarkerMasked[i] ^ kMask);
    for (int i = 0; i < kArchiveMarkerLength; ++i) archive[i] = char(kArchiveMarkerMasked[i] ^ kMask);
  }
};

constexpr char kSeparator = 0x0C;
constexpr int kSearchRead = 8192;
constexpr int kSearchReads = 64;
constexpr int kSearchOverlap = 16;

bool isEscapeLetter(char c) { return c == 'n' || c == 'r' || c == 't' || c == '"' || c == '\\'; }

char escapeValue(char c) {
  switch (c) {
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    default: return c;
  }
}

// Resolves escapes and turns line ends into separators, in place; returns
// the converted length.
uint32_t convertBlock(char* data, uint32_t size) {
  uint32_t in = 0, out = 0;
  while (in < size && data[in] != 0) {
    char c = data[in];
    if (c == '\\' && in + 1 < size && isEscapeLetter(data[in + 1])) {
      data[out++] = escapeValue(data[in + 1]);
      in += 2;
      continue;
    }
    data[out++] = (c == '\r' || c == '\n') ? kSeparator : c;
    ++in;
  }
  data[out] = 0;
  return out;
}

// Offset of the message marker in the file, -1 when there is none before
// the archive (or the file cannot be read).
int64_t findMessageBlock(FileHandle& file) {
  static char buffer[kSearchRead];
  const Markers markers;
  for (int readCount = 0; readCount < kSearchReads; ++readCount) {
    int64_t position = file.tell();
    if (position < 0) return -1;
    int32_t got = file.read(buffer, kSearchRead);
    if (got < kSearchOverlap) return -1;
    for (int32_t j = 0; j <= got - kSearchOverlap; ++j) {
      if (compareBytes(buffer + j, markers.message, kMessageMarkerLength) == 0) return position + j;
      if (compareBytes(buffer + j, markers.archive, kArchiveMarkerLength) == 0) return -1;
    }
    if (!file.seek(position + got - kSearchOverlap, SeekSet)) return -1;
  }
  return -1;
}

// Reads up to size bytes, fewer only at the end of the file or on a failure.
uint32_t readFully(FileHandle& file, char* buffer, uint32_t size) {
  uint32_t done = 0;
  while (done < size) {
    int32_t got = file.read(buffer + done, int32_t(size - done));
    if (got <= 0) break;
    done += uint32_t(got);
  }
  return done;
}

// Ends the raw block before an archive marker inside it: the translations
// never reach into the archive, whose bytes are not the translator's.
uint32_t cutAtArchive(const char* data, uint32_t size) {
  const Markers markers;
  for (uint32_t i = 0; i + kArchiveMarkerLength <= size; ++i)
    if (compareBytes(data + i, markers.archive, kArchiveMarkerLength) == 0) return i;
  return size;
}

void formatKey(uint32_t key, char* hex) {
  static const char kDigits[] = "0123456789abcdef";
  for (int i = 7; i >= 0; --i) {
    hex[i] = kDigits[key & 15];
    key >>= 4;
  }
  hex[8] = 0;
}

void setDirection(MessageCatalog& catalog) {
  if (FindResourceA(GetModuleHandleA(nullptr), "RTL", RT_DIALOG)) {
    catalog.rtl = true;
    return;
  }
  char direction[kTranslationCapacity];
  translate(catalog, "LTR", direction, sizeof direction, "LTR", kKindDialog);
  catalog.rtl = compareText(direction, "RTL") == 0;
}

}  // namespace

uint32_t catalogKey(char kind, const char* context, const char* text) {
  uint32_t crc = crc32Update(0xFFFFFFFFu, &kind, 1);
  if (context) crc = crc32Update(crc, context, size_t(textLength(context)));
  crc = crc32Update(crc, text, size_t(textLength(text)));
  return ~crc;
}

void clearCatalog(MessageCatalog& catalog) {
  release(catalog.data);
  catalog.data = nullptr;
  catalog.size = 0;
}

bool setCatalogBlock(MessageCatalog& catalog, const char* block, uint32_t size) {
  clearCatalog(catalog);
  if (size > uint32_t(kCatalogMaxBlock)) size = kCatalogMaxBlock;
  char* data = static_cast<char*>(allocate(kCatalogMaxBlock + 1024));
  if (!data) return false;
  copyBytes(data, block, size);
  size = cutAtArchive(data, size);
  data[size] = 0;
  catalog.size = convertBlock(data, size);
  catalog.data = data;
  return true;
}

bool loadCatalog(MessageCatalog& catalog, const char* fileName) {
  clearCatalog(catalog);
  catalog.rtl = false;
  char path[kFileNameCapacity];
  bool loaded = false;
  // Trail bytes of two-byte characters can be 0x5C: only real separators count.
  if (findChar(fileName, '\\')) {
    copyTerminated(path, fileName, sizeof path);
  } else {
    char module[kFileNameCapacity];
    DWORD length = GetModuleFileNameA(nullptr, module, sizeof module);
    if (length >= sizeof module) length = 0;
    module[length] = 0;
    char* slash = findLastChar(module, '\\');
    if (!slash) {
      setDirection(catalog);
      return false;
    }
    slash[1] = 0;
    copyTerminated(path, module, sizeof path);
    appendTerminated(path, fileName, sizeof path);
  }

  FileHandle file;
  file.reportErrors = false;
  if (file.open(path)) {
    int64_t marker = findMessageBlock(file);
    if (marker >= 0 && file.seek(marker, SeekSet)) {
      char* data = static_cast<char*>(allocate(kCatalogMaxBlock + 1024));
      if (data) {
        uint32_t size = readFully(file, data, kCatalogMaxBlock);
        size = cutAtArchive(data, size);
        data[size] = 0;
        catalog.size = convertBlock(data, size);
        catalog.data = data;
        loaded = true;
      }
    }
    file.close();
  }
  setDirection(catalog);
  return loaded;
}

void translate(const MessageCatalog& catalog, const char* text, char* output, int outputCapacity,
               const char* context, char kind) {
  if (outputCapacity <= 0) return;
  if (catalog.data) {
    char hex[9];
    formatKey(catalogKey(kind, context, text), hex);
    const char* p = catalog.data;
    const char* end = catalog.data + catalog.size;
    while (p < end) {
      if (end - p >= 10 && compareBytes(p, hex, 8) == 0 && p[8] == '=' && p[9] == '"') {
        const char* from = p + 10;
        int limit = outputCapacity - 1 < kTranslationCapacity - 1 ? outputCapacity - 1
                                                                  : kTranslationCapacity - 1;
        int n = 0;
        // The line's separator is taken along; the cut at the last quote
        // below normally removes it with the closing quote.
        while (from + n < end && n < limit) {
          char c = from[n];
          output[n] = c;
          ++n;
          if (c == kSeparator) break;
        }
        output[n] = 0;
        char* quote = findLastPlain(output, '"');
        if (quote) *quote = 0;
        return;
      }
      while (p < end && *p != kSeparator) ++p;
      while (p < end && *p == kSeparator) ++p;
    }
  }
  if (output != text) copyTerminated(output, text, outputCapacity);
}
