#include "pack/text_detect.h"

namespace {

// Layout controls that text carries: tab, line feed, vertical tab, form
// feed, carriage return, backspace (overstrike in formatted manuals),
// escape (terminal colours) and the unit separator (node marks of
// hypertext manuals).
bool layoutControl(uint32_t c) {
  return c == '\t' || c == '\n' || c == 0x0B || c == '\f' || c == '\r' || c == 0x08 || c == 0x1B || c == 0x1F;
}

// 8-bit text: control bytes are rare and NUL bytes rarer still (a manual's
// index may hold a few); bytes from 0x80 up belong to UTF-8, a Latin or a
// double-byte code page alike.
bool eightBitText(const uint8_t* d, size_t n) {
  size_t controls = 0, nuls = 0;
  for (size_t i = 0; i < n; i++) {
    uint32_t b = d[i];
    if (b < 0x20 && !layoutControl(b)) {
      controls++;
      if (b == 0) nuls++;
    } else if (b == 0x7F) {
      controls++;
    }
  }
  return controls * 200 < n && nuls <= 2 + n / 16384;
}

// Code units that text in UTF-16 is made of: layout controls and the
// printable characters of the scripts in use (Latin to the symbols, the CJK
// and Hangul blocks, the compatibility and full-width forms, surrogates),
// not the C1 controls, the private use area or the non-characters.
bool textUnit(uint32_t u) {
  if (u < 0x20) return layoutControl(u);
  if (u < 0x7F) return true;
  if (u < 0xA0) return false;
  if (u < 0x2C00) return true;
  if (u >= 0x2E80 && u < 0xA000) return true;
  if (u >= 0xAC00 && u < 0xD7B0) return true;
  if (u >= 0xD800 && u < 0xE000) return true;
  return u >= 0xF900 && u < 0xFFF0;
}

bool utf16Text(const uint8_t* d, size_t n, bool bigEndian) {
  size_t units = n / 2, bad = 0;
  if (units == 0) return false;
  for (size_t i = 0; i < units; i++) {
    uint32_t a = d[2 * i], b = d[2 * i + 1];
    uint32_t u = bigEndian ? (a << 8 | b) : (b << 8 | a);
    if (!textUnit(u)) bad++;
  }
  return bad * 200 < units;
}

}  // namespace

TextEncoding detectText(const uint8_t* data, size_t size) {
  if (size == 0) return TextEncoding::None;
  if (size >= 2 && data[0] == 0xFF && data[1] == 0xFE && utf16Text(data + 2, size - 2, false)) return TextEncoding::Utf16Le;
  if (size >= 2 && data[0] == 0xFE && data[1] == 0xFF && utf16Text(data + 2, size - 2, true)) return TextEncoding::Utf16Be;
  if (eightBitText(data, size)) return TextEncoding::EightBit;
  // Without a byte order mark: Latin text in UTF-16 has a NUL in every other
  // byte, which no 8-bit text has; other scripts are told by their units.
  if (utf16Text(data, size, false)) return TextEncoding::Utf16Le;
  if (utf16Text(data, size, true)) return TextEncoding::Utf16Be;
  return TextEncoding::None;
}
