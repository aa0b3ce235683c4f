// Code pages on Linux through the C library's iconv. ANSI and OEM both
// default to 936 and can be changed at run time (setCodePages). As with the
// Windows calls used without strict flags, a byte sequence or character the
// other side cannot represent becomes "?" instead of failing the conversion.
#include <errno.h>
#include <iconv.h>
#include <locale.h>
#include <stdio.h>
#include <string.h>
#include <wctype.h>

#include "platform/encoding.h"
#include "platform/encoding_internal.h"
#include "platform/strings.h"

namespace {

struct CodePage {
  int number = 0;
  iconv_t toWide = iconv_t(-1);
  iconv_t fromWide = iconv_t(-1);
  // Bytes that start a two-byte character: a byte that the converter meets
  // alone (iconv asks for more input).
  bool isLead[256] = {};
  // Bytes 1..127 are the units of the same value (true of every ANSI code
  // page but a few), so that text of those bytes needs no conversion.
  bool asciiAsIs = false;
};

void probeLeadBytes(CodePage& page) {
  for (int b = 0; b < 256; ++b) {
    page.isLead[b] = false;
    if (b < 0x80 || page.number == 65001) continue;
    char one = char(b);
    char* in = &one;
    size_t inLeft = 1;
    char buffer[8];
    char* out = buffer;
    size_t outLeft = sizeof buffer;
    iconv(page.toWide, nullptr, nullptr, nullptr, nullptr);
    if (iconv(page.toWide, &in, &inLeft, &out, &outLeft) == size_t(-1) && errno == EINVAL) page.isLead[b] = true;
  }
  iconv(page.toWide, nullptr, nullptr, nullptr, nullptr);
  char ascii[127];
  for (int b = 1; b < 128; ++b) ascii[b - 1] = char(b);
  char16_t units[128];
  char* in = ascii;
  size_t inLeft = sizeof ascii;
  char* out = reinterpret_cast<char*>(units);
  size_t outLeft = sizeof units;
  page.asciiAsIs = iconv(page.toWide, &in, &inLeft, &out, &outLeft) != size_t(-1) && inLeft == 0 &&
                   outLeft == sizeof units - 2 * sizeof ascii;
  for (int b = 1; page.asciiAsIs && b < 128; ++b) page.asciiAsIs = units[b - 1] == char16_t(b);
  iconv(page.toWide, nullptr, nullptr, nullptr, nullptr);
}

CodePage gAnsi;
CodePage gOem;

void iconvName(int number, char* out, size_t size) {
  if (number == 65001)
    snprintf(out, size, "UTF-8");
  else if (number == 20127)
    snprintf(out, size, "ASCII");
  else if (number >= 28591 && number <= 28599)
    snprintf(out, size, "ISO-8859-%d", number - 28590);
  else
    snprintf(out, size, "CP%d", number);
}

bool openCodePage(int number, CodePage* page) {
  char name[32];
  iconvName(number, name, sizeof name);
  iconv_t to = iconv_open("UTF-16LE", name);
  if (to == iconv_t(-1)) return false;
  iconv_t from = iconv_open(name, "UTF-16LE");
  if (from == iconv_t(-1)) {
    iconv_close(to);
    return false;
  }
  if (page->toWide != iconv_t(-1)) iconv_close(page->toWide);
  if (page->fromWide != iconv_t(-1)) iconv_close(page->fromWide);
  page->number = number;
  page->toWide = to;
  page->fromWide = from;
  probeLeadBytes(*page);
  return true;
}

void ensureOpen() {
  if (gAnsi.number == 0) openCodePage(936, &gAnsi);
  if (gOem.number == 0) openCodePage(936, &gOem);
}

// Bytes of one code page to UTF-16 units; false when the destination (in
// units, terminator included) is too small.
bool bytesToUnits(CodePage& page, const char* text, size_t length, char16_t* destination, int capacity) {
  ensureOpen();
  if (capacity <= 0) return false;
  iconv(page.toWide, nullptr, nullptr, nullptr, nullptr);
  char* in = const_cast<char*>(text);
  size_t inLeft = length;
  char* out = reinterpret_cast<char*>(destination);
  size_t outLeft = size_t(capacity - 1) * 2;
  while (inLeft > 0) {
    if (iconv(page.toWide, &in, &inLeft, &out, &outLeft) != size_t(-1)) break;
    if (errno == E2BIG) return false;
    // EILSEQ or EINVAL: one "?" for the character, which is two bytes when
    // a lead byte has any byte after it, as charNext steps. Were only the
    // lead byte replaced, a following "/" or "." that every scan of the
    // name took for a trail byte would come out as a separator or a dot
    // the safety checks never saw.
    if (outLeft < 2) return false;
    out[0] = '?';
    out[1] = 0;
    out += 2;
    outLeft -= 2;
    const size_t swallowed = page.isLead[uint8_t(*in)] && inLeft >= 2 && in[1] != 0 ? 2 : 1;
    in += swallowed;
    inLeft -= swallowed;
    iconv(page.toWide, nullptr, nullptr, nullptr, nullptr);
  }
  if (iconv(page.toWide, nullptr, nullptr, &out, &outLeft) == size_t(-1)) return false;
  size_t units = size_t(out - reinterpret_cast<char*>(destination)) / 2;
  // iconv wrote little-endian bytes; the host may not be.
  uint8_t* bytes = reinterpret_cast<uint8_t*>(destination);
  for (size_t i = 0; i < units; ++i) destination[i] = char16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
  destination[units] = 0;
  return true;
}

// UTF-16 units to one code page; false when the destination is too small.
bool unitsToBytes(CodePage& page, const char16_t* text, char* destination, int capacity) {
  ensureOpen();
  if (capacity <= 0) return false;
  size_t units = size_t(textLength(text));
  uint8_t little[2048 * 2];
  char* out = destination;
  size_t outLeft = size_t(capacity - 1);
  iconv(page.fromWide, nullptr, nullptr, nullptr, nullptr);
  size_t done = 0;
  while (done < units) {
    size_t chunk = units - done;
    if (chunk > 2048) chunk = 2048;
    // A surrogate pair must not be split between two chunks.
    if (chunk < units - done && text[done + chunk - 1] >= 0xD800 && text[done + chunk - 1] <= 0xDBFF) --chunk;
    for (size_t i = 0; i < chunk; ++i) {
      little[2 * i] = uint8_t(text[done + i]);
      little[2 * i + 1] = uint8_t(text[done + i] >> 8);
    }
    char* in = reinterpret_cast<char*>(little);
    size_t inLeft = chunk * 2;
    while (inLeft > 0) {
      if (iconv(page.fromWide, &in, &inLeft, &out, &outLeft) != size_t(-1)) break;
      if (errno == E2BIG) {
        destination[0] = 0;
        return false;
      }
      if (outLeft < 1) {
        destination[0] = 0;
        return false;
      }
      *out++ = '?';
      --outLeft;
      // Skip the unit (both units of a pair).
      uint16_t unit = uint16_t(uint8_t(in[0]) | uint8_t(in[1]) << 8);
      size_t skip = unit >= 0xD800 && unit <= 0xDBFF && inLeft >= 4 ? 4 : 2;
      if (skip > inLeft) skip = inLeft;
      in += skip;
      inLeft -= skip;
      iconv(page.fromWide, nullptr, nullptr, nullptr, nullptr);
    }
    done += chunk;
  }
  if (iconv(page.fromWide, nullptr, nullptr, &out, &outLeft) == size_t(-1)) {
    destination[0] = 0;
    return false;
  }
  *out = 0;
  return true;
}

// Cuts text to fit in capacity bytes at a character boundary of the ANSI
// code page (or plain bytes for the OEM side).
void copyCut(char* destination, const char* text, int capacity, bool ansiBoundaries) {
  if (capacity <= 0) return;
  int n = 0;
  const char* p = text;
  while (*p) {
    const char* next = ansiBoundaries ? charNext(p) : p + 1;
    int step = int(next - p);
    if (n + step > capacity - 1) break;
    n += step;
    p = next;
  }
  memmove(destination, text, size_t(n));
  destination[n] = 0;
}

void convertBetween(CodePage& from, CodePage& to, const char* text, char* destination, int capacity,
                    bool toAnsi) {
  ensureOpen();
  if (capacity <= 0) return;
  if (from.number == to.number) {
    copyCut(destination, text, capacity, toAnsi);
    return;
  }
  char16_t units[2048];
  char bytes[4096];
  if (!bytesToUnits(from, text, strlen(text), units, 2048) || !unitsToBytes(to, units, bytes, 4096)) {
    copyCut(destination, text, capacity, toAnsi);
    return;
  }
  copyCut(destination, bytes, capacity, toAnsi);
}

void convertOneByte(CodePage& from, CodePage& to, char* oneByte) {
  ensureOpen();
  if (from.number == to.number) return;
  char16_t unit[2];
  char back[8];
  if (!bytesToUnits(from, oneByte, 1, unit, 2) || unit[0] == u'?') return;
  if (!unitsToBytes(to, unit, back, 8) || strlen(back) != 1 || back[0] == '?') return;
  oneByte[0] = back[0];
}

locale_t foldLocale() {
  static locale_t locale = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
    return l;
  }();
  return locale;
}

