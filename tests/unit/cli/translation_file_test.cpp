// Translation files and message blocks: what make writes is what the
// installer's catalog finds, texts come back whole through the block and
// its readable form, and every bad line is named by its number.
#include "cli/translation_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

#include "cli/installer_contents.h"
#include "cli/message_block.h"
#include "platform/encoding.h"
#include "platform/string_table.h"
#include "sfx/catalog_text.h"

namespace {

// Turns a UTF-8 literal into the encoding of the block, since translate takes and returns text in
// that form. A text that cannot be converted fails the test, but the function still returns.
std::string ansi(const std::string& utf8) {
  std::string out;
  EXPECT_TRUE(ansiFromUtf8(utf8, out)) << utf8;
  return out;
}

// Makes blocks comparable whatever the order of their entries. emplace keeps the first text of a
// repeated key, the same rule the installer follows, so a repeat does not show in the map.
std::map<uint32_t, std::string> entriesOf(const MessageBlock& block) {
  std::map<uint32_t, std::string> out;
  for (const BlockEntry& e : block.entries) out.emplace(e.key, e.text);
  return out;
}

// For files that must parse. It uses EXPECT because a function that returns a value cannot use
// ASSERT, and it checks for an empty problem list before quoting the first message.
MessageBlock parsed(const std::string& file) {
  MessageBlock block;
  std::vector<TranslationProblem> problems;
  EXPECT_TRUE(parseTranslation(file, block, problems)) << (problems.empty() ? "" : problems[0].message);
  return block;
}

// What the installer shows for a text: its catalog looks the text up in the block's bytes.
std::string shown(const std::vector<uint8_t>& bytes, const std::string& utf8Original, const char* context, char kind) {
  // The catalog is built afresh from the bytes on each call, so nothing is carried over from one
  // lookup to the next.
  MessageCatalog catalog;
  EXPECT_TRUE(setCatalogBlock(catalog, reinterpret_cast<const char*>(bytes.data()), uint32_t(bytes.size())));
  char out[kTranslationCapacity];
  // The lookup goes by the original text together with context and kind, not by a string number. A
  // text without an entry comes back as it went in, which the test of the keys relies on for 取消.
  translate(catalog, ansi(utf8Original).c_str(), out, sizeof out, context, kind);
  // The text already sits in the local buffer, so the catalog can be released before the buffer is
  // copied into the returned string.
  clearCatalog(catalog);
  return out;
}

TEST(TranslationFile, TrickyTextsReachTheInstallerAndComeBackWhole) {
  struct Case {
    // The file's own escapes are doubled here by C++: four backslashes in the source are two in
    // the file and one on the screen.
    const char* written;   // between the quotes of the file
    const char* expected;  // UTF-8, as the installer is to show it
  };
  // 254 bytes is the longest text accepted; the bad-line cases refuse 255. The string must outlive
  // the table, which only points into it.
  const std::string longest(254, 'x');
  // The empty text is a real translation: the installer must show nothing rather than fall back to
  // the original. In the fourth case an escaped backslash stands before an n, and the pair must
  // not be read as a line feed.
  const Case cases[] = {
      {"plain words", "plain words"},
      {"", ""},
      {"a \\\"quoted\\\" word", "a \"quoted\" word"},
      {"back\\\\slash and \\\\n typed", "back\\slash and \\n typed"},
      {"two\\nlines\\r\\nand\\ttab", "two\nlines\r\nand\ttab"},
      {"a real\ttab", "a real\ttab"},
      {"中文与 ü", "中文与 ü"},
      // 嘰 ends in the byte 0x5C in code page 936: followed by "n" it must
      // not turn into a line feed.
      {"嘰n and 嘰\\\\", "嘰n and 嘰\\"},
      {"  blanks kept  ", "  blanks kept  "},
      {"# not a comment; = \\\"\\\"", "# not a comment; = \"\""},
      {"closing quote last\\\"", "closing quote last\""},
      {longest.c_str(), longest.c_str()},
  };
  // An original with arguments would not do: a translation has to repeat them, and none of the
  // case texts has any.
  const std::string original = stringTableUtf8(118);  // a text without arguments
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    // The entry is written by its number, but looked up below by the original text, so this also
    // checks that number 118 leads to the key of that text.
    MessageBlock block = parsed(std::string("language = Test\n[strings]\n118 = \"") + c.written + "\"\n");
    // Counted on the block itself, since the map made by entriesOf would hide a repeated key.
    ASSERT_EQ(block.entries.size(), 1u);
    const std::vector<uint8_t> bytes = blockBytes(block);
    EXPECT_EQ(shown(bytes, original, nullptr, kKindString), ansi(c.expected));

    // The block read back, shown as a file and made again: the same entry.
    MessageBlock read;
    ASSERT_TRUE(readMessageBlock(bytes, read));
    EXPECT_EQ(read.language, "Test");
    EXPECT_EQ(entriesOf(read), entriesOf(block));
    const std::string text = translationText(read);
    MessageBlock again = parsed(text);
    EXPECT_EQ(entriesOf(again), entriesOf(block)) << text;
    // Writing the block out a second time must give the same text, so a dump can be edited and
    // dumped again without other lines changing.
    EXPECT_EQ(translationText(again), text);
  }
}

