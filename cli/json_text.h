// Minimal JSON text output for `jox list --json`: string escaping and a
// writer that keeps track of commas, so each command states only its fields.
#pragma once
#include <cstdint>
#include <string>

// `text` is UTF-8; control characters and invalid bytes are escaped so the
// result is always valid JSON (invalid bytes become U+FFFD).
std::string jsonQuote(const std::string& text);

class JsonWriter {
 public:
  void beginObject();
  void endObject();
  void beginArray();
  void endArray();
  void key(const char* name);
  void string(const std::string& utf8);
  void number(int64_t value);
  void boolean(bool value);
  void null();

  const std::string& text() const { return out_; }

 private:
  void separate();
  std::string out_;
  bool needComma_ = false;
  bool afterKey_ = false;
};
