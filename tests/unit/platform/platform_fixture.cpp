/*
 * Turns UTF-8 literals into the ANSI and UTF-16 forms that the tests pass in and compare.
 */
#include "platform_fixture.h"

#include "platform/encoding.h"

std::string ansi(const char* utf8) {
  char16_t units[2048];
  decodeUtf8(utf8, units, 2048);
  char out[4096];
  if (!wideToAnsi(units, out, sizeof out)) return "<unconvertible>";
  return out;
}

std::u16string wide(const char* utf8) {
  char16_t units[2048];
  decodeUtf8(utf8, units, 2048);
  return units;
}