TEST(TranslationFile, EveryKindOfKeyIsTheOneTheInstallerLooksUp) {
  // Names its entries in six ways: string number, string text, caption, control number, control
  // text and bare key. The section is written in lower case on purpose; it must still reach the
  // STARTDLG context, and the dump below spells it in capitals.
  const std::string file =
      "\xEF\xBB\xBF# a byte-order mark and a comment\r\n"
      "language = Deutsch\r\n"
      "direction = rtl\r\n"
      "\r\n"
      "[strings]\r\n"
      "101 = \"Entpacke %s\"\r\n"
      "\"关闭\" = \"Zurück\"   # by its text\r\n"
      "[startdlg]\r\n"
      "caption = \"Installation\"\r\n"
      "scale = 120*110\r\n"
      "1 = \"Installieren\"\r\n"
      "\"目标文件夹(&D)\" = \"&Zielordner\"\r\n"
      "[keys]\r\n"
      "0badc0de = \"roh\"\r\n";
  // The byte-order mark and the CR LF line ends must not become part of the first line or of any
  // value.
  const MessageBlock block = parsed(file);
  EXPECT_EQ(block.language, "Deutsch");
  const std::vector<uint8_t> bytes = blockBytes(block);
  EXPECT_EQ(shown(bytes, "正在解压 %s", nullptr, kKindString), "Entpacke %s");
  EXPECT_EQ(shown(bytes, "关闭", nullptr, kKindString), ansi("Zurück"));
  EXPECT_EQ(shown(bytes, "Quillo 自解压文件", "STARTDLG", kKindDialog), "Installation");
  EXPECT_EQ(shown(bytes, "安装", "STARTDLG", kKindDialog), "Installieren");
  EXPECT_EQ(shown(bytes, "目标文件夹(&D)", "STARTDLG", kKindDialog), "&Zielordner");
  // The same text in another dialog is another key.
  EXPECT_EQ(shown(bytes, "取消", "STARTDLG", kKindDialog), ansi("取消"));

  // The direction and the scale are no texts and cannot be seen through shown(), so they are asked
  // of a catalog opened here.
  MessageCatalog catalog;
  ASSERT_TRUE(setCatalogBlock(catalog, reinterpret_cast<const char*>(bytes.data()), uint32_t(bytes.size())));
  EXPECT_TRUE(translatesToRtl(catalog));
  // Start at zero so that the values checked below can only come from the scale line, width first
  // and then height.
  uint32_t h = 0, v = 0;
  EXPECT_TRUE(catalogScale(catalog, "STARTDLG", h, v));
  EXPECT_EQ(h, 120u);
  EXPECT_EQ(v, 110u);
  clearCatalog(catalog);
  // A [keys] entry has no known original to look up, so the test reads it from the block by its
  // key.
  EXPECT_EQ(entriesOf(block).at(0x0badc0de), "roh");

  // Shown and made again: the same block, and the readable form is stable.
  MessageBlock read;
  ASSERT_TRUE(readMessageBlock(bytes, read));
  const std::string text = translationText(read);
  EXPECT_NE(text.find("direction = rtl"), std::string::npos) << text;
  EXPECT_NE(text.find("[STARTDLG]\nscale = 120*110\n"), std::string::npos) << text;
  // Though the file gave this text as control 1, the block holds only a key. The dump has to find
  // the number again, and it puts the original above the line as a comment.
  EXPECT_NE(text.find("# 安装\n1 = \"Installieren\""), std::string::npos) << text;
  // A key that matches no text of the module must not be lost; it returns under [keys].
  EXPECT_NE(text.find("[keys]\n0badc0de = \"roh\""), std::string::npos) << text;
  MessageBlock again = parsed(text);
  EXPECT_EQ(entriesOf(again), entriesOf(block));
  EXPECT_EQ(translationText(again), text);
}

