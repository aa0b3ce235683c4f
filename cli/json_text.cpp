/*
 * Builds JSON in one growing string, with commas placed by the writer instead of its callers.
 * Values, keys and opening brackets go through separate first, which looks at two flags: whether
 * something already stands at this level, and whether a key is waiting for its value. Callers must
 * pair each begin with its end and follow each key with one value.
 */
#include "cli/json_text.h"

#include <cstdio>

#include "cli/utf8_sequence.h"

std::string jsonQuote(const std::string& text) {
  std::string out = "\"";
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  size_t left = text.size();
  while (left > 0) {
    unsigned char c = *p;
    if (c >= 0x80) {
      uint32_t cp = 0;
      size_t n = utf8Sequence(p, left, cp);
      // Only one byte is consumed on failure, so valid text right after a broken sequence is kept.
      if (n == 0) {
        out += "\\ufffd";
        ++p;
        --left;
      } else if (n == 2 && c == 0xC2 && p[1] < 0xA0) {
        // C1 controls are valid JSON as they are, but a terminal showing
        // the output may take U+009B for the start of an escape sequence.
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\u%04x", unsigned(p[1]));
        out += buf;
        p += n;
        left -= n;
      } else {
        out.append(reinterpret_cast<const char*>(p), n);
        p += n;
        left -= n;
      }
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
    ++p;
    --left;
  }
  out += '"';
  return out;
}

void JsonWriter::separate() {
  // The value after a key follows the colon directly, so the flag is used up and no comma is
  // written.
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (needComma_) out_ += ',';
}

void JsonWriter::beginObject() {
  separate();
  out_ += '{';
  needComma_ = false;
}

void JsonWriter::endObject() {
  out_ += '}';
  // One flag serves every depth, because a closed container, even an empty one, is itself a
  // finished value of its parent.
  needComma_ = true;
}

void JsonWriter::beginArray() {
  separate();
  out_ += '[';
  needComma_ = false;
}

void JsonWriter::endArray() {
  out_ += ']';
  needComma_ = true;
}

void JsonWriter::key(const char* name) {
  separate();
  out_ += jsonQuote(name);
  out_ += ':';
  afterKey_ = true;
}

void JsonWriter::string(const std::string& utf8) {
  separate();
  out_ += jsonQuote(utf8);
  needComma_ = true;
}

void JsonWriter::number(int64_t value) {
  separate();
  out_ += std::to_string(value);
  needComma_ = true;
}

void JsonWriter::boolean(bool value) {
  separate();
  out_ += value ? "true" : "false";
  needComma_ = true;
}

void JsonWriter::null() {
  separate();
  out_ += "null";
  needComma_ = true;
}
