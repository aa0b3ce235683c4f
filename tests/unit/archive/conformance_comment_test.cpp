// Archive comments as other writers store them: a "CMT" service header
// among the headers before the first file, ANSI or UTF-16 text, and the old
// embedded form that is not decoded; laid out by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/comment.h"
#include "archive/reader.h"
#include "archive_test_util.h"
#include "conformance_bytes.h"
#include "platform/encoding.h"
#include "platform/memory.h"

namespace {

using hand::Entry;

// No terminator is added, so a zero unit is in the result only where the text itself holds one.
hand::Bytes utf16(const std::u16string& text) {
  hand::Bytes out;
  for (char16_t u : text) hand::put16(out, u);
  return out;
}

// A stored "CMT" header and its data.
hand::Bytes cmtBlock(const hand::Bytes& data, uint32_t attributes, void (*change)(Entry&) = nullptr) {
  // The sizes and the CRC are taken from the data first, and change runs last, just before the
  // header is turned into bytes. A case can therefore make one field disagree with the data that
  // follows.
  Entry e;
  e.type = 0x7A;
  e.name = hand::textBytes("CMT");
  e.packSizeLow = e.unpSizeLow = static_cast<uint32_t>(data.size());
  e.fileCrc = crc32Of(data.data(), data.size());
  e.attributes = attributes;
  if (change) change(e);
  hand::Bytes out = e.bytes();
  // Only as many bytes as the header declares are written, so a change that sets the packed size
  // to 0 leaves no stray data before the next header. A change must not raise packSizeLow above
  // data.size(), because the range would then run past the end of the vector.
  hand::append(out, hand::Bytes(data.begin(), data.begin() + e.packSizeLow));
  return out;
}

// The header's bytes do not include the data, so the single data byte is added by hand. Without it
// the end block would be read from the wrong place.
hand::Bytes fileBlock() {
  hand::Bytes out = hand::storedFile("f.txt", "x").bytes();
  out.push_back('x');
  return out;
}

class CommentConformance : public ArchiveTest {
 protected:
  // The comment of the archive as the start dialog reads it, or "<none>".
  std::string commentOf(const hand::Bytes& archive) {
    // The length does not count the terminator, which is checked separately at text[length].
    int32_t length = -1;
    // The counter gives each archive of a test its own name, so a later case does not overwrite an
    // earlier file.
    const std::string path = put("c" + std::to_string(++count_) + ".exe", archive);
    char* text = readArchiveComment(path.c_str(), length);
    std::string result = text ? std::string(text, static_cast<size_t>(length)) : "<none>";
    if (text) {
      EXPECT_EQ(text[length], 0);
    }
    release(text);
    return result;
  }
  // The expected text goes through the platform's own conversion, so it follows the ANSI code page
  // in use instead of fixed bytes. The result has to fit 1,024 bytes with its terminator.
  static std::string ansiOf(const std::u16string& wide) {
    char out[1024] = {};
    EXPECT_TRUE(wideToAnsi(wide.c_str(), out, sizeof(out)));
    return out;
  }

