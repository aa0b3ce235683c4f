/*
 * Offers masks to an EntrySelection one by one until it accepts one, then compares the verdict
 * with a table.
 */
#include "archive/block_walker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(EntrySelection, TheFirstMatchingMaskDecidesAndAnOldVersionNeedsItsFullName) {
  struct Case {
    bool versioned;
    std::vector<const char*> masks;
    bool selected;
  };
  // For a versioned entry "*.txt" before "a.txt" ends unselected: the wildcard matches first and
  // stops the offers, so the full name behind it is not tried.
  const Case cases[] = {
      {false, {"*.txt"}, true},        {true, {"*.txt"}, false},         {true, {"A.TXT"}, true},
      {true, {"b.txt", "a.txt"}, true}, {true, {"*.txt", "a.txt"}, false}, {false, {"b*", "*.bin"}, false},
      {false, {}, false},
  };
  for (const Case& c : cases) {
    std::string trace = c.versioned ? "versioned:" : "plain:";
    for (const char* m : c.masks) trace += std::string(" ") + m;
    SCOPED_TRACE(trace);
    EntrySelection selection("a.txt", c.versioned);
    for (const char* m : c.masks)
      if (selection.offer(m)) break;
    EXPECT_EQ(selection.selected(), c.selected);
  }
}

}  // namespace
