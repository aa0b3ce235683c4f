// One UTF-8 sequence read for the console's text: the JSON quoting and the
// shown form of names agree on what is valid.
#pragma once
#include <cstddef>
#include <cstdint>

// Length of the valid UTF-8 sequence at p (1 to 4) and its code point; 0
// when it is not one (overlong, surrogate, beyond U+10FFFF, cut short).
inline size_t utf8Sequence(const unsigned char* p, size_t left, uint32_t& cp) {
  unsigned char c = p[0];
  size_t n;
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  if ((c & 0xE0) == 0xC0) { n = 2; cp = c & 0x1F; }
  else if ((c & 0xF0) == 0xE0) { n = 3; cp = c & 0x0F; }
  else if ((c & 0xF8) == 0xF0) { n = 4; cp = c & 0x07; }
  else return 0;
  if (left < n) return 0;
  for (size_t i = 1; i < n; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (p[i] & 0x3F);
  }
  static const uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}
