#include "sfx/catalog_text.h"

#include "crypto/crc32.h"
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
// The block buffer: the block, and room the conversion never needs but a
// terminator after a full block does.
constexpr int kBlockBufferSize = kCatalogMaxBlock + 1024;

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

// Reads up to size bytes at position, fewer only at the end or on a failure.
uint32_t readFully(CatalogRead read, void* source, int64_t position, char* buffer, uint32_t size) {
  uint32_t done = 0;
  while (done < size) {
    int32_t got = read(source, position + done, buffer + done, int32_t(size - done));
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

// The catalog takes over data (kBlockBufferSize bytes holding size raw bytes).
void adoptBlock(MessageCatalog& catalog, char* data, uint32_t size) {
  size = cutAtArchive(data, size);
  data[size] = 0;
  catalog.size = convertBlock(data, size);
  catalog.data = data;
}

// The sane range of a scale factor, in percent.
constexpr uint32_t kMinScale = 50;
constexpr uint32_t kMaxScale = 400;

// The leading digits of text as a number that stops growing past kMaxScale,
// so that a long run of digits never wraps into the range.
uint32_t readPercentage(const char* text) {
  uint32_t value = 0;
  for (; isDecimalDigit(*text); ++text)
    if (value <= kMaxScale) value = value * 10 + uint32_t(*text - '0');
  return value;
}

void formatKey(uint32_t key, char* hex) {
  static const char kDigits[] = "0123456789abcdef";
  for (int i = 7; i >= 0; --i) {
    hex[i] = kDigits[key & 15];
    key >>= 4;
  }
  hex[8] = 0;
}

// Writes the translation of text into output (outputCapacity > 0, at most
// 255 bytes taken) when the block has one.
bool findTranslation(const MessageCatalog& catalog, const char* text, char* output,
                     int outputCapacity, const char* context, char kind) {
  if (!catalog.data) return false;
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
      return true;
    }
    while (p < end && *p != kSeparator) ++p;
    while (p < end && *p == kSeparator) ++p;
  }
  return false;
}

// Kinds of the arguments conversions take.
constexpr char kArgInt = 'i';      // %d %i %u %x %X %c, with h
constexpr char kArgLong = 'l';     // %ld %li %lu %lx %lX
constexpr char kArgText = 's';     // %s
constexpr char kArgUnknown = '?';  // anything else

// Finds the next conversion of the format at text: kind is set to its kind
// (0 at the end of the text), and the position after it is returned. The
// grammar is what both formatters (the system's and the C library's) read
// alike: flags "-", "#" and "0", a width, a precision, "h" or "l".
const char* nextConversion(const char* text, char& kind) {
  kind = 0;
  const char* p = text;
  while (*p != 0) {
    if (*p++ != '%') continue;
    if (*p == '%') {
      ++p;
      continue;
    }
    while (*p == '-' || *p == '#' || *p == '0') ++p;
    while (isDecimalDigit(*p)) ++p;
    if (*p == '.') {
      ++p;
      while (isDecimalDigit(*p)) ++p;
    }
    char size = 0;
    if (*p == 'h' || *p == 'l') size = *p++;
    switch (*p) {
      case 'd':
      case 'i':
      case 'u':
      case 'x':
      case 'X':
        kind = size == 'l' ? kArgLong : kArgInt;
        break;
      case 'c':
        kind = size == 0 ? kArgInt : kArgUnknown;
        break;
      case 's':
        kind = size == 0 ? kArgText : kArgUnknown;
        break;
      default:
        kind = kArgUnknown;
        return *p != 0 ? p + 1 : p;
    }
    return p + 1;
  }
  return p;
}

}  // namespace

uint32_t catalogKey(char kind, const char* context, const char* text) {
  uint32_t crc = crc32Update(0xFFFFFFFFu, &kind, 1);
  if (context) crc = crc32Update(crc, context, size_t(textLength(context)));
  crc = crc32Update(crc, text, size_t(textLength(text)));
  return ~crc;
}

