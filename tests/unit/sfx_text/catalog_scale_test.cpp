// The scale entries of the message block: which factors scale a dialog, and
// the arithmetic that moves its controls.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "sfx/catalog_text.h"

namespace {

class CatalogScaleTest : public ::testing::Test {
 protected:
  ~CatalogScaleTest() override { clearCatalog(catalog); }

  // Builds a block with one entry, whose key is the hash of the dialog kind, STARTDLG and an empty
  // text, as eight lower-case hex digits. Calling it again replaces the earlier entry.
  void useScale(const std::string& value) {
    char key[16];
    std::snprintf(key, sizeof key, "%08x", catalogKey(kKindDialog, "STARTDLG", ""));
    std::string block = "***messages**\r\n" + std::string(key) + "=\"" + value + "\"\r\n";
    // The block is a local string that is gone when this returns, while the look-ups come later,
    // so the catalog must not depend on the caller's bytes.
    ASSERT_TRUE(setCatalogBlock(catalog, block.data(), uint32_t(block.size())));
  }

  MessageCatalog catalog;
};

TEST_F(CatalogScaleTest, FactorsWithinTheSaneRangeOnly) {
  struct Case {
    const char* value;
    bool scales;
    uint32_t horizontal, vertical;
  };
  const Case cases[] = {
      {"150*120", true, 150, 120},
      {"50*400", true, 50, 400},
      {"100*75", true, 100, 75},
      {"100*100", false, 100, 100},
      {"no star", false, 100, 100},
      // Outside 50 to 400 %: the dialog keeps its template size, on both axes.
      {"49*100", false, 100, 100},
      {"150*401", false, 100, 100},
      {"0*0", false, 100, 100},
      {"*", false, 100, 100},
      {"-50*100", false, 100, 100},
      {"4294967295*100", false, 100, 100},
      // 2^32 + 150: a reading that wraps would take it for 150.
      {"4294967446*100", false, 100, 100},
      {"150*99999999999999999999", false, 100, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    useScale(c.value);
    // Zero is never an expected result, so the 100s below prove that both outputs are written even
    // when the call returns false.
    uint32_t horizontal = 0, vertical = 0;
    EXPECT_EQ(catalogScale(catalog, "STARTDLG", horizontal, vertical), c.scales);
    EXPECT_EQ(horizontal, c.horizontal);
    EXPECT_EQ(vertical, c.vertical);
  }
}

TEST_F(CatalogScaleTest, NoEntryNoScaling) {
  uint32_t horizontal = 0, vertical = 0;
  EXPECT_FALSE(catalogScale(catalog, "STARTDLG", horizontal, vertical));
  // The entry belongs to STARTDLG alone; another dialog must not pick up its 200.
  useScale("200*200");
  EXPECT_FALSE(catalogScale(catalog, "LICENSEDLG", horizontal, vertical));
  EXPECT_EQ(horizontal, 100u);
}

TEST(ScaleCoordinate, TruncatesAndStaysWithinAnInt) {
  // 333 * 150 / 100 is 499.5, cut to 499. The negative value is cut toward zero as well, where
  // rounding down would give -500.
  EXPECT_EQ(scaleCoordinate(333, 150), 499);
  EXPECT_EQ(scaleCoordinate(-333, 150), -499);
  EXPECT_EQ(scaleCoordinate(0x7FFFFFFF, 400), 0x7FFFFFFF);
  // The input is the smallest int, written so that the literal itself does not overflow. The lower
  // limit is one above it, the exact negative of the upper limit.
  EXPECT_EQ(scaleCoordinate(-0x7FFFFFFFll - 1, 400), -0x7FFFFFFF);
}

}  // namespace