 private:
  int count_ = 0;
};

TEST_F(CommentConformance, TextForms) {
  const std::u16string script = u";安装脚本\r\nPath=C:\\程序\r\nSilent=1\r\n";
  // Two units and one lone byte make 5 bytes. Only 5 / 2 = 2 whole units can be decoded, which
  // gives "ab".
  hand::Bytes odd = utf16(u"ab");
  odd.push_back('c');
  hand::Bytes zeroInside = utf16(u"ab");
  // The zero unit is built with a count, since a literal holding just a zero would convert to an
  // empty string and add nothing.
  hand::append(zeroInside, utf16(std::u16string(1, u'\0')));
  hand::append(zeroInside, utf16(u"cd"));
  struct Case {
    const char* label;
    hand::Bytes archive;
    std::string comment;
  };
  // The second argument of cmtBlock holds the attributes: 1 selects UTF-16, while 0 and 0x20 both
  // leave bit 0 clear and the bytes as they are.
  const std::vector<Case> cases = {
      {"ANSI bytes as stored", hand::archive({cmtBlock(hand::textBytes("Title=\xB0\xB2\xD7\xB0"), 0), fileBlock(),
                                             hand::endBlock(0)}),
       "Title=\xB0\xB2\xD7\xB0"},
      {"UTF-16 becomes ANSI", hand::archive({cmtBlock(utf16(script), 1), fileBlock(), hand::endBlock(0)}),
       ansiOf(script)},
      {"UTF-16 with an odd byte count drops the last byte",
       hand::archive({cmtBlock(odd, 1), fileBlock(), hand::endBlock(0)}), "ab"},
      {"UTF-16 ends at a zero unit", hand::archive({cmtBlock(zeroInside, 1), fileBlock(), hand::endBlock(0)}), "ab"},
      {"only bit 0 of the attributes selects UTF-16",
       hand::archive({cmtBlock(hand::textBytes("plain"), 0x20), fileBlock(), hand::endBlock(0)}), "plain"},
      {"after other service headers",
       hand::archive({[] {
                        // A file header is retagged as a service header and followed by its two
                        // data bytes. The search has to step over both to reach the CMT header
                        // behind it.
                        Entry acl = hand::storedFile("ACL", "sd");
                        acl.type = 0x7A;
                        hand::Bytes b = acl.bytes();
                        hand::append(b, hand::textBytes("sd"));
                        return b;
                      }(),
                      cmtBlock(hand::textBytes("late"), 0), fileBlock(), hand::endBlock(0)}),
       "late"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(commentOf(c.archive), c.comment);
    EXPECT_TRUE(ui.errors().empty());
  }
}

TEST_F(CommentConformance, WhereTheCommentIsLookedFor) {
  {
    SCOPED_TRACE("behind a module, with a 14-byte main header");
    // Filler in place of a module: the marker starts at offset 3000 and has to be searched for.
    hand::Bytes bytes(3000, 0x90);
    hand::append(bytes, hand::marker());
    // The flag 0x0200 goes with one extra byte at the end of the main header, which grows from 13
    // to 14 bytes. A reader that assumed 13 would look for the comment header one byte too early.
    hand::append(bytes, hand::mainHeader(0x0200, {29}));
    hand::append(bytes, cmtBlock(hand::textBytes("Setup=run.exe"), 0));
    hand::append(bytes, fileBlock());
    hand::append(bytes, hand::endBlock(0));
    EXPECT_EQ(commentOf(bytes), "Setup=run.exe");
  }
  {
    SCOPED_TRACE("a comment behind the first file is not seen");
    // The same CMT block is found when it stands before the file, so only the order of the blocks
    // makes the difference here.
    EXPECT_EQ(commentOf(hand::archive({fileBlock(), cmtBlock(hand::textBytes("late"), 0), hand::endBlock(0)})),
              "<none>");
  }
  {
    SCOPED_TRACE("the old embedded form hides a CMT header");
    // The old comment is a block of its own, placed inside the main header. Its text goes in
    // before seal, so that the sealed block includes it.
    hand::Bytes embedded = hand::common(0x75, 0);
    hand::append(embedded, hand::textBytes("old form"));
    hand::seal(embedded);
    hand::Bytes bytes = hand::marker();
    hand::append(bytes, hand::mainHeader(0x0002, embedded, 13));
    hand::append(bytes, cmtBlock(hand::textBytes("new form"), 0));
    hand::append(bytes, fileBlock());
    hand::append(bytes, hand::endBlock(0));
    // The CMT header behind is complete and would be read on its own; the embedded form announced
    // by 0x0002 in the main header is enough to give no comment.
    EXPECT_EQ(commentOf(bytes), "<none>");
  }
  // Nothing is reset between the three layouts, so this one check covers them all.
  EXPECT_TRUE(ui.errors().empty());
}

TEST_F(CommentConformance, CommentsThatAreNotRead) {
  struct Case {
    const char* label;
    void (*change)(Entry&);
    // Each case yields no text; the code tells a comment that is quietly skipped (Clean) from one
    // that counts as damage (DataDamaged).
    int32_t code;
  };
  const Case cases[] = {
      {"nothing packed, nothing declared",
       [](Entry& e) {
         // With both sizes at 0 nothing is missing, so the code stays Clean. The next case clears
         // the packed size alone and leaves 4 bytes declared.
         e.packSizeLow = 0;
         e.unpSizeLow = 0;
       },
       Clean},
      // The data is short of its declared size: damage, though its CRC is
      // never looked at.
      {"nothing packed, bytes declared", [](Entry& e) { e.packSizeLow = 0; }, DataDamaged},
      {"encrypted, and no header password known", [](Entry& e) { e.flags |= 0x0004; }, Clean},
      {"unknown method", [](Entry& e) { e.method = 0x36; }, Clean},
      {"method below stored", [](Entry& e) { e.method = 0x2F; }, Clean},
      {"unpack version above 36", [](Entry& e) { e.unpVersion = 37; }, Clean},
      {"wrong data CRC", [](Entry& e) { e.fileCrc ^= 1; }, DataDamaged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The code would otherwise carry over, and a Clean case after a damaged one would fail.
    errorReporter().reset();
    ui.lines.clear();
    EXPECT_EQ(commentOf(hand::archive({cmtBlock(hand::textBytes("text"), 0, c.change), fileBlock(),
                                       hand::endBlock(0)})),
              "<none>");
    EXPECT_EQ(code(), c.code);
    // Looking for a comment must not prompt the user, not even for the encrypted one.
    EXPECT_TRUE(ui.passwordQuestions.empty());
  }
}

TEST_F(CommentConformance, DamagedCommentHeaderIsNotTakenForTheComment) {
  hand::Bytes block = cmtBlock(hand::textBytes("text"), 0);
  // One changed byte at the start spoils the header but not its name, which the expected message
  // still shows.
  block[0] ^= 0xFF;
  EXPECT_EQ(commentOf(hand::archive({block, fileBlock(), hand::endBlock(0)})), "<none>");
  EXPECT_EQ(ui.errors(), std::vector<std::string>{message(kMsgHeaderDamaged, "CMT- ???")});
  // A damaged header here gives a warning, unlike damaged comment data, which gives DataDamaged.
  EXPECT_EQ(code(), Warned);
}

TEST_F(CommentConformance, ReadCommentKeepsTheFilePosition) {
  auto r = open(hand::archive({cmtBlock(hand::textBytes("text"), 0), fileBlock(), hand::endBlock(0)}));
  ASSERT_TRUE(opened);
  EXPECT_TRUE(r->hasComment);
  // Offset 5 lies inside the marker, where no header starts, so the position cannot come out right
  // by chance after the read.
  r->seek(5, SeekSet);
  DynArray<uint8_t> text;
  ASSERT_TRUE(readComment(*r, text));
  EXPECT_EQ(std::string(text.items, text.items + text.size), "text");
  EXPECT_EQ(r->tell(), 5);
}

}  // namespace