TEST(TranslationFile, ReadsABlockAsTheInstallerDoes) {
  // Written by hand: the first line of a key wins, an upper-case key is no
  // key, lines without an entry are skipped, the text ends at its last
  // quote, and nothing after an archive marker counts.
  const std::string raw = std::string("MZ module bytes\r\n***messages** Hand made\r\n; comment\r\n") +
                          "0badc0de=\"first\"\r\n0badc0de=\"second\"\r\n0BADC0DE=\"upper\"\r\n" +
                          "12345678=\"say \"hi\" there\" trailing\r\n" + "Jox!\x1a\x07" + "\r\n87654321=\"gone\"\r\n";
  MessageBlock block;
  // The header does not stand at the start of the bytes: the line before it must be passed over.
  ASSERT_TRUE(readMessageBlock(std::vector<uint8_t>(raw.begin(), raw.end()), block));
  EXPECT_EQ(block.language, "Hand made");
  // For key 12345678 the text runs to the quote after there, so the inner quotes stay and the word
  // trailing is dropped.
  const std::map<uint32_t, std::string> expected = {{0x0badc0de, "first"}, {0x12345678, "say \"hi\" there"}};
  EXPECT_EQ(entriesOf(block), expected);

  // The length is given because the marker ends in a zero byte, at which a plain literal would
  // stop: four letters and three bytes make seven.
  const std::string archiveFirst = std::string("Jox!\x1a\x07\0", 7) + "***messages**\r\n0badc0de=\"x\"\r\n";
  // Here the marker stands before the header, so there is no block to find at all.
  EXPECT_FALSE(readMessageBlock(std::vector<uint8_t>(archiveFirst.begin(), archiveFirst.end()), block));
}

TEST(TranslationFile, TheDumpOfAnyBlockIsATranslationFile) {
  // What no translation file makes: a language with a control character
  // and too long, a format that takes other arguments than its original
  // (the installer ignores it), bytes of no character, a control byte.
  std::string raw = "***messages** \"Lang\x01" + std::string(300, 'L') + "\r\n";
  // The original in the block's encoding, needed twice to work out the key of the entry that the
  // installer ignores.
  std::string ignored;
  ASSERT_TRUE(ansiFromUtf8("正在解压 %s", ignored));
  char key[16];
  // Eight digits, padded with zeros and in lower case, because an upper-case key is not taken as a
  // key.
  std::snprintf(key, sizeof key, "%08x", unsigned(catalogKey(kKindString, nullptr, ignored.c_str())));
  // %d stands against an original with %s. Under [strings] the parser would refuse this line, so
  // the dump has to place it elsewhere.
  raw += std::string(key) + "=\"%d files\"\r\n";
  raw += "0badc0de=\"\x81\x20 half a character\"\r\n";
  // The literal is split after \x01 because a following b would be read as one more hexadecimal
  // digit, giving the byte 0x1B.
  raw += "12345678=\"a\x01" "b\"\r\n";
  raw += "0000abcd=\"exact\"\r\n";
  MessageBlock block;
  ASSERT_TRUE(readMessageBlock(std::vector<uint8_t>(raw.begin(), raw.end()), block));
  const std::string text = translationText(block);
  MessageBlock again;
  std::vector<TranslationProblem> problems;
  // The central check: whatever the block contained, the parser must accept the dump without a
  // problem.
  ASSERT_TRUE(parseTranslation(text, again, problems)) << problems[0].line << ": " << problems[0].message << "\n" << text;
  const std::map<uint32_t, std::string> entries = entriesOf(again);
  EXPECT_EQ(entries.at(catalogKey(kKindString, nullptr, ignored.c_str())), "%d files");
  // The entry goes under [keys], where no original is at hand to compare its arguments with.
  EXPECT_NE(text.find(std::string("[keys]\n") + key + " = \"%d files\""), std::string::npos) << text;
  EXPECT_EQ(entries.at(0x0000abcd), "exact");
  // The control byte is replaced by a question mark, since the parser refuses control characters.
  EXPECT_EQ(entries.at(0x12345678), "a?b");
  // Only the beginning is compared: the opening quote is kept and the control byte replaced, while
  // the point where the long name is cut is left open.
  EXPECT_EQ(again.language.rfind("\"Lang?LLL", 0), 0u) << again.language;
}

