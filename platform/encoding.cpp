// The parts of the encoding layer that need no system: lead-byte scanning,
// UTF-8, the byte form of UTF-16 and the ASCII tests. The code-page
// conversions themselves are in the backends.
#include "platform/encoding.h"

#include "platform/encoding_internal.h"

namespace {
LeadByteTable gLeadBytes = {};
bool gLeadBytesReady = false;
char gSharedOemBuffer[1024];
}  // namespace

// Filled on first use when the program did not do it at start-up, so that
// no scan ever runs on an empty table.
const LeadByteTable& leadBytes() {
  if (!gLeadBytesReady) initLeadByteTable();
  return gLeadBytes;
}
// The table counts as ready from the moment it is handed out, not once it is filled. Whoever asks
// for it must fill it before the next scan, because leadBytes() will no longer do so.
LeadByteTable& mutableLeadBytes() {
  gLeadBytesReady = true;
  return gLeadBytes;
}

const char* oemToAnsiShared(const char* text) {
  oemToAnsi(text, gSharedOemBuffer, int(sizeof gSharedOemBuffer));
  return gSharedOemBuffer;
}

const char* charNext(const char* position) {
  if (*position == 0) return position;
  const LeadByteTable& table = leadBytes();
  // The second byte is skipped whatever its value: in code page 936 the bytes 81 5C are one step,
  // so 5C is not taken for a backslash. The test for zero keeps a cut-off lead byte from carrying
  // the scan past the terminator.
  if (table.multiByte && table.isLead[uint8_t(*position)] && position[1] != 0)
    return position + 2;
  return position + 1;
}

const char* findChar(const char* text, int c) {
  const char value = char(c);
  for (const char* p = text;; p = charNext(p)) {
    // Compared before the end test, so a search for 0 returns the terminator's position instead of
    // null.
    if (*p == value) return p;
    if (*p == 0) return nullptr;
  }
}

const char* findLastChar(const char* text, int c) {
  const char value = char(c);
  const char* found = nullptr;
  for (const char* p = text;; p = charNext(p)) {
    if (*p == value) found = p;
    if (*p == 0) return found;
  }
}

void decodeUtf8(const char* bytes, char16_t* destination, int capacity) {
  if (capacity <= 0) return;
  const uint8_t* s = reinterpret_cast<const uint8_t*>(bytes);
  char16_t* out = destination;
  int left = capacity - 1;  // one unit stays for the terminator
  auto cont = [](uint8_t b) { return (b & 0xC0) == 0x80; };
  while (*s) {
    uint32_t c = *s++;
    uint32_t cp;
    if (c < 0x80) {
      cp = c;
    } else if ((c & 0xE0) == 0xC0) {
      if (!cont(s[0])) break;
      // C3 A9 gives 3 << 6 | 0x29 = 0xE9. The longer forms add six bits for each further byte in
      // the same way.
      cp = (c & 0x1F) << 6 | (s[0] & 0x3F);
      s += 1;
    } else if ((c & 0xF0) == 0xE0) {
      // A terminator fails the test, so s[1] is read only when s[0] is a
      // continuation byte: never beyond the source's end.
      if (!cont(s[0]) || !cont(s[1])) break;
      cp = (c & 0x0F) << 12 | uint32_t(s[0] & 0x3F) << 6 | (s[1] & 0x3F);
      s += 2;
    } else if ((c & 0xF8) == 0xF0) {
      if (!cont(s[0]) || !cont(s[1]) || !cont(s[2])) break;
      cp = (c & 0x07) << 18 | uint32_t(s[0] & 0x3F) << 12 | uint32_t(s[1] & 0x3F) << 6 | (s[2] & 0x3F);
      s += 3;
    } else {
      break;
    }
    if (left < 1) break;
    if (cp <= 0xFFFF) {
      *out++ = char16_t(cp);
      --left;
      continue;
    }
    // A character above 0xFFFF is written as a whole pair or not at all. F0 9F 98 80 is 0x1F600
    // and becomes D83D DE00; the low half can be taken from cp directly because subtracting
    // 0x10000 leaves the low ten bits unchanged.
    if (left < 2) break;
    if (cp > 0x10FFFF) break;
    *out++ = char16_t(0xD800 + ((cp - 0x10000) >> 10));
    *out++ = char16_t(0xDC00 + (cp & 0x3FF));
    left -= 2;
  }
  *out = 0;
}

bool encodeUtf8(const char16_t* text, char* destination, int capacity, LoneSurrogates lone) {
  if (capacity <= 0) return false;
  uint8_t* out = reinterpret_cast<uint8_t*>(destination);
  int left = capacity - 1;
  for (const char16_t* p = text; *p; ++p) {
    uint32_t cp = *p;
    // Reading p[1] stays inside the text: *p is not zero, so p[1] is at worst the terminator,
    // which is no low surrogate.
    if (cp >= 0xD800 && cp <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (uint32_t(p[1]) - 0xDC00);
      ++p;
    } else if (cp >= 0xD800 && cp <= 0xDFFF && lone == LoneSurrogates::Replace) {
      cp = 0xFFFD;
    }
    // The length is known before a byte is written, so a full destination ends after a complete
    // character. A lone surrogate that is kept falls into the three-byte form.
    int n = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
    if (n > left) {
      *out = 0;
      return false;
    }
    switch (n) {
      case 1: *out++ = uint8_t(cp); break;
      case 2:
        *out++ = uint8_t(0xC0 | cp >> 6);
        *out++ = uint8_t(0x80 | (cp & 0x3F));
        break;
      case 3:
        *out++ = uint8_t(0xE0 | cp >> 12);
        *out++ = uint8_t(0x80 | ((cp >> 6) & 0x3F));
        *out++ = uint8_t(0x80 | (cp & 0x3F));
        break;
      default:
        *out++ = uint8_t(0xF0 | cp >> 18);
        *out++ = uint8_t(0x80 | ((cp >> 12) & 0x3F));
        *out++ = uint8_t(0x80 | ((cp >> 6) & 0x3F));
        *out++ = uint8_t(0x80 | (cp & 0x3F));
        break;
    }
    left -= n;
  }
  *out = 0;
  return true;
}

void wideToBytes(const char16_t* text, uint8_t* destination, int count) {
  for (int i = 0; i < count; ++i) {
    destination[2 * i] = uint8_t(text[i]);
    destination[2 * i + 1] = uint8_t(text[i] >> 8);
    // Tested after the copy, so the zero unit itself reaches the destination.
    if (text[i] == 0) return;
  }
}

void bytesToWide(const uint8_t* bytes, char16_t* destination, int count) {
  for (int i = 0; i < count; ++i) {
    destination[i] = char16_t(bytes[2 * i] + 256 * bytes[2 * i + 1]);
    if (destination[i] == 0) return;
  }
}

// The character goes from OEM to ANSI, is raised there and comes back. With pages 850 and 1252,
// 0x82 becomes 0xE9, then 0xC9, then 0x90. Zero bypasses both conversions.
char upperOemChar(char c) {
  if (c == 'i') return 'I';
  char ansi[2] = {c, 0};
  if (c != 0) oemCharToAnsi(ansi);
  ansi[0] = upperAnsiChar(ansi[0]);
  if (ansi[0] != 0) ansiCharToOem(ansi);
  return ansi[0];
}

bool isPlainAscii(const char* text) {
  for (; *text; ++text)
    if (uint8_t(*text) < 0x20 || uint8_t(*text) > 0x7F) return false;
  return true;
}

bool isPlainAscii(const char16_t* text) {
  for (; *text; ++text)
    if (*text < 0x20 || *text > 0x7F) return false;
  return true;
}
