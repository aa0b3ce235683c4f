// The HTML viewer's text conversions: what is taken for HTML, the plain
// text turned into HTML, the document given to the browser, and the plain
// rendering shown when there is no browser.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/string_table.h"
#include "sfx/html_text.h"

namespace {

const std::string kStyle = "<style>body{font-family:\"Arial\";font-size:12;}</style>";

std::string toHtml(const std::string& text) {
  std::vector<char> buffer(htmlWorkCapacity(text.size()));
  text.copy(buffer.data(), text.size());
  buffer[text.size()] = 0;
  plainToHtml(buffer.data(), buffer.size());
  return buffer.data();
}

std::string toPlain(const std::string& text) {
  char* plain = htmlToPlain(text.c_str());
  EXPECT_NE(plain, nullptr);
  std::string result = plain ? plain : "";
  releaseHtmlText(plain);
  return result;
}

std::string document(const std::string& text, bool utf8) {
  std::vector<char> block(htmlDocumentCapacity(text.size()), 0);
  buildHtmlDocument(text.c_str(), utf8, block.data(), block.size());
  return block.data();
}

TEST(HtmlText, LooksLikeHtmlNeedsAClosingTag) {
  struct Case {
    const char* text;
    bool html;
  } cases[] = {
      {"plain text", false},
      {"<b>bold</b>", true},
      {"a </p> b", true},
      {"<br><br>", false},            // no closing tag
      {"</>", true},                  // ">" at offset 2
      {"</a>", true},                 // ">" at offset 3
      {"</x>", true},
      {"</abcdefghijklmnopq>", true},   // ">" at offset 19
      {"</abcdefghijklmnopqr>", false}, // ">" at offset 20
      {"a < / b >", false},
      {"</", false},
  };
  for (const Case& c : cases) EXPECT_EQ(looksLikeHtml(c.text), c.html) << c.text;
}

TEST(HtmlText, PlainToHtmlTurnsBlankLinesAndRepeatedBlanks) {
  struct Case {
    const char* text;
    const char* html;
  } cases[] = {
      // Two paragraphs separated by a blank line: one line break.
      {"first\r\n\r\nsecond", "first<br>second"},
      // n line breaks in a row give n - 1 "<br>".
      {"a\r\n\r\n\r\nb", "a<br><br>b"},
      {"a\r\n\r\n\r\n\r\nb", "a<br><br><br>b"},
      // A single line break is copied as it is.
      {"a\r\nb", "a\r\nb"},
      // Two blanks stay visible as two; the first is an ordinary blank.
      {"a  b", "a &nbsp;b"},
      {"a   b", "a &nbsp;&nbsp;b"},
      {" x", " x"},
      {"", ""},
      // Only CR LF pairs make a run.
      {"a\n\nb", "a\n\nb"},
  };
  for (const Case& c : cases) EXPECT_EQ(toHtml(c.text), kStyle + c.html) << c.text;
}

TEST(HtmlText, PlainToHtmlStaysWithinItsBuffer) {
  // The worst case, every byte a repeated blank, fits the work capacity.
  std::string blanks(300, ' ');
  std::string html = toHtml(blanks);
  std::string expected = kStyle + " ";
  for (int i = 1; i < 300; ++i) expected += "&nbsp;";
  EXPECT_EQ(html, expected);

  // A buffer too small for the result gets a terminated text cut before
  // the piece that does not fit (never inside an entity).
  std::vector<char> small(kStyle.size() + 4);
  std::string("a  b").copy(small.data(), 4);
  small[4] = 0;
  plainToHtml(small.data(), small.size());
  EXPECT_EQ(std::string(small.data()), kStyle + "a ");
}

TEST(HtmlText, HtmlToPlainRendersTags) {
  struct Case {
    const char* text;
    const char* plain;
  } cases[] = {
      // HTML (it has a closing tag): line ends fold into blanks, entities go.
      {"<p>one\r\ntwo</p>three", "one two\r\n\r\nthree"},
      {"a<br>b</b>", "a\r\nb"},
      {"x&nbsp;&amp;y</b>", "xy"},
      {"\r\nstart</b>", " start"},
      {"a \r\n b</b>", "a b"},
      {"AT&T is here</b>", "AT&T is here"},  // no ";" within 20 bytes
      {"<STYLE>p{}</STYLE>text</P>", "text\r\n\r\n"},
      {"<style>p{}</style>kept</b>", "kept"},
      {"<BR>x</b>", "\r\nx"},
      {"unclosed <b", "unclosed "},
      {"<style>never closed", ""},
      // Plain text (no closing tag): line ends and entities stay, tags go,
      // repeated blanks fold.
      {"line\r\nnext", "line\r\nnext"},
      {"a&nbsp;b", "a&nbsp;b"},
      {"a    b<br>c", "a b\r\nc"},
  };
  for (const Case& c : cases) EXPECT_EQ(toPlain(c.text), c.plain) << c.text;
}

TEST(HtmlText, IntroWithoutBrowserShowsPlainLines) {
  // The start dialog's intro: a blank and then each of the strings kMsgIntroStart to kMsgIntroEnd.
  std::string intro;
  for (int id = 150; id <= 155; ++id) intro += std::string(" ") + stringTableUtf8(id);
  ASSERT_TRUE(looksLikeHtml(intro.c_str()));
  std::string plain = toPlain(intro);
  EXPECT_EQ(plain.find("style"), std::string::npos);
  EXPECT_EQ(plain.find('<'), std::string::npos);
  EXPECT_EQ(plain.find('&'), std::string::npos);
  EXPECT_EQ(plain,
            " 单击 安装 按钮开始解压。\r\n\r\n"
            " 使用 浏览 按钮从目录树中选择目标文件夹。它也可以手动输入。 \r\n\r\n"
            " 如果指定的目标文件夹不存在，在文件解压前它将被自动创建。 ");
}

TEST(HtmlText, PlainFallbackOfATextBlock) {
  // What showText's fallback does with a plain text: plainToHtml, then
  // htmlToPlain. Paragraphs keep one line break, blanks fold.
  std::string plain = toPlain(toHtml("first line\r\nsame paragraph\r\n\r\nsecond  one"));
  EXPECT_EQ(plain, "first line same paragraph\r\nsecond one");
}

TEST(HtmlText, DocumentWrapsTheText) {
  const std::string head =
      "<head><meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8\"></head>";
  // HTML passes unchanged inside the document.
  EXPECT_EQ(document("<b>licence</b>", true), "<html>" + head + "<b>licence</b></html>");
  EXPECT_EQ(document("<b>licence</b>", false), "<html><b>licence</b></html>");
  // A text with its own <html> tag is not wrapped a second time.
  EXPECT_EQ(document("  <HTML><body>x</body></html>", true),
            "<html>" + head + "<body>x</body></html>");
  // Plain text goes through plainToHtml as a whole block.
  EXPECT_EQ(document("a\r\n\r\nb", false), kStyle + "<html>a<br>b</html>");
  EXPECT_EQ(document("a\r\n\r\nb", true), kStyle + "<html>" + head + "a<br>b</html>");
}

TEST(HtmlText, CharsetOffsetPointsAtUtf) {
  std::string doc = document("<b>x</b>", true);
  ASSERT_GT(doc.size(), kCharsetHeadUtfOffset + 3);
  EXPECT_EQ(doc.substr(kCharsetHeadUtfOffset, 5), "utf-8");
}

}  // namespace