int64_t findMessageBlock(CatalogRead read, void* source) {
  static char buffer[kSearchRead];
  const Markers markers;
  int64_t position = 0;
  for (int readCount = 0; readCount < kSearchReads; ++readCount) {
    int32_t got = read(source, position, buffer, kSearchRead);
    if (got < kSearchOverlap) return -1;
    for (int32_t j = 0; j <= got - kSearchOverlap; ++j) {
      if (compareBytes(buffer + j, markers.message, kMessageMarkerLength) == 0) return position + j;
      if (compareBytes(buffer + j, markers.archive, kArchiveMarkerLength) == 0) return -1;
    }
    position += got - kSearchOverlap;
  }
  return -1;
}

void clearCatalog(MessageCatalog& catalog) {
  release(catalog.data);
  catalog.data = nullptr;
  catalog.size = 0;
}

bool readCatalogBlock(MessageCatalog& catalog, CatalogRead read, void* source) {
  clearCatalog(catalog);
  int64_t marker = findMessageBlock(read, source);
  if (marker < 0) return false;
  char* data = static_cast<char*>(allocate(kBlockBufferSize));
  if (!data) return false;
  adoptBlock(catalog, data, readFully(read, source, marker, data, kCatalogMaxBlock));
  return true;
}

bool setCatalogBlock(MessageCatalog& catalog, const char* block, uint32_t size) {
  clearCatalog(catalog);
  if (size > uint32_t(kCatalogMaxBlock)) size = kCatalogMaxBlock;
  char* data = static_cast<char*>(allocate(kBlockBufferSize));
  if (!data) return false;
  copyBytes(data, block, size);
  adoptBlock(catalog, data, size);
  return true;
}

void translate(const MessageCatalog& catalog, const char* text, char* output, int outputCapacity,
               const char* context, char kind) {
  if (outputCapacity <= 0) return;
  if (!findTranslation(catalog, text, output, outputCapacity, context, kind) && output != text)
    copyTerminated(output, text, outputCapacity);
}

void translateString(const MessageCatalog& catalog, const char* text, char* output,
                     int outputCapacity) {
  if (outputCapacity <= 0) return;
  // Looked up aside: the text itself (maybe in output) is the fallback.
  char translation[kTranslationCapacity];
  if (findTranslation(catalog, text, translation, sizeof translation, nullptr, kKindString) &&
      sameConversions(text, translation)) {
    copyTerminated(output, translation, outputCapacity);
    return;
  }
  if (output != text) copyTerminated(output, text, outputCapacity);
}

bool sameConversions(const char* original, const char* translation) {
  for (;;) {
    char a = 0, b = 0;
    original = nextConversion(original, a);
    translation = nextConversion(translation, b);
    if (a != b || a == kArgUnknown) return false;
    if (a == 0) return true;
  }
}

bool translatesToRtl(const MessageCatalog& catalog) {
  char direction[kTranslationCapacity];
  translate(catalog, "LTR", direction, sizeof direction, "LTR", kKindDialog);
  return compareText(direction, "RTL") == 0;
}

bool catalogScale(const MessageCatalog& catalog, const char* templateName, uint32_t& horizontal,
                  uint32_t& vertical) {
  horizontal = 100;
  vertical = 100;
  char text[kTranslationCapacity];
  translate(catalog, "", text, sizeof text, templateName, kKindDialog);
  const char* star = findPlain(text, '*');
  if (!star) return false;
  uint32_t h = readPercentage(text);
  uint32_t v = readPercentage(star + 1);
  // A factor far from 100 % puts the controls off the screen, or past what
  // the coordinates hold: the whole entry is ignored then.
  if (h < kMinScale || h > kMaxScale || v < kMinScale || v > kMaxScale) return false;
  horizontal = h;
  vertical = v;
  return h != 100 || v != 100;
}

int scaleCoordinate(int64_t a, uint32_t factor) {
  int64_t v = a * int64_t(factor) / 100;
  if (v > 0x7FFFFFFF) v = 0x7FFFFFFF;
  if (v < -0x7FFFFFFF) v = -0x7FFFFFFF;
  return int(v);
}