char16_t foldUnit(char16_t c) {
  if (c >= 'a' && c <= 'z') return char16_t(c - 32);
  if (c < 0x80 || (c >= 0xD800 && c <= 0xDFFF)) return c;
  locale_t l = foldLocale();
  if (l == locale_t(0)) return c;
  wint_t upper = towupper_l(wint_t(c), l);
  return upper <= 0xFFFF ? char16_t(upper) : c;
}

int compareFolded(const char* a, size_t la, const char* b, size_t lb) {
  // Script commands, masks and extensions are compared with every line and
  // name: ASCII is its own units, and two conversions per compare were most
  // of the time of reading a script. Up to the first byte beyond ASCII the
  // folded bytes decide as the converted units would; texts too long to
  // convert keep the converter's answer.
  if (gAnsi.asciiAsIs && la < 2048 && lb < 2048) {
    for (size_t i = 0;; ++i) {
      const uint8_t ca = i < la ? uint8_t(a[i]) : 0, cb = i < lb ? uint8_t(b[i]) : 0;
      if (ca >= 0x80 || cb >= 0x80) break;
      const char16_t x = foldUnit(ca), y = foldUnit(cb);
      if (x != y) return x < y ? -1 : 1;
      if (x == 0) return 0;
    }
  }
  char16_t wa[2048], wb[2048];
  if (!bytesToUnits(gAnsi, a, la, wa, 2048) || !bytesToUnits(gAnsi, b, lb, wb, 2048)) return -2;
  for (int i = 0;; ++i) {
    char16_t x = foldUnit(wa[i]), y = foldUnit(wb[i]);
    if (x != y) return x < y ? -1 : 1;
    if (x == 0) return 0;
  }
}

}  // namespace

