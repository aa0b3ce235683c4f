// Grouped numbers of the replace dialog's sizes.
#include <gtest/gtest.h>

#include <string>

#include "sfx/prompts.h"

namespace {

// Checks formatGroupedNumber from 0 up to the largest uint32_t, with expected texts built around
// the first byte of the user's thousands separator, or none if the locale has none.
std::string separator() {
  char locale[8] = "";
  GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, locale, sizeof locale);
  return locale[0] ? std::string(1, locale[0]) : std::string();
}

TEST(GroupedNumber, GroupsOfThreeWithTheLocalesSeparator) {
  std::string s = separator();
  struct Case {
    uint32_t value;
    std::string shown;
  } cases[] = {
      {0, "0"},
      {999, "999"},
      {1000, "1" + s + "000"},
      {1234567, "1" + s + "234" + s + "567"},
      // Sizes are unsigned: 3,000,000,000 is not negative.
      {3000000000u, "3" + s + "000" + s + "000" + s + "000"},
      {4294967295u, "4" + s + "294" + s + "967" + s + "295"},
  };
  for (const Case& c : cases) {
    // The longest result, ten digits with three one-byte separators and the zero, takes 14 bytes.
    char out[20];
    formatGroupedNumber(c.value, out);
    EXPECT_EQ(std::string(out), c.shown) << c.value;
  }
}

}  // namespace
