// The string table exists twice: resources/strings.rc, which the installer
// loads with LoadStringA, and platform/string_table.cpp, which the console
// tool and the tests use. Nothing generates one from the other, so this test
// keeps them equal, text for text.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <map>
#include <string>

#include "platform/message_ids.h"
#include "platform/string_table.h"

namespace {

// resources/strings.rc of the source tree this test was compiled from.
std::string resourceScriptPath() {
  const std::string here = __FILE__;
  const size_t at = here.rfind("tests/unit/platform/");
  return at == std::string::npos ? std::string() : here.substr(0, at) + "resources/strings.rc";
}

// One line `ID "TEXT"` of a STRINGTABLE: "" stands for a quote, \n for a
// line feed and \\ for a backslash. False for anything else.
bool parseEntry(const std::string& line, int* id, std::string* text) {
  size_t p = 0;
  while (p < line.size() && (line[p] == ' ' || line[p] == '\t')) ++p;
  if (p == line.size() || !std::isdigit(static_cast<unsigned char>(line[p]))) return false;
  *id = 0;
  while (p < line.size() && std::isdigit(static_cast<unsigned char>(line[p])))
    *id = *id * 10 + (line[p++] - '0');
  while (p < line.size() && (line[p] == ' ' || line[p] == '\t')) ++p;
  if (p == line.size() || line[p++] != '"') return false;
  text->clear();
  for (;;) {
    if (p == line.size()) return false;
    char c = line[p++];
    if (c == '"') {
      if (p < line.size() && line[p] == '"') {
        *text += '"';
        ++p;
        continue;
      }
      break;
    }
    if (c == '\\') {
      if (p == line.size()) return false;
      char e = line[p++];
      if (e == 'n')
        *text += '\n';
      else if (e == '\\')
        *text += '\\';
      else
        return false;
      continue;
    }
    *text += c;
  }
  while (p < line.size() && (line[p] == ' ' || line[p] == '\t' || line[p] == '\r')) ++p;
  return p == line.size();
}

TEST(StringTable, ResourceScriptHoldsTheSameTexts) {
  std::ifstream script(resourceScriptPath(), std::ios::binary);
  if (!script) GTEST_SKIP() << "the source tree is not reachable from here: " << resourceScriptPath();

  std::map<int, std::string> fromScript;
  std::string line;
  int lineNumber = 0;
  while (std::getline(script, line)) {
    ++lineNumber;
    int id;
    std::string text;
    if (parseEntry(line, &id, &text)) {
      EXPECT_TRUE(fromScript.emplace(id, text).second) << "id " << id << " twice, line " << lineNumber;
    } else {
      // Only the entries start with a digit; such a line that does not parse
      // would be a text this test cannot see.
      size_t p = line.find_first_not_of(" \t");
      EXPECT_FALSE(p != std::string::npos && std::isdigit(static_cast<unsigned char>(line[p])))
          << "unreadable entry at line " << lineNumber << ": " << line;
    }
  }

  for (const auto& [id, text] : fromScript) {
    EXPECT_GE(id, kFirstStringId);
    EXPECT_LE(id, kLastStringId);
    EXPECT_EQ(text, stringTableUtf8(id)) << "id " << id;
  }
  // And nothing the program has a text for is missing from the script.
  for (int id = 0; id < 2000; ++id) {
    if (*stringTableUtf8(id) == 0) continue;
    EXPECT_EQ(fromScript.count(id), 1u) << "id " << id << " is not in strings.rc";
  }
}

}  // namespace
