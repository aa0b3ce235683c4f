/*
 * Builds small archives with comments and other service blocks, sound and damaged, and checks what
 * reading them gives back. Many tests go through commentOf, which reads the comment in one call.
 * Others open a reader themselves and, to unpack a block, step to it with readHeader and
 * seekToNext, since unpackService works on the block whose header was read last. Results are
 * judged together with the exit code in the shared error reporter, so the table tests reset it
 * before each case.
 */
#include "archive/comment.h"

#include <gtest/gtest.h>

#include <cstring>

#include "archive/reader.h"
#include "archive_test_util.h"
#include "crypto/crc32.h"
#include "platform/encoding.h"
#include "platform/memory.h"
#include "support/lz_stream_builder.h"

namespace {

// Two bytes per unit, low byte first, with neither a byte order mark nor a terminator: "ab" gives
// 61 00 62 00.
Bytes utf16Bytes(const std::u16string& text) {
  Bytes out;
  for (char16_t u : text) {
    out.push_back(static_cast<uint8_t>(u));
    out.push_back(static_cast<uint8_t>(u >> 8));
  }
  return out;
}

// text as a packed stream of literals that ends where the text does.
Bytes packedText(const std::string& text) {
  LzStreamBuilder lz;
  lz.header();
  // Empty text leaves a stream of just the header and the end mark, which is how a packed entry
  // decodes to nothing.
  if (!text.empty()) lz.literals(text);
  lz.endOfEntry();
  return lz.finishPadded();
}

// The expected text goes through the platform's own conversion, so the test does not depend on
// which ANSI encoding is in force. The result has to fit 1024 bytes with its terminator.
std::string ansiOf(const std::u16string& wide) {
  char out[1024] = {};
  wideToAnsi(wide.c_str(), out, sizeof(out));
  return out;
}

class CommentTest : public ArchiveTest {
 protected:
  std::string commentOf(const Bytes& archive) {
    int32_t length = -1;
    char* text = readArchiveComment(put("c.jox", archive).c_str(), length);
    std::string result = text ? std::string(text, static_cast<size_t>(length)) : "<none>";
    if (text) {
      // The length leaves out the terminator, which must still be there at text[length].
      EXPECT_EQ(text[length], 0);
    }
    // The caller owns the buffer, and result has its own copy by now.
    release(text);
    return result;
  }
  // The comment goes ahead of the file entry on purpose: one that follows the first file is not
  // found, as a case of NoComment shows.
  Bytes withComment(const Bytes& text, bool utf16, const TestWriterOptions& options = {}) {
    return buildArchive(options, [&](TestWriter& w) {
      w.addComment(text.data(), text.size(), utf16);
      w.addEntry(storedEntry("f", "x"), bytesOf("x"), 1);
    });
  }
};

TEST_F(CommentTest, StoredAnsiComment) {
  EXPECT_EQ(commentOf(withComment(toBytes(";Setup\r\nPath=C:\\App\r\n"), false)), ";Setup\r\nPath=C:\\App\r\n");
  EXPECT_TRUE(ui.errors().empty());
}

TEST_F(CommentTest, Utf16CommentBecomesAnsi) {
  const std::u16string text = u"安装脚本\r\nTitle=示例程序";
  EXPECT_EQ(commentOf(withComment(utf16Bytes(text), true)), ansiOf(text));
}

// Five bytes make two whole units and one left over; the stray "c" must neither show up nor make
// the comment fail.
TEST_F(CommentTest, OddUtf16ByteCountDropsTheLastByte) {
  Bytes bytes = utf16Bytes(u"ab");
  bytes.push_back('c');
  EXPECT_EQ(commentOf(withComment(bytes, true)), "ab");
}

TEST_F(CommentTest, CommentBehindAModule) {
  TestWriterOptions options;
  // 70,000 bytes come before the archive, more than 64 KiB, so the start has to be searched for
  // well into the file.
  options.prefix.assign(70000, 'M');
  EXPECT_EQ(commentOf(withComment(toBytes("Silent=1"), false, options)), "Silent=1");
}

TEST_F(CommentTest, PackedComment) {
  const std::string text = "Title=Packed comment";
  const Bytes packed = packedText(text);
  EXPECT_EQ(commentOf(buildArchive({}, [&](TestWriter& w) {
              w.addComment(bytesOf(text), text.size(), false, packed.data(), packed.size(), 0x33);
            })),
            text);
  EXPECT_TRUE(ui.errors().empty());
}

// Each case must come back without a comment, and the exit code separates the quiet ones from
// damage: only the wrong data checksum counts as damage, while an unsupported method or version
// leaves the code clean.
TEST_F(CommentTest, NoComment) {
  struct Case {
    const char* label;
    std::function<Bytes()> make;
    int32_t code;
  };
  const std::vector<Case> cases = {
      {"none at all", [] { return buildStoredArchive({{"f", "x"}}); }, Clean},
      {"empty packed size",
       [] {
         return buildArchive({}, [](TestWriter& w) {
           TestEntry cmt = storedEntry("CMT", "");
           w.addService(cmt, nullptr, 0);
         });
       },
       Clean},
      {"embedded form only is looked at",
       [] {
         // The archive holds both forms, and the block's "new" must not come back in place of the
         // embedded one.
         TestWriterOptions o;
         o.embeddedComment = toBytes("old form");
         return buildArchive(o, [](TestWriter& w) { w.addComment(bytesOf("new"), 3, false); });
       },
       Clean},
      {"comment after the first file",
       [] {
         return buildArchive({}, [](TestWriter& w) {
           w.addEntry(storedEntry("f", "x"), bytesOf("x"), 1);
           w.addComment(bytesOf("late"), 4, false);
         });
       },
       Clean},
      {"encrypted without a password",
       [] {
         TestWriterOptions o;
         o.password = "pw";
         return buildArchive(o, [](TestWriter& w) { w.addComment(bytesOf("secret"), 6, false, nullptr, 0, 0x30, true); });
       },
       Clean},
      {"wrong data crc",
       [] {
         return buildArchive({}, [](TestWriter& w) {
           TestEntry cmt = storedEntry("CMT", "text");
           // One flipped bit makes the stored checksum wrong while the data itself stays whole.
           cmt.fileCrc ^= 1;
           w.addService(cmt, bytesOf("text"), 4);
         });
       },
       DataDamaged},
      {"unsupported method",
       [] {
         return buildArchive({}, [](TestWriter& w) {
           TestEntry cmt = storedEntry("CMT", "text");
           cmt.method = 0x36;
           w.addService(cmt, bytesOf("text"), 4);
         });
       },
       Clean},
      {"unsupported version",
       [] {
         return buildArchive({}, [](TestWriter& w) {
           TestEntry cmt = storedEntry("CMT", "text");
           cmt.unpVersion = 37;
           w.addService(cmt, bytesOf("text"), 4);
         });
       },
       Clean},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The exit code and the recorded lines outlast a case, so without both resets a damaged case
    // would spoil the ones after it.
    errorReporter().reset();
    ui.lines.clear();
    EXPECT_EQ(commentOf(c.make()), "<none>");
    EXPECT_EQ(code(), c.code);
    EXPECT_TRUE(ui.errors().empty()) << (ui.errors().empty() ? "" : ui.errors()[0]);  // these reports have no text
    // The encrypted comment must be passed over without asking the user for a password.
    EXPECT_TRUE(ui.passwordQuestions.empty());
  }
}

TEST_F(CommentTest, CommentWhoseSizeIsNotTheDataIsDamage) {
  // The data's CRC covers only the bytes that came: a declared size beyond
  // them, or beyond the limit of data kept in memory, must still be refused,
  // reported (exit code), and nothing of it shown, without allocating the
  // declared size or converting what was never decoded.
  struct Case {
    const char* label;
    uint64_t declared;
    bool utf16;
    bool packed;
  };
  // The last case has a low half of 4, less than the 5 bytes of "Title", so a reader that dropped
  // the high half would take the size for a plausible one. "UTF-16, short" declares 6 bytes where
  // 4 exist, a gap of a single unit.
  const std::vector<Case> cases = {
      {"stored, short", 40, false, false},
      {"packed, short", 64, false, true},
      {"UTF-16, short", 6, true, false},
      {"UTF-16 of 1 GiB", 0x40000000u, true, false},
      {"UTF-16 of 2 GiB less 2", 0x7FFFFFFEu, true, false},
      {"2 GiB", 0x7FFFFFFFu, false, false},
      {"just above the limit", kServiceMemoryLimit + 1u, false, false},
      {"high half of a large size", (uint64_t(1) << 32) + 4, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    errorReporter().reset();
    // The explicit length of 4 is needed because the text contains zero bytes; without it the
    // string would end after "a".
    const std::string text = c.utf16 ? std::string("a\0b\0", 4) : "Title";
    TestEntry cmt = storedEntry("CMT", text);
    // Only the size is changed after storedEntry has set the checksum from the real text, so the
    // checksum cannot be what gets the comment refused.
    cmt.unpSize = c.declared;
    // Attribute 1 marks the comment's text as UTF-16.
    cmt.attributes = c.utf16 ? 1 : 0;
    Bytes packed = toBytes(text);
    if (c.packed) {
      packed = packedText(text);
      cmt.method = 0x33;
    }
    const Bytes archive = buildArchive({}, [&](TestWriter& w) {
      w.addService(cmt, packed.data(), packed.size());
      w.addEntry(storedEntry("f", "x"), bytesOf("x"), 1);
    });
    EXPECT_EQ(commentOf(archive), "<none>");
    EXPECT_EQ(code(), DataDamaged);
  }
}

TEST_F(CommentTest, PackedCommentRunningPastItsSizeIsDamage) {
  // The decoder keeps only the declared bytes, and their CRC is right: the
  // rest it found is damage all the same.
  const Bytes packed = packedText("Title=x and more");
  // Size and checksum are those of the 7 bytes "Title=x", while the stream decodes to 16, so the 9
  // extra bytes are the only thing wrong.
  TestEntry cmt = storedEntry("CMT", "Title=x");
  cmt.method = 0x33;
  EXPECT_EQ(commentOf(buildArchive({}, [&](TestWriter& w) { w.addService(cmt, packed.data(), packed.size()); })),
            "<none>");
  EXPECT_EQ(code(), DataDamaged);
}

TEST_F(CommentTest, ZeroSizeWithPackedBytesCopiesNothing) {
  // A size of 0 over packed bytes: nothing is kept (not even through an
  // empty block). Stored bytes beyond the size are dropped as for any
  // stored entry; a packed stream that decodes to nothing is right.
  struct Case {
    const char* label;
    uint8_t method;
    std::string decoded;
  };
  const std::vector<Case> cases = {
      {"stored", 0x30, "abc"},
      {"packed, decoding to nothing", 0x33, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    errorReporter().reset();
    TestEntry cmt = storedEntry("CMT", "");
    cmt.method = c.method;
    Bytes packed = toBytes(c.decoded);
    if (c.method != 0x30) packed = packedText(c.decoded);
    // Calls unpackService directly, because commentOf would not show whether the unpacking
    // succeeded with nothing or failed.
    auto r = open(buildArchive({}, [&](TestWriter& w) { w.addService(cmt, packed.data(), packed.size()); }));
    ASSERT_GT(r->readHeader(), 0);
    ASSERT_EQ(r->currentType, ServiceBlock);
    DynArray<uint8_t> out;
    EXPECT_TRUE(unpackService(*r, &out, nullptr));
    EXPECT_EQ(out.size, 0);
    EXPECT_EQ(code(), Clean);
  }
}

TEST_F(CommentTest, ShortSecurityDescriptorIsDamage) {
  // The descriptor comes through the same unpacking: only whole data passes.
  const uint8_t descriptor[] = {1, 0, 4, 0x80, 0, 0, 0, 0};
  TestEntry acl = storedEntry("ACL", std::string(reinterpret_cast<const char*>(descriptor), sizeof descriptor));
  // 20 bytes are declared and 8 are stored; out must stay empty rather than hold the 8 that came.
  acl.unpSize = 20;
  auto r = open(buildArchive({}, [&](TestWriter& w) {
    w.addEntry(storedEntry("f", "x"), bytesOf("x"), 1);
    w.addService(acl, descriptor, sizeof descriptor);
  }));
  ASSERT_GT(r->readHeader(), 0);
  // Moves past the data of "f", so that the next header read is that of the ACL block.
  r->seekToNext();
  ASSERT_GT(r->readHeader(), 0);
  ASSERT_STREQ(r->serviceHeader.name, "ACL");
  DynArray<uint8_t> out;
  EXPECT_FALSE(unpackService(*r, &out, nullptr));
  EXPECT_EQ(out.size, 0);
  EXPECT_EQ(code(), DataDamaged);
}

TEST_F(CommentTest, EncryptedCommentWithTheArchivePassword) {
  TestWriterOptions o;
  o.password = "pw";
  // A writable array, since the reader takes a char pointer. With the password known from the
  // start, the comment that NoComment finds unreadable can be read.
  char password[kPasswordCapacity] = "pw";
  auto r = open(buildArchive(o, [](TestWriter& w) { w.addComment(bytesOf("secret"), 6, false, nullptr, 0, 0x30, true); }),
                "e.jox", password);
  DynArray<uint8_t> text;
  ASSERT_TRUE(readComment(*r, text));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(text.items), static_cast<size_t>(text.size)), "secret");
}

// readComment has to move through the file to find the comment, so it must put the position back,
// or a caller's next readHeader would start in the wrong place.
TEST_F(CommentTest, ReadCommentKeepsThePosition) {
  auto r = open(withComment(toBytes("abc"), false));
  const int64_t before = r->tell();
  DynArray<uint8_t> text;
  EXPECT_TRUE(readComment(*r, text));
  EXPECT_EQ(r->tell(), before);
}

TEST_F(CommentTest, ServiceDataIntoAFile) {
  const std::string data = "alternate stream contents";
  auto r = open(buildArchive({}, [&](TestWriter& w) {
    w.addEntry(storedEntry("f", "x"), bytesOf("x"), 1);
    w.addStream(u":notes", bytesOf(data), data.size());
  }));
  ASSERT_GT(r->readHeader(), 0);
  r->seekToNext();
  ASSERT_GT(r->readHeader(), 0);
  ASSERT_EQ(r->currentType, ServiceBlock);
  EXPECT_STREQ(r->serviceHeader.name, "STM");
  // ":notes" is 6 units of 2 bytes, which makes 12; the "n" is the second unit, so its low byte is
  // at index 2.
  ASSERT_EQ(r->serviceHeader.serviceData.size, 12);
  EXPECT_EQ(r->serviceHeader.serviceData.items[0], ':');
  EXPECT_EQ(r->serviceHeader.serviceData.items[2], 'n');
  FileHandle file;
  ASSERT_TRUE(file.create(dir.path("stream.out").c_str()));
  EXPECT_TRUE(unpackService(*r, nullptr, &file));
  // Closed first, because the check opens the file again by its path.
  file.close();
  EXPECT_EQ(dir.read("stream.out"), data);
}

// Two ACL blocks follow the file, the first sound and the second with an inverted header checksum.
// The first shows that the steps are right, so the refusal of the second comes from its header
// alone.
TEST_F(CommentTest, DamagedServiceHeader) {
  auto r = open(buildArchive({}, [&](TestWriter& w) {
    w.addEntry(storedEntry("f", "x"), bytesOf("x"), 1);
    const uint8_t descriptor[] = {1, 0, 4, 0x80, 0, 0, 0, 0};
    w.addAcl(descriptor, sizeof(descriptor));
    TestEntry acl = storedEntry("ACL", "sd");
    acl.badHeadCrc = true;
    w.addService(acl, bytesOf("sd"), 2);
  }));
  ASSERT_GT(r->readHeader(), 0);
  r->seekToNext();
  ASSERT_GT(r->readHeader(), 0);
  DynArray<uint8_t> good;
  ASSERT_TRUE(unpackService(*r, &good, nullptr));
  EXPECT_EQ(good.size, 8);
  EXPECT_EQ(good.items[3], 0x80);
  r->seekToNext();
  ASSERT_GT(r->readHeader(), 0);
  // Reset after the header was read, so that the code checked below is the one unpackService
  // itself reports.
  errorReporter().reset();
  DynArray<uint8_t> out;
  EXPECT_FALSE(unpackService(*r, &out, nullptr));
  EXPECT_EQ(code(), DataDamaged);
}

}  // namespace

namespace {

TEST_F(CommentTest, ArchiveClosedByADamagedEncryptedHeader) {
  // The comment is found by the scan at open, then the next header fails its
  // checksum and closes the archive: no comment, and nothing reads on.
  TestWriterOptions o;
  o.password = "pw";
  o.encryptHeaders = true;
  TestEntry e = storedEntry("f", "x");
  e.badHeadCrc = true;
  const Bytes bytes = buildArchive(o, [&](TestWriter& w) {
    w.addComment(bytesOf("text"), 4, false);
    w.addEntry(e, bytesOf("x"), 1);
  });
  // commentOf passes no password, so the encrypted headers make the reader ask, and this is the
  // answer it gets.
  ui.passwords = {"pw"};
  EXPECT_EQ(commentOf(bytes), "<none>");
  // The same path commentOf wrote to, needed because the second message names the archive.
  const std::string name = dir.path("c.jox");
  // The entry's own checksum report comes first, then the encrypted header's.
  EXPECT_EQ(ui.errors(), (std::vector<std::string>{message(kMsgHeaderDamaged, "f"),
                                                   message(kMsgEncryptedCrc, name.c_str())}));
  EXPECT_EQ(code(), DataDamaged);
}

}  // namespace
