// The script's text scanning: lines, values, fields, blocks and escapes.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/encoding.h"
#include "platform/memory.h"
#include "sfx/script_text.h"

namespace {

struct Line {
  std::string name;
  std::string value;
  bool truncated;
  bool hasValue;
};

std::vector<Line> readLines(const char* text, bool withValue) {
  std::vector<Line> lines;
  std::string name(kScriptLineCapacity, '\0');
  std::string value(kScriptLineCapacity, '\0');
  const char* p = text;
  bool truncated = false;
  bool hasValue = false;
  while ((p = readScriptLine(p, name.data(), withValue ? value.data() : nullptr,
                             kScriptLineCapacity, truncated, hasValue, nullptr)) != nullptr) {
    lines.push_back({name.c_str(), withValue ? value.c_str() : "", truncated, hasValue});
  }
  return lines;
}

TEST(ScriptLine, SplitsAtTheFirstEqualsSignOnly) {
  auto lines = readLines("Title=a=b\r\nSilent\nPath = x\n=lead", true);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].name, "Title");
  EXPECT_EQ(lines[0].value, "a=b");
  EXPECT_TRUE(lines[0].hasValue);
  EXPECT_EQ(lines[1].name, "Silent");
  EXPECT_FALSE(lines[1].hasValue);
  // Nothing is trimmed: the blanks stay part of name and value.
  EXPECT_EQ(lines[2].name, "Path ");
  EXPECT_EQ(lines[2].value, " x");
  EXPECT_EQ(lines[3].name, "");
  EXPECT_EQ(lines[3].value, "lead");
}

TEST(ScriptLine, LineEndsAndTheEnd) {
  auto lines = readLines("a\r\n\r\nb\n\nc\r", true);
  std::vector<std::string> names;
  for (const Line& l : lines) names.push_back(l.name);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "", "b", "", "c"}));
  // A CR takes the byte after it along, whatever it is.
  names.clear();
  for (const Line& l : readLines("a\rXb\rYc", true)) names.push_back(l.name);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c"}));

  bool truncated = true;
  bool hasValue = true;
  char name[16];
  EXPECT_EQ(readScriptLine(nullptr, name, nullptr, 16, truncated, hasValue, nullptr), nullptr);
  EXPECT_FALSE(truncated);
  EXPECT_FALSE(hasValue);
  EXPECT_EQ(readScriptLine("", name, nullptr, 16, truncated, hasValue, nullptr), nullptr);
}

TEST(ScriptLine, WithoutValueBufferTheEqualsSignIsText) {
  auto lines = readLines("Silent=1\n", false);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].name, "Silent=1");
  EXPECT_FALSE(lines[0].hasValue);
}

void shout(const char* text, char* value, int capacity) {
  std::string out = std::string("<") + text + ">";
  std::snprintf(value, size_t(capacity), "%s", out.c_str());
}

TEST(ScriptLine, ValuesGoThroughTheExpanderOnly) {
  std::string name(64, '\0'), value(64, '\0');
  bool truncated = false, hasValue = false;
  readScriptLine("Path=%X%", name.data(), value.data(), 64, truncated, hasValue, shout);
  EXPECT_STREQ(name.c_str(), "Path");
  EXPECT_STREQ(value.c_str(), "<%X%>");
  // Without an expander the value is taken as it is.
  readScriptLine("Path=%X%", name.data(), value.data(), 64, truncated, hasValue, nullptr);
  EXPECT_STREQ(value.c_str(), "%X%");
}

TEST(ScriptLine, LongLineContinuesAsTheNextLine) {
  std::string text(kScriptLineCapacity + 10, 'x');
  text += "\nTitle=t";
  auto lines = readLines(text.c_str(), true);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].name.size(), size_t(kScriptLineCapacity - 1));
  EXPECT_TRUE(lines[0].truncated);
  EXPECT_EQ(lines[1].name, std::string(11, 'x'));
  EXPECT_FALSE(lines[1].truncated);
  EXPECT_EQ(lines[2].name, "Title");

  // Exactly the limit is not longer than the limit.
  std::string exact(kScriptLineCapacity - 1, 'y');
  auto one = readLines((exact + "\n").c_str(), true);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_FALSE(one[0].truncated);
}

