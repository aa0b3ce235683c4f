// The script's values with the environment variables expanded, as the
// passes read them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sfx/script.h"
#include "sfx/win.h"

namespace {

// Splits a script into name and value pairs with readScriptLine and checks that environment
// variables are expanded in values but not in names. readLines passes the returned position back
// in until it is null, so one string yields its lines in order.
struct Line {
  std::string name;
  std::string value;
};

std::vector<Line> readLines(const char* text) {
  std::vector<Line> lines;
  std::string name(kScriptLineCapacity, '\0');
  std::string value(kScriptLineCapacity, '\0');
  const char* p = text;
  bool truncated = false;
  bool hasValue = false;
  while ((p = readScriptLine(p, name.data(), value.data(), kScriptLineCapacity, truncated,
                             hasValue)) != nullptr)
    lines.push_back({name.c_str(), value.c_str()});
  return lines;
}

TEST(ScriptLine, ValueVariablesAreExpanded) {
  SetEnvironmentVariableA("QUILLO_TEST_VAR", "expanded");
  auto lines = readLines("Path=%QUILLO_TEST_VAR%\\sub %UNSET_QUILLO_VAR%\nName%QUILLO_TEST_VAR%");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].value, "expanded\\sub %UNSET_QUILLO_VAR%");
  // Names are never expanded.
  EXPECT_EQ(lines[1].name, "Name%QUILLO_TEST_VAR%");
}

TEST(ScriptLine, ExpandedValueIsCut) {
  std::string big(3000, 'v');
  SetEnvironmentVariableA("QUILLO_BIG_VAR", big.c_str());
  // The two expansions ask for 6000 characters; the value keeps kScriptLineCapacity - 1 of them,
  // which leaves room for the terminating null.
  auto lines = readLines("Text=%QUILLO_BIG_VAR%%QUILLO_BIG_VAR%");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].value, std::string(kScriptLineCapacity - 1, 'v'));
  SetEnvironmentVariableA("QUILLO_BIG_VAR", nullptr);
}

}  // namespace
