// The version resource (RT_VERSION 1, VS_VERSIONINFO) that the shell shows
// in a program's properties: fixed version numbers and a string table.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct VersionString {
  std::u16string key;
  std::u16string value;
};

// The string table's language is the resource's; its code page is
// UTF-16 (1200). The fixed file and product versions are the leading
// numbers of FileVersion ("2.1.0.7", "2.1 beta" gives 2.1.0.0).
std::vector<uint8_t> versionResource(const std::vector<VersionString>& strings, uint16_t language);

// The four numbers of a version text, 0 where it has none.
void versionNumbers(const std::u16string& text, uint16_t (&numbers)[4]);