std::vector<std::string> fields(const char* value) {
  std::vector<std::string> out;
  char field[kScriptLineCapacity];
  const char* p = value;
  for (int i = 0; i < kScriptFieldCount; ++i) {
    p = splitField(p, field);
    out.push_back(field);
  }
  return out;
}

TEST(ScriptField, Table) {
  struct Case {
    const char* value;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"a,b,c", {"a", "b", "c", "", "", ""}},
      {"a,  \tb", {"a", "b", "", "", "", ""}},
      {"a ,b", {"a ", "b", "", "", "", ""}},
      {"\"a,b\",c", {"a,b", "c", "", "", "", ""}},
      {"\"say \"\"hi\"\"\",x", {"say \"hi\"", "x", "", "", "", ""}},
      {"\"\",x", {"", "x", "", "", "", ""}},
      {"x,\"\"", {"x", "", "", "", "", ""}},
      {"a\"\"b", {"a\"b", "", "", "", "", ""}},
      // A lone quote with no partner later is an ordinary byte.
      {"5\" disk,x", {"5\" disk", "x", "", "", "", ""}},
      // Six fields are taken; the rest of the value is not used.
      {"1,2,3,4,5,6,7", {"1", "2", "3", "4", "5", "6"}},
      {"", {"", "", "", "", "", ""}},
      {",,x", {"", "", "x", "", "", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(fields(c.value), c.expected);
  }
}

TEST(ScriptField, EndAndAbsentPositions) {
  char field[16] = "junk";
  EXPECT_EQ(splitField(nullptr, field), nullptr);
  EXPECT_STREQ(field, "");
  const char* value = "last";
  const char* p = splitField(value, field);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(*p, 0);
  EXPECT_EQ(splitField(p, field), nullptr);
}

std::string block(const char* position) {
  char* b = readTextBlock(position);
  std::string text = b;
  release(b);
  return text;
}

TEST(ScriptBlock, BracedLinesEachEndInCrLf) {
  EXPECT_EQ(block("{\r\nfirst line   \r\nsecond\r\n}\r\nTitle=x"), "first line\r\nsecond\r\n");
  // "=" is text inside a block and nothing is expanded.
  EXPECT_EQ(block("{\nA=%PATH%\n}"), "A=%PATH%\r\n");
}

TEST(ScriptBlock, BraceMustFollowAtOnce) {
  EXPECT_EQ(block("\r\n{\r\ntext\r\n}"), "\r\n{\r\ntext\r\n");
  // Without braces the block runs to the end of the script.
  EXPECT_EQ(block("one\ntwo"), "one\r\ntwo\r\n");
  EXPECT_EQ(block(""), "");
  EXPECT_EQ(block("}"), "");
}

TEST(ScriptBlock, TruncatedLineRunsOn) {
  std::string line(kScriptLineCapacity + 5, 'z');
  std::string text = "{\n" + line + "\n}";
  EXPECT_EQ(block(text.c_str()), line + "\r\n");
}

TEST(ScriptBlock, StopsBeforeOverflow) {
  std::string line(1000, 'q');
  std::string text = "{\n";
  for (int i = 0; i < 70; ++i) text += line + "\n";
  text += "}";
  std::string b = block(text.c_str());
  // 65 lines of 1,002 bytes fit below 65,531; the 66th would not.
  EXPECT_EQ(b.size(), size_t(65 * 1002));
}

TEST(ScriptBlock, EndIsWhereTheReadingStopped) {
  std::string full(1000, 'q');
  std::string limited = "{\n";
  for (int i = 0; i < 66; ++i) limited += full + "\n";
  limited += "}";
  struct Case {
    std::string text;
    size_t end;  // offset of the end in text
  };
  const Case cases[] = {
      {"{\r\na\r\n}\r\nTitle=x", 9},
      {"a\nb", 3},
      {"", 0},
      {"}\nx", 2},
      // The 66th line does not fit: the block ends at its start.
      {limited, 2 + 65 * 1001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 20));
    const char* end = nullptr;
    release(readTextBlock(c.text.c_str(), &end));
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(size_t(end - c.text.c_str()), c.end);
  }
}

// The Text blocks of a text as the Dialog pass reads them: every line is a
// command, a Text without a value reads a block unless it lies in one.
struct DialogBlocks {
  PassBlocks blocks;
  std::vector<std::string> texts;
  int commands = 0;
};

