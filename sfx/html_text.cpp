#include "sfx/html_text.h"

#include "platform/memory.h"
#include "platform/strings.h"

namespace {

const char kPlainStyle[] = "<style>body{font-family:\"Arial\";font-size:12;}</style>";

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c + ('a' - 'A')) : c; }

// text starts with tag (lower-case ASCII), compared without regard to case.
bool startsWithNoCase(const char* text, const char* tag) {
  for (; *tag; ++text, ++tag)
    if (lowerAscii(*text) != *tag) return false;
  return true;
}

// The first occurrence of tag (lower-case) at or after text, or null.
const char* findNoCase(const char* text, const char* tag) {
  for (; *text; ++text)
    if (startsWithNoCase(text, tag)) return text;
  return nullptr;
}

// Appends within a buffer of capacity bytes, keeping room for the
// terminator. A piece that does not fit ends the output there, so it is
// never cut inside a tag or an entity.
struct Writer {
  char* out;
  size_t capacity;
  size_t length = 0;
  bool full = false;

  void put(char c) {
    if (!full && length + 1 < capacity)
      out[length++] = c;
    else
      full = true;
  }
  void put(const char* text) {
    size_t n = 0;
    while (text[n]) ++n;
    if (full || length + n >= capacity) {
      full = true;
      return;
    }
    for (size_t i = 0; i < n; ++i) out[length++] = text[i];
  }
  void finish() { out[length] = 0; }
};

}  // namespace

const char kHtmlCharsetHead[] =
    "<head><meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8\"></head>";
// "<html>" precedes the head in the block.
const size_t kCharsetHeadUtfOffset = 6 + sizeof("<head><meta http-equiv=\"content-type\" content=\"text/html; charset=") - 1;

bool looksLikeHtml(const char* text) {
  for (const char* p = text; *p; ++p) {
    if (p[0] != '<' || p[1] != '/') continue;
    for (int offset = 2; offset <= 19; ++offset) {
      char c = p[offset];
      if (c == 0) break;
      if (c == '>') return true;
    }
  }
  return false;
}

void plainToHtml(char* buffer, size_t capacity) {
  if (capacity == 0) return;
  size_t length = size_t(textLength(buffer));
  char* work = static_cast<char*>(allocate(capacity));
  if (!work) return;
  Writer w{work, capacity};
  w.put(kPlainStyle);
  const char* p = buffer;
  const char* end = buffer + length;
  while (p < end) {
    if (p + 4 <= end && p[0] == '\r' && p[1] == '\n' && p[2] == '\r' && p[3] == '\n') {
      // A run of n line breaks gives n - 1 "<br>"; the last break vanishes.
      int breaks = 0;
      while (p + 2 <= end && p[0] == '\r' && p[1] == '\n') {
        ++breaks;
        p += 2;
      }
      for (int i = 1; i < breaks; ++i) w.put("<br>");
      continue;
    }
    if (*p == ' ' && p > buffer && p[-1] == ' ')
      w.put("&nbsp;");
    else
      w.put(*p);
    ++p;
  }
  w.finish();
  copyBytes(buffer, work, w.length + 1);
  release(work);
}

char* htmlToPlain(const char* text) {
  size_t length = size_t(textLength(text));
  // Every rule keeps the output at most as long as the input ("</p>" gives
  // four bytes for four, a line break in HTML mode at most one blank).
  size_t capacity = length + 2;
  char* out = static_cast<char*>(allocate(capacity));
  if (!out) return nullptr;
  Writer w{out, capacity};
  bool html = looksLikeHtml(text);
  auto endsInBlank = [&] { return w.length > 0 && out[w.length - 1] == ' '; };
  const char* p = text;
  while (*p) {
    char c = *p;
    if (c == '<') {
      if (startsWithNoCase(p, "</p>")) {
        w.put("\r\n\r\n");
        p += 4;
      } else if (startsWithNoCase(p, "<br>")) {
        w.put("\r\n");
        p += 4;
      } else if (startsWithNoCase(p, "<style>")) {
        const char* close = findNoCase(p + 7, "</style>");
        p = close ? close + 8 : p + textLength(p);
      } else {
        const char* close = findPlain(p, '>');
        p = close ? close + 1 : p + textLength(p);
      }
      continue;
    }
    if (html && (c == '\r' || c == '\n')) {
      if (!endsInBlank()) w.put(' ');
      ++p;
      continue;
    }
    if (html && c == '&') {
      const char* semicolon = nullptr;
      for (int i = 1; i <= 20 && p[i]; ++i) {
        if (p[i] == ';') {
          semicolon = p + i;
          break;
        }
      }
      if (semicolon) {
        p = semicolon + 1;
        continue;
      }
    }
    if (c == ' ' && endsInBlank()) {
      ++p;
      continue;
    }
    w.put(c);
    ++p;
  }
  w.finish();
  return out;
}

void releaseHtmlText(char* text) { release(text); }

void buildHtmlDocument(const char* text, bool utf8, char* block, size_t capacity) {
  if (capacity == 0) return;
  Writer w{block, capacity};
  w.put("<html>");
  if (utf8) w.put(kHtmlCharsetHead);
  const char* start = text;
  while (*start == ' ') ++start;
  // The text itself may be cut byte-wise should the block be too small.
  const char* body = startsWithNoCase(start, "<html>") ? start + 6 : text;
  for (const char* p = body; *p; ++p) w.put(*p);
  if (body == text) w.put("</html>");
  w.finish();
  if (!looksLikeHtml(text)) plainToHtml(block, capacity);
}
