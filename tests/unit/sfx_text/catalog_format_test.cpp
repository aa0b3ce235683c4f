// Translations of string-table texts, which are used as formats: a
// translation is taken only when its conversions match the original's.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "sfx/catalog_text.h"

namespace {

TEST(SameConversions, Table) {
  struct Case {
    const char* original;
    const char* translation;
    bool same;
  };
  const Case cases[] = {
      {"extracting %s", "wird entpackt: %s", true},
      {"extracting %s", "%s wird entpackt", true},
      {"Close", "Schließen", true},
      {"%s %s %s", "%s, %s, %s", true},
      // Flags, width and precision read no argument of their own.
      {"extracting %s", "%-20.10s", true},
      {"%d%%", "%i %%", true},
      {"%x", "%08X", true},
      {"%lu bytes", "%lu Bytes", true},
      {"100%% done %s", "%s: 100%%", true},
      // More, fewer or other conversions than the original.
      {"extracting %s", "%s%s%s%s%s%s", false},
      {"extracting %s", "nothing", false},
      {"Close", "%s", false},
      {"extracting %s", "%d", false},
      {"%s %d", "%d %s", false},
      {"%lu bytes", "%u Bytes", false},
      // Conversions the formatters do not share, or that write or read
      // more than a plain argument: never taken.
      {"extracting %s", "%ls", false},
      {"extracting %s", "%S", false},
      {"extracting %s", "%*s", false},
      {"extracting %s", "%s %n", false},
      {"extracting %s", "% s", false},
      {"extracting %s", "%s 50%", false},
      {"Close", "50% off", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.original) + " -> " + c.translation);
    EXPECT_EQ(sameConversions(c.original, c.translation), c.same);
  }
}

class TranslateStringTest : public ::testing::Test {
 protected:
  ~TranslateStringTest() override { clearCatalog(catalog); }

  void use(const char* text, const std::string& translation) {
    char key[16];
    std::snprintf(key, sizeof key, "%08x", catalogKey(kKindString, nullptr, text));
    std::string block = "***messages**\r\n" + std::string(key) + "=\"" + translation + "\"\r\n";
    ASSERT_TRUE(setCatalogBlock(catalog, block.data(), uint32_t(block.size())));
  }
  std::string tr(const char* text) {
    char out[kTranslationCapacity];
    translateString(catalog, text, out, sizeof out);
    return out;
  }

  MessageCatalog catalog;
};

TEST_F(TranslateStringTest, MatchingTranslationIsTaken) {
  use("extracting %s", "wird entpackt: %s");
  EXPECT_EQ(tr("extracting %s"), "wird entpackt: %s");
  EXPECT_EQ(tr("other %s"), "other %s");
}

TEST_F(TranslateStringTest, ExtraConversionsGiveTheOriginal) {
  std::string forty;
  for (int i = 0; i < 40; ++i) forty += "%s";
  use("extracting %s", forty);
  EXPECT_EQ(tr("extracting %s"), "extracting %s");
  use("extracting %s", "%s%s%s%s%s%s");
  EXPECT_EQ(tr("extracting %s"), "extracting %s");
}

TEST_F(TranslateStringTest, InPlaceAndLongUntranslatedTexts) {
  use("extracting %s", "%s %s");
  char text[kTranslationCapacity] = "extracting %s";
  translateString(catalog, text, text, sizeof text);
  EXPECT_STREQ(text, "extracting %s");
  use("extracting %s", "entpackt %s");
  translateString(catalog, text, text, sizeof text);
  EXPECT_STREQ(text, "entpackt %s");
  // Without an entry the text is kept whole, in place or copied to fit.
  std::string longText(600, 'a');
  std::string buffer = longText;
  translateString(catalog, buffer.data(), buffer.data(), int(buffer.size() + 1));
  EXPECT_EQ(buffer, longText);
  char small[16];
  translateString(catalog, longText.c_str(), small, sizeof small);
  EXPECT_EQ(std::string(small), std::string(15, 'a'));
}

}  // namespace