// The scans step as the converter does: both take their lead bytes from
// the same probe of the ANSI code page.
void initLeadByteTable() {
  ensureOpen();
  LeadByteTable& table = mutableLeadBytes();
  bool any = false;
  for (int b = 0; b < 256; ++b) {
    table.isLead[b] = gAnsi.isLead[b];
    any = any || gAnsi.isLead[b];
  }
  table.multiByte = any || gAnsi.number == 65001;
}

bool setCodePages(int ansi, int oem) {
  ensureOpen();
  CodePage newAnsi, newOem;
  if (ansi != 0 && ansi != gAnsi.number && !openCodePage(ansi, &newAnsi)) return false;
  if (oem != 0 && oem != gOem.number && !openCodePage(oem, &newOem)) {
    if (newAnsi.number) {
      iconv_close(newAnsi.toWide);
      iconv_close(newAnsi.fromWide);
    }
    return false;
  }
  if (newAnsi.number) {
    iconv_close(gAnsi.toWide);
    iconv_close(gAnsi.fromWide);
    gAnsi = newAnsi;
  }
  if (newOem.number) {
    iconv_close(gOem.toWide);
    iconv_close(gOem.fromWide);
    gOem = newOem;
  }
  initLeadByteTable();
  return true;
}

int ansiCodePage() {
  ensureOpen();
  return gAnsi.number;
}

int oemCodePage() {
  ensureOpen();
  return gOem.number;
}

bool ansiToWide(const char* text, char16_t* destination, int capacity) {
  return bytesToUnits(gAnsi, text, strlen(text), destination, capacity);
}

bool wideToAnsi(const char16_t* text, char* destination, int capacity) {
  return unitsToBytes(gAnsi, text, destination, capacity);
}

void oemToAnsi(const char* text, char* destination, int capacity) {
  convertBetween(gOem, gAnsi, text, destination, capacity, true);
}

void ansiToOem(const char* text, char* destination, int capacity) {
  convertBetween(gAnsi, gOem, text, destination, capacity, false);
}

void oemCharToAnsi(char* oneByte) { convertOneByte(gOem, gAnsi, oneByte); }
void ansiCharToOem(char* oneByte) { convertOneByte(gAnsi, gOem, oneByte); }

int compareNoCase(const char* a, const char* b) { return compareFolded(a, strlen(a), b, strlen(b)); }

int compareNoCaseN(const char* a, const char* b, int n) {
  if (n <= 0) return 0;
  return compareFolded(a, strnlen(a, size_t(n)), b, strnlen(b, size_t(n)));
}

char upperAnsiChar(char c) {
  uint8_t byte = uint8_t(c);
  if (byte >= 'a' && byte <= 'z') return char(byte - 32);
  if (byte < 0x80 || leadBytes().multiByte) return c;
  char16_t unit[2];
  char back[8];
  if (!bytesToUnits(gAnsi, &c, 1, unit, 2)) return c;
  unit[0] = foldUnit(unit[0]);
  if (!unitsToBytes(gAnsi, unit, back, 8) || strlen(back) != 1 || back[0] == '?') return c;
  return back[0];
}