void collectBlock(ScriptLine& line, void* context) {
  DialogBlocks& d = *static_cast<DialogBlocks*>(context);
  ++d.commands;
  if (line.command != ScriptCommand::Text || line.hasValue) return;
  if (char* b = readPassBlock(d.blocks, line)) {
    d.texts.push_back(b);
    release(b);
  }
}

DialogBlocks dialogBlocks(const char* text) {
  DialogBlocks d;
  walkScript(text, nullptr, collectBlock, &d);
  return d;
}

TEST(ScriptPassBlock, BlockCommandsInsideABlockOpenNone) {
  struct Case {
    std::string text;
    int commands;
    std::vector<std::string> texts;
  };
  // 65 lines of 1,000 bytes and one of 398 leave the block 65,530 bytes
  // long, so that a line "Text" no longer fits.
  std::string filler;
  for (int i = 0; i < 65; ++i) filler += std::string(1000, 'q') + "\n";
  filler += std::string(398, 'r') + "\n";
  const std::string limited = "Text\n{\n" + filler + "Text\nlast\n";
  std::string filled;
  for (int i = 0; i < 65; ++i) filled += std::string(1000, 'q') + "\r\n";
  filled += std::string(398, 'r') + "\r\n";
  const Case cases[] = {
      // Commands inside a block still act; the nested Text reads nothing.
      {"Text\n{\nSilent=1\nText\n}\nText\n{\nb\n}", 4, {"Silent=1\r\nText\r\n", "b\r\n"}},
      // Unclosed: the first block takes the rest of the script.
      {"Text\nText\nText\n", 3, {"Text\r\nText\r\n"}},
      {"Text\n{\na\n}\nText", 2, {"a\r\n", ""}},
      // The line the full block did not take is outside it.
      {limited, 2, {filled, "last\r\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 30));
    DialogBlocks d = dialogBlocks(c.text.c_str());
    EXPECT_EQ(d.commands, c.commands);
    ASSERT_EQ(d.texts.size(), c.texts.size());
    for (size_t i = 0; i < c.texts.size(); ++i) EXPECT_EQ(d.texts[i], c.texts[i]) << i;
  }
}

TEST(ScriptPassBlock, UnclosedBlocksAreReadOnce) {
  // Many unclosed blocks before lines of blanks: each block command used to
  // read on to the end of the script.
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "Text\r\n";
  for (int i = 0; i < 64; ++i) text += std::string(4000, ' ') + "\n";
  text += std::string(100000, ' ');
  uint64_t before = scriptBytesRead();
  DialogBlocks d = dialogBlocks(text.c_str());
  uint64_t read = scriptBytesRead() - before;
  EXPECT_EQ(d.commands, 2000);
  ASSERT_EQ(d.texts.size(), 1u);
  // The walk and the one block: each line is read twice at most.
  EXPECT_LE(read, 2 * text.size());
  // Each blank line ends in CR LF; so does the last piece of the long run
  // of blanks (the pieces cut at the line capacity run on).
  EXPECT_EQ(d.texts[0].size(), 1999 * 6 + 65 * 2u);
}

TEST(ScriptEscape, Table) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"a\\nb", "a\nb"},     {"a\\\\nb", "a\\nb"}, {"\\t stays", "\\t stays"},
      {"end\\", "end\\"},    {"", ""},             {"\\\\\\n", "\\\n"},
  };
  for (const Case& c : cases) {
    std::string buffer = c.in;
    unescapeText(buffer.data());
    EXPECT_STREQ(buffer.c_str(), c.out) << c.in;
  }
}

TEST(ScriptEscape, DoubleByteTrailBackslashIsKept) {
  if (ansiCodePage() != 936) GTEST_SKIP() << "needs code page 936";
  // 0x5C is the trail byte of this two-byte character, not a backslash.
  std::string buffer = "\x81\x5cn";
  unescapeText(buffer.data());
  EXPECT_EQ(buffer, std::string("\x81\x5cn"));
}

TEST(SavedPath, ValueName) {
  char name[kSfxPathSize];
  savedPathValueName("C:\\Tools", name);
  EXPECT_STREQ(name, "C%%Tools");
  savedPathValueName("\\\\srv/share\\x", name);
  EXPECT_STREQ(name, "%%srv%share%x");
}

}  // namespace
