// Archives with encrypted headers laid out by hand: a plain marker and main
// header, then every header as an 8-byte salt and the header padded to 16
// bytes and encrypted, with its data area behind it unencrypted.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "archive/comment.h"
#include "archive/reader.h"
#include "archive_test_util.h"
#include "conformance_bytes.h"

namespace {

using hand::Entry;

const hand::Bytes kSaltA = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
const hand::Bytes kSaltB = {0x01, 0x03, 0x05, 0x07, 0x09, 0x0B, 0x0D, 0x0F};
// Two salts in turn keep the number of (slow) key derivations small.
const hand::Bytes kSaltC = kSaltA;
const hand::Bytes kSaltD = kSaltB;
// Long enough (29 or more characters) for the two derivations to differ.
const char* const kLongPassword = "a password of thirty characters";

struct Layout {
  std::string password = "secret";
  bool newer = false;              // the key derivation of the headers
  hand::Bytes mainExtra;           // the encryption-version byte, when present
  uint16_t mainFlags = 0x0080;
  hand::Bytes prefix;              // a module before the marker
  hand::Bytes endBody;             // end block fields
  uint16_t endFlags = 0;
  bool zeroEndTail = false;        // the last 7 bytes of the encrypted end block become 0
};

// CMT "hello" (stored), an unknown block with a data area, a file header of
// headSize 44 with 7 data bytes, and the end block.
hand::Bytes encryptedArchive(const Layout& l) {
  hand::Bytes out = l.prefix;
  hand::append(out, hand::marker());
  hand::append(out, hand::mainHeader(l.mainFlags, l.mainExtra));

  Entry cmt = hand::storedFile("CMT", "hello");
  cmt.type = 0x7A;
  hand::append(out, hand::encryptedHeader(cmt.bytes(), l.password, kSaltA, l.newer));
  hand::append(out, hand::textBytes("hello"));

  hand::Bytes other = hand::common(0x77, 0x8000);
  hand::put32(other, 3);
  hand::seal(other);
  hand::append(out, hand::encryptedHeader(other, l.password, kSaltB, l.newer));
  hand::append(out, hand::textBytes("xyz"));

  Entry f = hand::storedFile("twelve_bytes", "payload");
  hand::append(out, hand::encryptedHeader(f.bytes(), l.password, kSaltC, l.newer));
  hand::append(out, hand::textBytes("payload"));

  hand::Bytes end = hand::encryptedHeader(hand::endBlock(l.endFlags, l.endBody), l.password, kSaltD, l.newer);
  if (l.zeroEndTail) std::memset(end.data() + end.size() - 7, 0, 7);
  hand::append(out, end);
  return out;
}

class CryptConformance : public ArchiveTest {
 protected:
  // Walks the archive and checks every block's place and contents.
  void expectWalk(ArchiveReader& r, int64_t first) {
    ASSERT_GT(r.readHeader(), 0);
    ASSERT_EQ(r.currentType, ServiceBlock);
    EXPECT_EQ(r.curBlockPos, first);
    EXPECT_STREQ(r.serviceHeader.name, "CMT");
    EXPECT_EQ(std::memcmp(r.headerSalt, kSaltA.data(), 8), 0);
    EXPECT_EQ(r.nextBlockPos - r.curBlockPos, 8 + 48 + 5);  // headSize 35 in 48 bytes
    r.seekToNext();

    ASSERT_GT(r.readHeader(), 0);
    EXPECT_EQ(r.currentType, 0x77);
    EXPECT_EQ(r.nextBlockPos - r.curBlockPos, 8 + 16 + 3);
    r.seekToNext();

    ASSERT_EQ(r.readHeader(), 44);
    ASSERT_EQ(r.currentType, FileBlock);
    EXPECT_STREQ(r.fileHeader.name, "twelve_bytes");
    EXPECT_EQ(r.nextBlockPos - r.curBlockPos, 8 + 48 + 7);
    // The data area follows the encrypted header as it is.
    r.seek(r.nextBlockPos - 7, SeekSet);
    char data[8] = {};
    ASSERT_EQ(r.read(data, 7), 7);
    EXPECT_STREQ(data, "payload");
    r.seekToNext();

    ASSERT_GT(r.readHeader(), 0);
    EXPECT_EQ(r.currentType, EndBlock);
  }
};

TEST_F(CryptConformance, EveryHeaderBehindTheMainHeaderIsEncrypted) {
  struct Case {
    const char* label;
    Layout layout;
    int64_t first;  // where the first encrypted header starts
  };
  Layout older;
  Layout version36;
  version36.mainFlags |= 0x0200;
  version36.mainExtra = {36};
  version36.newer = true;
  version36.password = kLongPassword;
  Layout version29 = version36;
  version29.mainExtra = {29};
  version29.newer = false;
  Layout behindModule;
  behindModule.prefix.assign(1000, 0x90);
  const Case cases[] = {
      {"13-byte main header", older, 20},
      {"version 36: the newer derivation", version36, 21},
      {"version 29 keeps the older derivation", version29, 21},
      {"behind a module", behindModule, 1020},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    errorReporter().reset();
    ui.lines.clear();
    char password[kPasswordCapacity] = {};
    std::strcpy(password, c.layout.password.c_str());
    auto r = open(encryptedArchive(c.layout), "enc" + std::to_string(++index) + ".jox", password);
    ASSERT_TRUE(opened);
    EXPECT_TRUE(r->headersEncrypted);
    EXPECT_TRUE(r->hasComment);
    expectWalk(*r, c.first);
    DynArray<uint8_t> text;
    ASSERT_TRUE(readComment(*r, text));
    EXPECT_EQ(std::string(text.items, text.items + text.size), "hello");
    EXPECT_TRUE(ui.errors().empty());
    EXPECT_TRUE(ui.passwordQuestions.empty());
  }
}

TEST_F(CryptConformance, TheHeaderPasswordIsAskedOnce) {
  ui.passwords = {"secret"};
  char password[kPasswordCapacity] = {};
  auto r = open(encryptedArchive({}), "ask.jox", password);
  ASSERT_TRUE(opened);
  ASSERT_EQ(ui.passwordQuestions.size(), 1u);
  EXPECT_EQ(ui.passwordQuestions[0].first, 2);
  EXPECT_EQ(ui.passwordQuestions[0].second, dir.path("ask.jox"));
  EXPECT_STREQ(password, "secret");
  expectWalk(*r, 20);
}

TEST_F(CryptConformance, WrongKeysCloseTheArchive) {
  struct Case {
    const char* label;
    Layout layout;
    const char* password;
  };
  Layout wrongDerivation;  // written with the newer derivation, main header says 29
  wrongDerivation.mainFlags |= 0x0200;
  wrongDerivation.mainExtra = {29};
  wrongDerivation.newer = true;
  wrongDerivation.password = kLongPassword;
  const Case cases[] = {
      {"wrong password", Layout{}, "wrong"},
      {"wrong derivation", wrongDerivation, kLongPassword},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    errorReporter().reset();
    ui.lines.clear();
    char password[kPasswordCapacity] = {};
    std::strcpy(password, c.password);
    const std::string name = "bad" + std::to_string(++index) + ".jox";
    auto r = open(encryptedArchive(c.layout), name, password);
    EXPECT_FALSE(r->isOpen());
    EXPECT_FALSE(r->hasComment);
    EXPECT_TRUE(r->brokenHeader);
    EXPECT_EQ(code(), DataDamaged);
    const std::string path = dir.path(name);
    ASSERT_FALSE(ui.errors().empty());
    EXPECT_EQ(ui.errors().back(), message(kMsgEncryptedCrc, path.c_str()));
  }
}

TEST_F(CryptConformance, ZeroTailOfTheEndBlock) {
  // An end block of 20 bytes takes two AES blocks; zeroing the last 7 bytes
  // spoils only the second one, so type and flags still decrypt.
  const hand::Bytes fields = {0x78, 0x56, 0x34, 0x12, 0x02, 0x00, 0, 0, 0, 0, 0, 0, 0};
  struct Case {
    const char* label;
    uint16_t flags;
    bool zeroTail;
    bool accepted;
  };
  const Case cases[] = {
      {"flag and zero tail: accepted", 0x0004 | 0x0002 | 0x0008, true, true},
      {"flag, intact: accepted", 0x0004 | 0x0002 | 0x0008, false, true},
      {"zero tail without the flag: damage", 0x0002 | 0x0008, true, false},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    errorReporter().reset();
    ui.lines.clear();
    Layout l;
    l.endFlags = c.flags;
    l.endBody = fields;
    l.zeroEndTail = c.zeroTail;
    char password[kPasswordCapacity] = "secret";
    auto r = open(encryptedArchive(l), "tail" + std::to_string(++index) + ".jox", password);
    ASSERT_TRUE(opened);
    ASSERT_GT(r->findBlock(FileBlock), 0);
    r->seekToNext();
    if (c.accepted) {
      ASSERT_GT(r->readHeader(), 0);
      EXPECT_EQ(r->currentType, EndBlock);
      EXPECT_EQ(r->endHeader.headSize, 20);
      EXPECT_EQ(r->endHeader.archiveDataCrc, 0x12345678u);
      EXPECT_EQ(r->endHeader.volumeNumber, 2);
      EXPECT_TRUE(r->isOpen());
      EXPECT_TRUE(ui.errors().empty());
    } else {
      EXPECT_EQ(r->readHeader(), 0);
      EXPECT_FALSE(r->isOpen());
      EXPECT_EQ(code(), DataDamaged);
    }
  }
}

}  // namespace
