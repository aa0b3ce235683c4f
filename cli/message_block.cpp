/*
 * Writes message blocks as bytes and reads them back from a block file or an installer. Writing is
 * one pass over the entries that escapes each text. Reading goes through the catalog code:
 * findMessageBlock gets its bytes through the readMemory callback, setCatalogBlock fills a
 * MessageCatalog, and readMessageBlock walks that buffer, in which 0x0C separates the entries. The
 * catalog is cleared after the walk, so the texts are copied out before that.
 */
#include "cli/message_block.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "sfx/catalog_text.h"

namespace {

constexpr char kMarker[] = "***messages**";
constexpr size_t kMarkerSize = sizeof kMarker - 1;
constexpr char kSeparator = 0x0C;
// What the installer's lookup takes of a text, its closing quote included.
constexpr size_t kLookupLimit = kTranslationCapacity - 1;

struct MemorySource {
  std::span<const uint8_t> bytes;
};

// Read callback over a span: returns the number of bytes copied, 0 at or past the end, and -1 for
// a negative position. A read across the end comes back short: 8 bytes asked for at position 6 of
// 10 give 4.
int32_t readMemory(void* source, int64_t position, char* buffer, int32_t size) {
  std::span<const uint8_t> bytes = static_cast<MemorySource*>(source)->bytes;
  if (position < 0) return -1;
  if (uint64_t(position) >= bytes.size()) return 0;
  size_t n = std::min(size_t(size), bytes.size() - size_t(position));
  std::memcpy(buffer, bytes.data() + position, n);
  return int32_t(n);
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// An entry's start as the lookup recognises it: 8 lower-case hex digits, "=" and a quote.
bool entryKey(const char* p, const char* end, uint32_t& key) {
  // The length is checked first, so p[8], p[9] and the digits can be read, and the caller can
  // start the text at p + 10.
  if (end - p < 10 || p[8] != '=' || p[9] != '"') return false;
  key = 0;
  for (int i = 0; i < 8; ++i) {
    int v = hexValue(p[i]);
    if (v < 0) return false;
    key = key << 4 | uint32_t(v);
  }
  return true;
}

void appendEscaped(std::vector<uint8_t>& out, const std::string& text) {
  for (char c : text) {
    const char* escape = nullptr;
    switch (c) {
      case '\\': escape = "\\\\"; break;
      case '"': escape = "\\\""; break;
      case '\n': escape = "\\n"; break;
      case '\r': escape = "\\r"; break;
      case '\t': escape = "\\t"; break;
      default: break;
    }
    if (escape)
      out.insert(out.end(), escape, escape + 2);
    else
      out.push_back(uint8_t(c));
  }
}

}  // namespace

std::vector<uint8_t> blockBytes(const MessageBlock& block) {
  std::vector<uint8_t> out(kMarker, kMarker + kMarkerSize);
  if (!block.language.empty()) {
    out.push_back(' ');
    out.insert(out.end(), block.language.begin(), block.language.end());
  }
  out.push_back('\r');
  out.push_back('\n');
  for (const BlockEntry& e : block.entries) {
    char key[16];
    std::snprintf(key, sizeof key, "%08x=\"", unsigned(e.key));
    out.insert(out.end(), key, key + 10);
    appendEscaped(out, e.text);
    // The array also holds a terminating NUL, so the length is given as 3 to keep it out of the
    // block.
    const char close[] = "\"\r\n";
    out.insert(out.end(), close, close + 3);
  }
  return out;
}

bool startsWithMessageMarker(std::span<const uint8_t> bytes) {
  return bytes.size() >= kMarkerSize && std::memcmp(bytes.data(), kMarker, kMarkerSize) == 0;
}

bool readMessageBlock(std::span<const uint8_t> bytes, MessageBlock& block) {
  block = MessageBlock();
  MemorySource source{bytes};
  int64_t at = findMessageBlock(readMemory, &source);
  if (at < 0) return false;
  const char* raw = reinterpret_cast<const char*>(bytes.data()) + at;
  const size_t rawSize = bytes.size() - size_t(at);

  // The first line: the marker, then the language.
  size_t lineEnd = kMarkerSize;
  while (lineEnd < rawSize && raw[lineEnd] != '\r' && raw[lineEnd] != '\n' && raw[lineEnd] != 0) ++lineEnd;
  std::string first(raw + kMarkerSize, lineEnd - kMarkerSize);
  size_t a = first.find_first_not_of(" \t");
  size_t b = first.find_last_not_of(" \t");
  if (a != std::string::npos) block.language = first.substr(a, b - a + 1);

  MessageCatalog catalog;
  if (!setCatalogBlock(catalog, raw, uint32_t(std::min<size_t>(rawSize, kCatalogMaxBlock)))) return false;
  const char* p = catalog.data;
  const char* end = catalog.data + catalog.size;
  std::vector<uint32_t> seen;
  while (p < end) {
    uint32_t key;
    if (entryKey(p, end, key) && std::find(seen.begin(), seen.end(), key) == seen.end()) {
      seen.push_back(key);
      const char* from = p + 10;
      size_t n = 0;
      while (from + n < end && n < kLookupLimit) {
        if (from[n++] == kSeparator) break;
      }
      std::string text(from, n);
      // Searching from the back keeps quotes that belong to the text: say "hi"" becomes say "hi".
      // The cut also removes the separator, which the loop above counts into the text.
      size_t quote = text.rfind('"');
      if (quote != std::string::npos) text.resize(quote);
      block.entries.push_back({key, text});
    }
    while (p < end && *p != kSeparator) ++p;
    while (p < end && *p == kSeparator) ++p;
  }
  clearCatalog(catalog);
  return true;
}

uint32_t directionKey() { return catalogKey(kKindDialog, "LTR", "LTR"); }

uint32_t scaleKey(const char* templateName) { return catalogKey(kKindDialog, templateName, ""); }