TEST(TranslationFile, EveryBadLineIsNamedByItsNumber) {
  struct Case {
    std::string file;
    int line;
    // A part of the message is enough, so the wording around it may change.
    const char* says;
  };
  const Case cases[] = {
      {"[strings]\n999 = \"x\"\n", 2, "has no string 999"},
      {"[strings]\n105 = \"x\"\n", 2, "has no string 105"},
      {"[strings]\n\"不存在的文本\" = \"x\"\n", 2, "not a text of the module's string table"},
      {"[strings]\n100 = \"a\"\n\n\"选择目标文件夹\" = \"b\"\n", 4, "the same text as line 2"},
      {"direction = ltr\ndirection = rtl\n", 2, "the same text as line 1"},
      {"language = A\nlanguage = B\n", 2, "the same text as line 1"},
      {"[strings]\n101 = \"Extracting\"\n", 2, "arguments of the original (%s) in that order, not ()"},
      {"[strings]\n101 = \"%d files\"\n", 2, "not (%d)"},
      {"[strings]\n101 = \"%s and %s\"\n", 2, "not (%s %s)"},
      {"[STARTDLG]\n101 = \"x\"\n", 2, "STARTDLG has no control 101 with a text"},
      {"[STARTDLG]\n-1 = \"x\"\n", 2, "STARTDLG has no control -1"},
      {"[STARTDLG]\n\"浏览\" = \"x\"\n", 2, "not the caption or a control text of STARTDLG"},
      {"[LICENSEDLG]\n\"安装\" = \"x\"\n", 2, "not the caption or a control text of LICENSEDLG"},
      {"[NOPE]\nx = \"y\"\n", 1, "unknown section [NOPE]"},
      {"[strings\n", 1, "not a line of a translation file"},
      {"100 = \"x\"\n", 1, "before the first section"},
      {"[strings]\njust words\n", 2, "not a line of a translation file"},
      {"[strings]\n100 = words\n", 2, "goes in double quotes"},
      {"[strings]\n100 = \"open\n", 2, "no closing quote"},
      {"[strings]\n100 = \"a\\qb\"\n", 2, "unknown escape \\q"},
      {"[strings]\n100 = \"a\" b\n", 2, "after the closing quote"},
      {"[strings]\n100 = \"a\x01z\"\n", 2, "control character"},
      {"language = A\x1b[2J\n", 1, "control character"},
      {"[strings]\n100 = \"\xF0\x9F\x98\x80\"\n", 2, "cannot be written in code page 936"},
      {"[strings]\n100 = \"" + std::string(255, 'x') + "\"\n", 2, "takes 255 bytes; the installer shows at most 254"},
      {"[strings]\n100 = \"" + std::string(253, 'x') + "中\"\n", 2, "takes 255 bytes"},
      {"direction = up\n", 1, "ltr or rtl"},
      {"[STARTDLG]\nscale = 150x100\n", 2, "WIDTH*HEIGHT"},
      {"[STARTDLG]\nscale = 20*100\n", 2, "from 50 to 400"},
      {"[STARTDLG]\nscale = 150*401\n", 2, "from 50 to 400"},
      {"[keys]\nABCDEF12 = \"x\"\n", 2, "8 lower-case hexadecimal digits"},
      {"[keys]\n0badc0d = \"x\"\n", 2, "8 lower-case hexadecimal digits"},
      {"# fine\n\xff\xfe = \"x\"\n", 2, "not UTF-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    MessageBlock block;
    std::vector<TranslationProblem> problems;
    EXPECT_FALSE(parseTranslation(c.file, block, problems));
    // Exactly one problem: the entry below [NOPE], for example, must not bring a second message.
    ASSERT_EQ(problems.size(), 1u) << problems[1].message;
    EXPECT_EQ(problems[0].line, c.line);
    EXPECT_NE(problems[0].message.find(c.says), std::string::npos) << problems[0].message;
  }
}

TEST(TranslationFile, AllProblemsOfAFileAreReportedAtOnce) {
  MessageBlock block;
  std::vector<TranslationProblem> problems;
  EXPECT_FALSE(parseTranslation("[strings]\n999 = \"x\"\n100 = \"fine\"\n[NOPE]\nskipped = \"x\"\n[keys]\nzz = \"y\"\n",
                                block, problems));
  ASSERT_EQ(problems.size(), 3u);
  EXPECT_EQ(problems[0].line, 2);
  EXPECT_EQ(problems[1].line, 4);
  EXPECT_EQ(problems[2].line, 7);
}

TEST(TranslationFile, ABlockTheInstallerCannotReadWholeIsRefused) {
  std::string file = "[keys]\n";
  char key[32];
  for (int i = 0; i < 300; ++i) {
    // A new key for each entry, so that no repeat is reported in place of the size.
    std::snprintf(key, sizeof key, "%08x", i);
    // Each text is within the limit for one entry, but 300 times 250 bytes is 75000 for the texts
    // alone, more than the 65536 that can be read.
    file += std::string(key) + " = \"" + std::string(250, 'x') + "\"\n";
  }
  MessageBlock block;
  std::vector<TranslationProblem> problems;
  EXPECT_FALSE(parseTranslation(file, block, problems));
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].line, 0);
  EXPECT_NE(problems[0].message.find("reads at most 65536"), std::string::npos) << problems[0].message;
}

}  // namespace
