#include "cli/shown_text.h"

#include <cstdint>
#include <cstdio>

#include "cli/utf8_sequence.h"
#include "platform/encoding.h"
#include "platform/terminal.h"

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

namespace {

// separator: what an engine "\" becomes; 0 keeps the backslash rule.
std::string shownAnsiWith(const std::string& ansi, char separator) {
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
    } else if (c == '\\' && separator) {
      out += separator;
    } else {
      if (c == '\\' && backslashNeedsDoubling(ansi, i)) out += '\\';
      out += ansi[i];
    }
  }
  return out;
}

}  // namespace

std::string shownAnsi(const std::string& ansi) { return shownAnsiWith(ansi, 0); }

std::string shownAnsiPath(const std::string& ansi) {
  static const char separator = displayPath("\\") == "/" ? '/' : 0;
  return shownAnsiWith(ansi, separator);
}
