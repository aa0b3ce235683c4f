#include "cli/shown_text.h"

#include <cstdint>
#include <cstdio>

#include "platform/encoding.h"

namespace {

void appendHex(std::string& out, unsigned char c) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "\\x%02x", c);
  out += buf;
}

bool isControlByte(unsigned char c) { return c < 0x20 || c == 0x7F; }

// A backslash that would read as the start of an escape.
bool backslashNeedsDoubling(const std::string& text, size_t at) {
  return at + 1 < text.size() && (text[at + 1] == 'x' || text[at + 1] == '\\');
}

// Length of the UTF-8 sequence at p and its code point; 0 when invalid.
size_t utf8Sequence(const unsigned char* p, size_t left, uint32_t& cp) {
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

// C1 controls (a terminal may take U+009B for an escape sequence's start)
// and the marks that reorder what follows them on the screen.
bool isControlPoint(uint32_t cp) {
  return (cp >= 0x80 && cp <= 0x9F) || (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

}  // namespace

std::string shownUtf8(const std::string& utf8) {
  std::string out;
  out.reserve(utf8.size());
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  const size_t size = utf8.size();
  size_t i = 0;
  while (i < size) {
    uint32_t cp = 0;
    size_t n = utf8Sequence(p + i, size - i, cp);
    if (n == 0) {
      appendHex(out, p[i]);
      ++i;
      continue;
    }
    if (isControlByte(p[i]) || isControlPoint(cp)) {
      for (size_t k = 0; k < n; ++k) appendHex(out, p[i + k]);
    } else {
      if (p[i] == '\\' && backslashNeedsDoubling(utf8, i)) out += '\\';
      out.append(utf8, i, n);
    }
    i += n;
  }
  return out;
}

std::string shownAnsi(const std::string& ansi) {
  std::string out;
  out.reserve(ansi.size());
  const LeadByteTable& lead = leadBytes();
  for (size_t i = 0; i < ansi.size(); ++i) {
    const auto c = static_cast<unsigned char>(ansi[i]);
    if (lead.isLead[c] && i + 1 < ansi.size()) {
      // Trail bytes start at 0x40: no control character hides in one.
      out += ansi[i];
      out += ansi[++i];
    } else if (isControlByte(c)) {
      appendHex(out, c);
    } else {
      if (c == '\\' && backslashNeedsDoubling(ansi, i)) out += '\\';
      out += ansi[i];
    }
  }
  return out;
}
