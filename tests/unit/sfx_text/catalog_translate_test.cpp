// Keys and look-ups of the message catalog on blocks given in memory.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <string>

#include "sfx/catalog_text.h"

namespace {

std::string keyOf(char kind, const char* context, const char* text) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "%08x", catalogKey(kind, context, text));
  return hex;
}

class CatalogTest : public ::testing::Test {
 protected:
  ~CatalogTest() override { clearCatalog(catalog); }

  void use(const std::string& lines) {
    std::string block = "***messages**\r\n" + lines;
    ASSERT_TRUE(setCatalogBlock(catalog, block.data(), uint32_t(block.size())));
  }
  std::string tr(const char* text, const char* context = nullptr, char kind = kKindString) {
    char out[kTranslationCapacity];
    translate(catalog, text, out, sizeof out, context, kind);
    return out;
  }
  std::string entry(const char* text, const std::string& translation,
                    const char* context = nullptr, char kind = kKindString) {
    return keyOf(kind, context, text) + "=\"" + translation + "\"\r\n";
  }

  MessageCatalog catalog;
};

TEST(CatalogKey, KnownKeys) {
  // The direction entry: CRC-32 of the six bytes "$LTRLTR".
  EXPECT_EQ(catalogKey('$', "LTR", "LTR"), 0x50a17ae8u);
  // The scale entry of the start dialog: "$" + "STARTDLG" + the empty text.
  EXPECT_EQ(catalogKey('$', "STARTDLG", ""), 0x3478d231u);
  // Kind, context and text are simply one after the other.
  EXPECT_EQ(catalogKey('s', nullptr, "abc"), catalogKey('s', "", "abc"));
  EXPECT_EQ(catalogKey('$', "AB", "C"), catalogKey('$', "A", "BC"));
  EXPECT_NE(catalogKey('s', nullptr, "x"), catalogKey('$', nullptr, "x"));
}

TEST_F(CatalogTest, EmptyCatalogGivesTheTextItself) {
  EXPECT_EQ(tr("关闭"), "关闭");
  char same[kTranslationCapacity] = "in place";
  translate(catalog, same, same, sizeof same, "CTX", kKindDialog);
  EXPECT_STREQ(same, "in place");
}

TEST_F(CatalogTest, FindsEntriesByKindAndContext) {
  use(entry("Close", "Schließen") + entry("Title", "Titel", "STARTDLG", kKindDialog) +
      entry("Title", "Rahmen", "LICENSEDLG", kKindDialog));
  EXPECT_EQ(tr("Close"), "Schließen");
  EXPECT_EQ(tr("Title", "STARTDLG", kKindDialog), "Titel");
  EXPECT_EQ(tr("Title", "LICENSEDLG", kKindDialog), "Rahmen");
  // Other kind or context: untranslated.
  EXPECT_EQ(tr("Close", nullptr, kKindDialog), "Close");
  EXPECT_EQ(tr("Title"), "Title");
  EXPECT_EQ(tr("Unknown"), "Unknown");
}

TEST_F(CatalogTest, TranslatesInPlace) {
  use(entry("Yes", "Ja"));
  char text[kTranslationCapacity] = "Yes";
  translate(catalog, text, text, sizeof text, nullptr, kKindString);
  EXPECT_STREQ(text, "Ja");
}

TEST_F(CatalogTest, EscapesInsideTheBlock) {
  struct Case {
    const char* written;
    const char* shown;
  } cases[] = {
      {"two\\nlines", "two\nlines"},
      {"cr\\rtab\\t", "cr\rtab\t"},
      {"say \\\"hi\\\"", "say \"hi\""},
      {"back\\\\slash", "back\\slash"},
      {"other \\x stays", "other \\x stays"},
  };
  std::string lines;
  int i = 0;
  for (const Case& c : cases) lines += entry(std::to_string(i++).c_str(), c.written);
  use(lines);
  i = 0;
  for (const Case& c : cases) EXPECT_EQ(tr(std::to_string(i++).c_str()), c.shown) << c.written;
}

TEST_F(CatalogTest, EntryLineRules) {
  std::string key = keyOf(kKindString, nullptr, "t");
  std::string upper = key;
  for (char& c : upper) c = char(toupper(c));
  ASSERT_NE(upper, key) << "the key needs a letter for this test";
  struct Case {
    std::string lines;
    const char* shown;
  } cases[] = {
      // Upper-case hexadecimal never matches.
      {upper + "=\"upper\"\r\n", "t"},
      // Key, "=", quote: anything else is no entry.
      {key + " =\"blank\"\r\n", "t"},
      {key + "=unquoted\r\n", "t"},
      // Only at a line start.
      {"x" + key + "=\"inside\"\r\n", "t"},
      // The first matching line wins.
      {key + "=\"first\"\r\n" + key + "=\"second\"\r\n", "first"},
      // LF, CR or runs of both separate lines; comment lines are ignored.
      {"; comment\n" + key + "=\"lf\"\n", "lf"},
      {"; comment\r" + key + "=\"cr\"\r", "cr"},
      {"\r\n\r\n\n" + key + "=\"blank lines\"", "blank lines"},
      // The last line may end at the end of the block.
      {key + "=\"last\"", "last"},
      // Text after the closing quote is dropped.
      {key + "=\"value\" ; note\r\n", "value"},
      {key + "=\"\"\r\n", ""},
  };
  for (const Case& c : cases) {
    use(c.lines);
    EXPECT_EQ(tr("t"), c.shown) << c.lines;
  }
}

TEST_F(CatalogTest, TranslationIsCutTo255Bytes) {
  use(entry("long", std::string(300, 'x')));
  EXPECT_EQ(tr("long"), std::string(255, 'x'));
}

TEST_F(CatalogTest, UntranslatedTextIsCutToTheOutput) {
  use(entry("other", "y"));
  std::string text(400, 'a');
  char out[64];
  translate(catalog, text.c_str(), out, sizeof out, nullptr, kKindString);
  EXPECT_EQ(std::string(out), std::string(63, 'a'));
}

TEST_F(CatalogTest, BlockIsLimitedTo64KiB) {
  std::string filler(70000 - 200, 'f');
  std::string late = entry("late", "found");
  std::string early = entry("early", "here");
  use(early + filler + "\r\n" + late);
  EXPECT_EQ(tr("early"), "here");
  EXPECT_EQ(tr("late"), "late");
  EXPECT_LE(catalog.size, uint32_t(kCatalogMaxBlock));
}

TEST_F(CatalogTest, BlockEndsAtAnArchiveMarker) {
  // Bytes behind the archive marker belong to the archive, not to the
  // translations.
  std::string archive("Jox!\x1a\x07\x00", 7);
  use(entry("before", "yes") + archive + "\r\n" + entry("after", "no"));
  EXPECT_EQ(tr("before"), "yes");
  EXPECT_EQ(tr("after"), "after");
}

TEST_F(CatalogTest, ScaleEntryOfADialog) {
  use(keyOf(kKindDialog, "STARTDLG", "") + "=\"150*100\"\r\n");
  EXPECT_EQ(keyOf(kKindDialog, "STARTDLG", ""), "3478d231");
  EXPECT_EQ(tr("", "STARTDLG", kKindDialog), "150*100");
  EXPECT_EQ(tr("", "LICENSEDLG", kKindDialog), "");
}

}  // namespace
