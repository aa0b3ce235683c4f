// The block format as the reader must take it from any writer: headers laid
// out byte by byte (conformance_bytes.h), field offsets, which flags bring
// which optional fields, the 64-bit sizes, where the next block starts, the
// checksum coverage and the attribute rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/reader.h"
#include "archive_test_util.h"
#include "conformance_bytes.h"

namespace {

using hand::Entry;

// The tests share one path: lay out bytes with the hand helpers, open them through openHand, check
// opened, then alternate readHeader, which returns the header size, with seekToNext, which goes to
// nextBlockPos. The constant 20 in the position checks is the 7-byte marker plus the plain 13-byte
// main header. Messages and the exit code outlive a single reader, so loops and sub-cases clear
// ui.lines and reset errorReporter() before a check that depends on them.
class BlockConformance : public ArchiveTest {
 protected:
  // The reader on the bytes, opened (asserted by the caller through opened).
  std::unique_ptr<ArchiveReader> openHand(const hand::Bytes& bytes, const std::string& name = "h.jox") {
    return open(bytes, name);
  }
  // Types of the headers read from the current position to the end block.
  static std::vector<int> walk(ArchiveReader& r) {
    std::vector<int> types;
    // A result of 0 or less ends the walk without adding a type, so a chain that breaks off lacks
    // EndBlock at its end. The end block is recorded before the break, which is why a walk with
    // nothing left but the end gives exactly {EndBlock}.
    while (r.readHeader() > 0) {
      types.push_back(r.currentType);
      if (r.currentType == EndBlock) break;
      r.seekToNext();
    }
    return types;
  }
};

// ---- the sample beginning ----------------------------------------------------

TEST_F(BlockConformance, TheSampleBeginningOfAnArchive) {
  hand::Bytes main = hand::mainHeader(0);
  ASSERT_EQ(main.size(), 13u);
  // The checksum is stored low byte first. Comparing it with a literal pins the hand-written
  // checksum helper itself; otherwise an error shared by the helper and the reader could pass.
  EXPECT_EQ(main[0] | main[1] << 8, 0x90CF);

  Entry cmt;
  cmt.type = 0x7A;
  cmt.flags = 0x8000;
  cmt.packSizeLow = 156;
  cmt.unpSizeLow = 168;
  cmt.hostOs = 2;
  cmt.unpVersion = 29;
  cmt.method = 0x33;
  cmt.attributes = 1;
  cmt.name = hand::textBytes("CMT");
  Entry file;
  file.flags = 0x8020;
  file.name = hand::textBytes("twelve_bytes");
  file.packSizeLow = file.unpSizeLow = 3;

  hand::Bytes bytes = hand::marker();
  hand::append(bytes, main);
  const hand::Bytes cmtBytes = cmt.bytes();
  // The fixed part of an entry header is 32 bytes: 7 common ones and 25 from the packed size to
  // the attributes. The name adds 3 here, and the twelve-letter name below makes 44.
  ASSERT_EQ(cmtBytes.size(), 35u);
  hand::append(bytes, cmtBytes);
  hand::append(bytes, hand::Bytes(156, 0xEE));  // packed comment, not decoded here
  const hand::Bytes fileBytes = file.bytes();
  ASSERT_EQ(fileBytes.size(), 44u);
  hand::append(bytes, fileBytes);
  hand::append(bytes, hand::textBytes("abc"));
  hand::append(bytes, hand::endBlock(0));

  auto r = openHand(bytes);
  ASSERT_TRUE(opened);
  EXPECT_EQ(r->sfxOffset, 0u);
  // The main header flags are 0, so this can only come from the CMT block behind it, found while
  // opening. The read below still starts at position 20, so that scan must leave the reader at the
  // first block.
  EXPECT_TRUE(r->hasComment);
  EXPECT_EQ(r->mainHeader.headCrc, 0x90CF);
  EXPECT_EQ(r->mainHeader.headSize, 13);

  ASSERT_EQ(r->readHeader(), 35);
  EXPECT_EQ(r->currentType, ServiceBlock);
  EXPECT_EQ(r->curBlockPos, 20);
  EXPECT_EQ(r->nextBlockPos, 20 + 35 + 156);
  const EntryHeader& s = r->serviceHeader;
  EXPECT_STREQ(s.name, "CMT");
  EXPECT_EQ(s.packSize, 156u);
  EXPECT_EQ(s.unpSize, 168u);
  EXPECT_EQ(s.hostOs, 2);
  EXPECT_EQ(s.unpVersion, 29);
  EXPECT_EQ(s.method, 0x33);
  EXPECT_EQ(s.attributes, 1u);
  EXPECT_EQ(s.serviceData.size, 0);  // 35 - 3 - 32
  EXPECT_EQ(r->computedCrc, s.headCrc);

  r->seekToNext();
  ASSERT_EQ(r->readHeader(), 44);
  EXPECT_EQ(r->currentType, FileBlock);
  EXPECT_STREQ(r->fileHeader.name, "twelve_bytes");
  // Flag 0x20 is one of the bits under DirectoryMask, yet it does not make a folder by itself. The
  // entry must still count as a file.
  EXPECT_EQ(r->fileHeader.flags & DirectoryMask, 0x20);
  EXPECT_FALSE(r->isDirectory());
  r->seekToNext();
  EXPECT_EQ(walk(*r), std::vector<int>{EndBlock});
  EXPECT_TRUE(ui.errors().empty());
}

// ---- file header fields --------------------------------------------------------

TEST_F(BlockConformance, EveryFixedFieldAtItsOffset) {
  Entry e;
  e.flags = 0x8000 | 0x0010 | 0x0800;  // Solid, Versioned
  e.packSizeLow = 5;
  // Four different bytes reveal a wrong byte order. The size need not agree with the 5 data bytes,
  // because only the header is read and nothing is unpacked.
  e.unpSizeLow = 0x01020304;
  e.hostOs = 1;
  e.fileCrc = 0xA1B2C3D4;
  // DOS time counts seconds in steps of two, so 30 is stored as 15 and comes back unchanged. An
  // odd value such as 31 would also return as 30.
  e.dosTime = hand::dos(2009, 7, 14, 23, 45, 30);
  e.unpVersion = 36;
  e.method = 0x35;
  e.attributes = 0x21;
  e.name = hand::textBytes("name.txt");
  hand::Bytes bytes = hand::archive({e.bytes(), hand::textBytes("12345"), hand::endBlock(0)});
  auto r = openHand(bytes);
  ASSERT_TRUE(opened);
  ASSERT_EQ(r->readHeader(), 40);
  const EntryHeader& f = r->fileHeader;
  EXPECT_EQ(f.blockType, 0x74);
  EXPECT_EQ(f.flags, 0x8810);
  EXPECT_EQ(f.headSize, 40);
  EXPECT_EQ(f.packSizeLow, 5u);
  EXPECT_EQ(f.unpSizeLow, 0x01020304u);
  EXPECT_EQ(f.packSizeHigh, 0u);
  EXPECT_EQ(f.unpSizeHigh, 0u);
  EXPECT_EQ(f.packSize, 5u);
  EXPECT_EQ(f.unpSize, 0x01020304u);
  EXPECT_EQ(f.hostOs, 1);
  EXPECT_EQ(f.fileCrc, 0xA1B2C3D4u);
  EXPECT_EQ(f.dosTime, e.dosTime);
  EXPECT_EQ(f.unpVersion, 36);
  EXPECT_EQ(f.method, 0x35);
  EXPECT_EQ(f.nameSize, 8);
  EXPECT_EQ(f.attributes, 0x21u);
  EXPECT_STREQ(f.name, "name.txt");
  EXPECT_EQ(f.wideName[0], 0);
  EXPECT_EQ(f.mtime.year, 2009);
  EXPECT_EQ(f.mtime.month, 7);
  EXPECT_EQ(f.mtime.day, 14);
  EXPECT_EQ(f.mtime.hour, 23);
  EXPECT_EQ(f.mtime.minute, 45);
  EXPECT_EQ(f.mtime.second, 30);
  EXPECT_EQ(f.mtime.remainder, 0);
  // Without flag 0x1000 there is no extended time record, so these three times stay unset and the
  // modification time comes from the DOS field alone.
  EXPECT_FALSE(f.ctime.isSet());
  EXPECT_FALSE(f.atime.isSet());
  EXPECT_FALSE(f.arctime.isSet());
  // The data follows the header.
  EXPECT_EQ(r->nextBlockPos, 20 + 40 + 5);
  EXPECT_TRUE(ui.errors().empty());
}

TEST_F(BlockConformance, SixtyFourBitSizes) {
  struct Case {
    const char* label;
    uint16_t flags;
    uint32_t packLow, unpLow, packHigh, unpHigh;
    uint32_t wantUnpLow, wantUnpHigh;
    uint64_t wantPack, wantUnp;
  };
  // The full size is high * 2^32 + low, and the high parts exist only with flag 0x0100. Without
  // the flag, an unpacked low part of 0xFFFFFFFF means an unknown size: the reader changes low to
  // 0 and high to 0x7FFFFFFF. With the flag the same low part is an ordinary size, 4294967295, and
  // must stay as it is.
  const Case cases[] = {
      {"high parts stored", 0x8100, 0x10, 0x89ABCDEF, 0, 0x12, 0x89ABCDEF, 0x12, 0x10, 0x1289ABCDEFull},
      {"packed size above 4 GiB", 0x8100, 0x00000002, 7, 1, 0, 7, 0, 0x100000002ull, 7},
      {"unknown size", 0x8000, 0x10, 0xFFFFFFFF, 0, 0, 0, 0x7FFFFFFF, 0x10, 0x7FFFFFFF00000000ull},
      {"all ones with high parts is a size", 0x8100, 0x10, 0xFFFFFFFF, 0, 0, 0xFFFFFFFF, 0, 0x10, 0xFFFFFFFFull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Entry e;
    e.flags = c.flags;
    e.packSizeLow = c.packLow;
    e.unpSizeLow = c.unpLow;
    e.packSizeHigh = c.packHigh;
    e.unpSizeHigh = c.unpHigh;
    e.name = hand::textBytes("big");
    const hand::Bytes header = e.bytes();
    auto r = openHand(hand::archive({header, hand::Bytes(0x10, 'd'), hand::endBlock(0)}));
    ASSERT_TRUE(opened);
    ASSERT_EQ(r->readHeader(), static_cast<int32_t>(header.size()));
    const EntryHeader& f = r->fileHeader;
    EXPECT_EQ(f.unpSizeLow, c.wantUnpLow);
    EXPECT_EQ(f.unpSizeHigh, c.wantUnpHigh);
    EXPECT_EQ(f.packSize, c.wantPack);
    EXPECT_EQ(f.unpSize, c.wantUnp);
    // The name comes after the high parts when they are present.
    EXPECT_STREQ(f.name, "big");
    // The position is calculated from the header alone and may lie far beyond the file, which
    // holds just 16 data bytes. For the second case the header has 43 bytes, so it is 20 + 43 +
    // 4294967298 = 4294967361. The addition must therefore be done in 64 bits.
    EXPECT_EQ(r->nextBlockPos, static_cast<int64_t>(20 + header.size() + c.wantPack));
    EXPECT_TRUE(ui.errors().empty());
  }
}

// ---- where the next block starts ----------------------------------------------

TEST_F(BlockConformance, NextBlockPositionOfEveryKind) {
  struct Case {
    const char* label;
    hand::Bytes block;  // the block with its data area
  };
  // The body goes in before sealing, so it counts towards headSize and the checksum. The data area
  // of withData is appended after sealing and counts towards neither, just as packed data does.
  auto raw = [](uint8_t type, uint16_t flags, const hand::Bytes& body) {
    hand::Bytes h = hand::common(type, flags);
    hand::append(h, body);
    return hand::seal(h);
  };
  auto withData = [](hand::Bytes header, size_t size) {
    hand::append(header, hand::Bytes(size, 'D'));
    return header;
  };
  // In blocks that are not file or service headers, flag 0x8000 says that the first four bytes
  // after the common header give the size of the data area. With 9 more body bytes, headSize is 7
  // + 4 + 9 = 20 and the block takes 20 + 50 = 70 bytes. Type 0x7F carries the same field without
  // the flag, so its 50 must not be added and the block ends after 11 bytes.
  hand::Bytes sizeField;
  hand::put32(sizeField, 50);
  hand::Bytes sizeAndBody = sizeField;
  hand::append(sizeAndBody, hand::Bytes(9, 'b'));

  Entry noLongBlock = hand::storedFile("plain", "12345678");
  noLongBlock.flags = 0;  // the data area is sized by the packed size all the same
  Entry service = hand::storedFile("XYZ", "service");
  service.type = 0x7A;

  // The old comment block is the exception to flag 0x8000: its body is text. Taking the first four
  // 'c' bytes as a size would send the reader to a position far beyond the file instead of 20 + 37
  // = 57.
  const std::vector<Case> cases = {
      {"old comment block", raw(0x75, 0, hand::Bytes(30, 'c'))},
      {"old comment block ignores flag 0x8000", raw(0x75, 0x8000, hand::Bytes(30, 'c'))},
      {"type 0x76 without data", raw(0x76, 0, hand::Bytes(4, 'b'))},
      {"type 0x79 with a data area", withData(raw(0x79, 0x8000, sizeAndBody), 50)},
      {"unknown type with a data area", withData(raw(0x77, 0x8000, sizeField), 50)},
      {"unknown type without flag 0x8000", raw(0x7F, 0x4000, sizeField)},
      {"file header without flag 0x8000", withData(noLongBlock.bytes(), 8)},
      {"service header", withData(service.bytes(), 7)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    errorReporter().reset();
    ui.lines.clear();
    Entry after = hand::storedFile("after.txt", "x");
    auto r = openHand(hand::archive({c.block, after.bytes(), hand::textBytes("x"), hand::endBlock(0)}));
    ASSERT_TRUE(opened);
    ASSERT_GT(r->readHeader(), 0);
    // Byte 2 holds the type, right after the two checksum bytes.
    EXPECT_EQ(r->currentType, c.block[2]);
    EXPECT_EQ(r->nextBlockPos, static_cast<int64_t>(20 + c.block.size()));
    r->seekToNext();
    ASSERT_GT(r->readHeader(), 0);
    // Reading a real header at the new position shows that the skip landed on a block boundary,
    // which the calculated number alone would not show.
    ASSERT_EQ(r->currentType, FileBlock);
    EXPECT_STREQ(r->fileHeader.name, "after.txt");
    r->seekToNext();
    EXPECT_EQ(walk(*r), std::vector<int>{EndBlock});
    EXPECT_TRUE(ui.errors().empty());
  }
}

TEST_F(BlockConformance, HeadSizeLimits) {
  {
    SCOPED_TRACE("headSize 7: a complete end block");
    auto r = openHand(hand::archive({hand::endBlock(0)}));
    ASSERT_TRUE(opened);
    ASSERT_EQ(r->readHeader(), 7);
    EXPECT_EQ(r->currentType, EndBlock);
    EXPECT_EQ(r->endHeader.headSize, 7);
    EXPECT_EQ(r->nextBlockPos, 27);
    EXPECT_TRUE(ui.errors().empty());
  }
  {
    SCOPED_TRACE("headSize 6 is invalid");
    hand::Bytes h = hand::common(0x7B, 0);
    // The size 6 is stored first and the checksum then taken over all 7 bytes, so the checksum
    // agrees with the bytes and the size is what is wrong. A header cannot be shorter than its 7
    // common bytes.
    hand::seal(h, 0, 6);
    auto r = openHand(hand::archive({h}));
    ASSERT_TRUE(opened);
    // Opening already looks at the first block for a comment. Clearing here leaves only what the
    // read below reports.
    ui.lines.clear();
    errorReporter().reset();
    EXPECT_EQ(r->readHeader(), 0);
    EXPECT_TRUE(r->brokenHeader);
    EXPECT_EQ(code(), DataDamaged);
    EXPECT_EQ(ui.errors(), std::vector<std::string>{message(kMsgHeaderDamaged, "???")});
  }
  {
    SCOPED_TRACE("a packed size that wraps onto the header itself");
    Entry e;
    e.flags = 0x8100;
    e.name = hand::textBytes("w");
    // The low part becomes 0xFFFFFFD7, and with the high part the packed size acts as -41 in
    // 64-bit arithmetic: 20 + 41 - 41 = 20. Accepting it would make a walk read this same header
    // for ever, so readHeader has to return 0.
    e.packSizeLow = static_cast<uint32_t>(0 - 41u);  // headSize 41: next block = this one
    e.packSizeHigh = 0xFFFFFFFF;
    auto r = openHand(hand::archive({e.bytes(), hand::endBlock(0)}));
    ASSERT_TRUE(opened);
    ui.lines.clear();
    errorReporter().reset();
    EXPECT_EQ(r->readHeader(), 0);
    EXPECT_TRUE(r->brokenHeader);
    EXPECT_EQ(code(), DataDamaged);
    EXPECT_EQ(ui.errors(), std::vector<std::string>{message(kMsgHeaderDamaged, "???")});
  }
}

// ---- optional fields after the name ------------------------------------------

TEST_F(BlockConformance, ServiceDataSaltAndTimeInTheirOrder) {
  const hand::Bytes salt = {1, 2, 3, 4, 5, 6, 7, 8};
  {
    SCOPED_TRACE("service data, then the salt");
    Entry stm = hand::storedFile("STM", "abc");
    stm.type = 0x7A;
    stm.flags = 0x8000 | 0x0400;
    // Service data has no length field; the reader takes what the name, the fixed part and the
    // salt leave of headSize. If the 8 salt bytes were not subtracted, the size would come out as
    // 14 and the salt would be taken for data.
    stm.serviceData = {':', 0, 's', 0, '1', 0};
    stm.salt = salt;
    auto r = openHand(hand::archive({stm.bytes(), hand::textBytes("abc"), hand::endBlock(0)}));
    ASSERT_TRUE(opened);
    ASSERT_GT(r->readHeader(), 0);
    const EntryHeader& s = r->serviceHeader;
    EXPECT_STREQ(s.name, "STM");
    ASSERT_EQ(s.serviceData.size, 6);  // 49 - 3 - 32 - 8
    // The data contains zero bytes, so it is compared by length; a string comparison would stop
    // after the first character.
    EXPECT_EQ(hand::Bytes(s.serviceData.items, s.serviceData.items + 6), stm.serviceData);
    EXPECT_EQ(hand::Bytes(s.salt, s.salt + 8), salt);
    EXPECT_EQ(r->computedCrc, s.headCrc);
    EXPECT_TRUE(ui.errors().empty());
  }
  {
    SCOPED_TRACE("file header: name, salt, then the time record");
    Entry f = hand::storedFile("f", "abc");
    f.flags = 0x8000 | 0x0400 | 0x1000;
    f.dosTime = hand::dos(2010, 1, 2, 3, 4, 6);
    f.salt = salt;
    // The record is stored low byte first, so the word is 0xC000. Its second is added to the 6
    // from the DOS field, giving 7, an odd value that the DOS field cannot hold.
    f.extTime = {0x00, 0xC0};  // modification time present, plus one second
    auto r = openHand(hand::archive({f.bytes(), hand::textBytes("abc"), hand::endBlock(0)}));
    ASSERT_TRUE(opened);
    ASSERT_GT(r->readHeader(), 0);
    EXPECT_EQ(hand::Bytes(r->fileHeader.salt, r->fileHeader.salt + 8), salt);
    EXPECT_EQ(r->fileHeader.mtime.second, 7);
    EXPECT_TRUE(ui.errors().empty());
  }
}

TEST_F(BlockConformance, ChecksumCoverage) {
  struct Case {
    const char* label;
    uint16_t extraFlags;
    bool damageTail;
    bool reported;
  };
  // The header has 47 bytes: 32 fixed, 10 of name, 2 of time record and 3 of tail. Normally the
  // checksum runs over bytes 2 to 46; with flag 0x0008 it stops at byte 43, where the parsed
  // fields end. A changed tail byte therefore matters only without the flag.
  const Case cases[] = {
      {"whole header covered", 0, false, false},
      {"whole header: a changed tail byte is damage", 0, true, true},
      {"ShortCrc: the tail is skipped and not covered", 0x0008, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    errorReporter().reset();
    ui.lines.clear();
    Entry f = hand::storedFile("tailed.txt", "abc");
    f.flags = static_cast<uint16_t>(0x8000 | 0x1000 | c.extraFlags);
    f.dosTime = hand::dos(2001, 2, 3, 4, 5, 6);
    f.extTime = {0x00, 0x80};
    f.tail = {0xAA, 0xBB, 0xCC};
    hand::Bytes header = f.bytes();
    // The header is already sealed, so the stored checksum stays behind. The change also lies
    // outside the parsed fields, so name and sizes remain readable.
    if (c.damageTail) header.back() ^= 0xFF;
    auto r = openHand(hand::archive({header, hand::textBytes("abc"), hand::endBlock(0)}));
    ASSERT_TRUE(opened);
    ui.lines.clear();
    errorReporter().reset();
    // A checksum mismatch does not stop the reader: it returns the full size and a usable next
    // position, sets brokenHeader and raises only a warning. An impossible header size, by
    // contrast, returns 0 with DataDamaged.
    ASSERT_EQ(r->readHeader(), static_cast<int32_t>(header.size()));
    EXPECT_STREQ(r->fileHeader.name, "tailed.txt");
    EXPECT_EQ(r->nextBlockPos, static_cast<int64_t>(20 + header.size() + 3));
    EXPECT_EQ(r->brokenHeader, c.reported);
    if (c.reported) {
      EXPECT_EQ(code(), Warned);
      EXPECT_EQ(ui.errors(), std::vector<std::string>{message(kMsgHeaderDamaged, "tailed.txt")});
    } else {
      EXPECT_TRUE(ui.errors().empty());
    }
  }
}

TEST_F(BlockConformance, WrongChecksumsOfEntryHeaders) {
  Entry f = hand::storedFile("bad.txt", "x");
  // badCrc stores the complement of the right checksum, which can never equal it.
  f.badCrc = true;
  Entry stm = hand::storedFile("STM", "y");
  stm.type = 0x7A;
  stm.badCrc = true;
  // A file header first, so that the comment scan at open reads nothing.
  auto r = openHand(hand::archive(
      {f.bytes(), hand::textBytes("x"), stm.bytes(), hand::textBytes("y"), hand::endBlock(0)}));
  ASSERT_TRUE(opened);
  ui.lines.clear();
  errorReporter().reset();
  ASSERT_GT(r->readHeader(), 0);
  EXPECT_STREQ(r->fileHeader.name, "bad.txt");
  EXPECT_EQ(code(), Warned);
  r->seekToNext();
  ASSERT_GT(r->readHeader(), 0);
  // A damaged service header gets a changed name, so a comparison with "STM" no longer matches it,
  // while a damaged file header keeps its own. The packed size is kept in both, which lets the
  // walk go on.
  EXPECT_STREQ(r->serviceHeader.name, "STM- ???");
  EXPECT_EQ(r->serviceHeader.packSize, 1u);
  EXPECT_EQ(ui.errors(),
            (std::vector<std::string>{message(kMsgHeaderDamaged, "bad.txt"), message(kMsgHeaderDamaged, "STM- ???")}));
  EXPECT_TRUE(r->brokenHeader);
}

// ---- main header --------------------------------------------------------------

TEST_F(BlockConformance, MainHeaderForms) {
  {
    SCOPED_TRACE("14 bytes with the encryption version");
    hand::Bytes bytes = hand::marker();
    // Flag 0x0002, which announces an embedded comment further below, is left out, and the first
    // block is a file. That is why hasComment must be false.
    hand::Bytes main = hand::common(0x73, 0x0200 | 0x0008 | 0x0010 | 0x0001 | 0x0100 | 0x0004 | 0x0040);
    hand::put16(main, 0xBEEF);
    hand::put32(main, 0x01234567);
    hand::put8(main, 36);
    hand::append(bytes, hand::seal(main));
    Entry f = hand::storedFile("a", "1");
    hand::append(bytes, f.bytes());
    hand::append(bytes, hand::textBytes("1"));
    auto r = openHand(bytes);
    ASSERT_TRUE(opened);
    EXPECT_EQ(r->mainHeader.headSize, 14);
    EXPECT_EQ(r->mainHeader.reserved1, 0xBEEF);
    EXPECT_EQ(r->mainHeader.reserved2, 0x01234567u);
    EXPECT_EQ(r->mainHeader.encryptVersion, 36);
    EXPECT_TRUE(r->isSolid);
    EXPECT_FALSE(r->hasComment);
    EXPECT_FALSE(r->headersEncrypted);
    ASSERT_GT(r->readHeader(), 0);
    // The version byte makes the main header 14 bytes long, so the first block starts at 7 + 14 =
    // 21 instead of 20.
    EXPECT_EQ(r->curBlockPos, 21);
    EXPECT_STREQ(r->fileHeader.name, "a");
  }
  {
    SCOPED_TRACE("an encryption version above 36 is refused without a message");
    errorReporter().reset();
    ui.lines.clear();
    hand::Bytes bytes = hand::marker();
    hand::append(bytes, hand::mainHeader(0x0200, {37}));
    // The reader is used directly to tell two results apart: the file itself opens, and only
    // checkArchive refuses it. Passing true, which lets a wrong main checksum through below, does
    // not admit a newer encryption version.
    ArchiveReader r;
    ASSERT_TRUE(r.open(put("v37.jox", bytes).c_str()));
    EXPECT_FALSE(r.checkArchive(true));
    EXPECT_EQ(code(), Warned);
    EXPECT_TRUE(ui.errors().empty());
  }
  {
    SCOPED_TRACE("embedded comment: 13 bytes read and 11 checksummed, next block at headSize");
    errorReporter().reset();
    ui.lines.clear();
    hand::Bytes embedded = hand::common(0x75, 0);
    hand::append(embedded, hand::textBytes("old comment text"));
    hand::seal(embedded);
    hand::Bytes bytes = hand::marker();
    // The embedded block has 7 + 16 = 23 bytes, so headSize is 36 and the next block starts at 43.
    // The checksum ends at byte 13, before the comment; a reader that covered the whole headSize
    // would report damage.
    hand::append(bytes, hand::mainHeader(0x0002, embedded, 13));
    Entry f = hand::storedFile("after.txt", "");
    hand::append(bytes, f.bytes());
    hand::append(bytes, hand::endBlock(0));
    auto r = openHand(bytes);
    ASSERT_TRUE(opened);
    EXPECT_EQ(r->mainHeader.headSize, 13 + embedded.size());
    EXPECT_TRUE(r->hasComment);
    EXPECT_TRUE(ui.errors().empty());
    ASSERT_GT(r->readHeader(), 0);
    EXPECT_EQ(r->curBlockPos, static_cast<int64_t>(7 + 13 + embedded.size()));
    EXPECT_STREQ(r->fileHeader.name, "after.txt");
  }
  {
    SCOPED_TRACE("a wrong main checksum is refused unless allowed");
    errorReporter().reset();
    ui.lines.clear();
    hand::Bytes bytes = hand::archive({hand::storedFile("a", "").bytes(), hand::endBlock(0)});
    // Byte 7 is the first one after the marker, the low byte of the stored checksum. The fields
    // stay intact, so a reader that tolerates the mismatch can go on to the entries.
    bytes[7] ^= 1;
    auto r = openHand(bytes, "bad.jox");
    EXPECT_FALSE(opened);
    EXPECT_EQ(ui.errors(), (std::vector<std::string>{message(kMsgMainHeaderDamaged), message(kMsgBadArchive)}));
    ArchiveReader allowed;
    ASSERT_TRUE(allowed.open(dir.path("bad.jox").c_str()));
    EXPECT_TRUE(allowed.checkArchive(true));
    ASSERT_GT(allowed.readHeader(), 0);
    EXPECT_STREQ(allowed.fileHeader.name, "a");
  }
}

// ---- end block -------------------------------------------------------------------

TEST_F(BlockConformance, EndBlockFields) {
  struct Case {
    uint16_t flags;
    hand::Bytes body;
    uint32_t dataCrc;
    uint16_t volume;
  };
  // Flag 0x0002 brings a 4-byte data checksum and 0x0008 a 2-byte volume number, in that order and
  // low byte first. Flags 0x0001 and 0x0004 bring no bytes, so 0x000F needs only six. A field
  // whose flag is missing reads as 0.
  const Case cases[] = {
      {0x0001, {}, 0, 0},
      {0x0002, {0x78, 0x56, 0x34, 0x12}, 0x12345678, 0},
      {0x0008, {0x05, 0x00}, 0, 5},
      {0x000F, {0x78, 0x56, 0x34, 0x12, 0x07, 0x01}, 0x12345678, 0x0107},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    auto r = openHand(hand::archive({hand::endBlock(c.flags, c.body)}), "e" + std::to_string(c.flags) + ".jox");
    ASSERT_TRUE(opened);
    ASSERT_EQ(r->readHeader(), static_cast<int32_t>(7 + c.body.size()));
    EXPECT_EQ(r->currentType, EndBlock);
    EXPECT_EQ(r->endHeader.flags, c.flags);
    EXPECT_EQ(r->endHeader.archiveDataCrc, c.dataCrc);
    EXPECT_EQ(r->endHeader.volumeNumber, c.volume);
    EXPECT_TRUE(ui.errors().empty());
  }
}

// ---- directories and attributes ------------------------------------------------

TEST_F(BlockConformance, AttributesByHostSystem) {
  struct Case {
    uint8_t hostOs;
    uint8_t unpVersion;
    uint16_t flags;
    uint32_t attributes;
    bool directory;
    uint32_t afterRead;       // attributes in the record after readHeader
    uint32_t afterNormalise;  // after normaliseAttributes
    bool label;
  };
  // Hosts above 5 have their attributes replaced while reading: 0x10 for a folder, 0x20 for a
  // file. Hosts 3 and 5 keep the stored value until normaliseAttributes maps it the same way, and
  // hosts 0 to 2 keep theirs throughout. A folder needs all three bits of 0x00E0, except that a
  // version as old as 15 also accepts attribute 0x10; version 20 does not.
  const Case cases[] = {
      {0, 29, 0x8000, 0x27, false, 0x27, 0x27, false},
      {1, 29, 0x8000, 0x01, false, 0x01, 0x01, false},
      {2, 29, 0x80E0, 0x10, true, 0x10, 0x10, false},
      {2, 29, 0x8000, 0x08, false, 0x08, 0x08, true},
      {3, 29, 0x8000, 0x81A4, false, 0x81A4, 0x20, false},
      {3, 29, 0x80E0, 0x41ED, true, 0x41ED, 0x10, false},
      {3, 29, 0x8000, 0x08, false, 0x08, 0x20, false},  // not a label from other systems
      {5, 29, 0x8000, 0x1234, false, 0x1234, 0x20, false},
      {6, 29, 0x8000, 0x81A4, false, 0x20, 0x20, false},
      {7, 29, 0x80E0, 0x41ED, true, 0x10, 0x10, false},
      // Old writers mark folders by the attribute alone.
      {0, 15, 0x8000, 0x10, true, 0x10, 0x10, false},
      {0, 20, 0x8000, 0x10, false, 0x10, 0x10, false},
      {0, 19, 0x80A0, 0x00, false, 0x00, 0x00, false},  // two of the three bits: no folder
  };
  for (const Case& c : cases) {
    // The casts print numbers; a uint8_t would be written as a character.
    SCOPED_TRACE(testing::Message() << "host " << int(c.hostOs) << " version " << int(c.unpVersion) << " attr "
                                    << c.attributes);
    Entry f = hand::storedFile("x", "");
    f.hostOs = c.hostOs;
    f.unpVersion = c.unpVersion;
    f.flags = c.flags;
    f.attributes = c.attributes;
    auto r = openHand(hand::archive({f.bytes(), hand::endBlock(0)}));
    ASSERT_TRUE(opened);
    ASSERT_GT(r->readHeader(), 0);
    EXPECT_EQ(r->isDirectory(), c.directory);
    // This has to be compared before normaliseAttributes, which overwrites the same field.
    EXPECT_EQ(r->fileHeader.attributes, c.afterRead);
    EXPECT_EQ(r->isVolumeLabel(), c.label);
    r->normaliseAttributes();
    EXPECT_EQ(r->fileHeader.attributes, c.afterNormalise);
  }
}

TEST_F(BlockConformance, SlashesBecomeBackslashes) {
  Entry f = hand::storedFile("dir/sub/file", "");
  auto r = openHand(hand::archive({f.bytes(), hand::endBlock(0)}));
  ASSERT_TRUE(opened);
  ASSERT_GT(r->readHeader(), 0);
  EXPECT_STREQ(r->fileHeader.name, "dir\\sub\\file");
}

// ---- finding the archive -----------------------------------------------------

TEST_F(BlockConformance, MarkerSearchLimits) {
  const hand::Bytes archive = hand::archive({hand::storedFile("a.txt", "").bytes(), hand::endBlock(0)});
  struct Case {
    size_t prefix;
    bool found;
  };
  // 524272 is 16 bytes below 512 KiB and the last offset at which the marker is still found; one
  // byte further the file is no archive.
  for (const Case& c : {Case{0, true}, Case{7, true}, Case{100000, true}, Case{524272, true},
                        Case{524273, false}}) {
    SCOPED_TRACE(c.prefix);
    ui.lines.clear();
    // A module full of near misses: the first byte, and the first six bytes.
    hand::Bytes file;
    const hand::Bytes m = hand::marker();
    // Each group is a lone 'J' and six marker bytes whose seventh never follows. Prefixes 7 and
    // 524272 are multiples of 7 and get no padding, so the real marker begins exactly where the
    // last near miss breaks. A search that discarded the mismatching byte would overlook it.
    while (file.size() + 7 <= c.prefix) {
      file.push_back('J');
      file.insert(file.end(), m.begin(), m.begin() + 6);
    }
    file.resize(c.prefix, 'M');
    hand::append(file, archive);
    auto r = openHand(file, "m" + std::to_string(c.prefix) + ".exe");
    EXPECT_EQ(opened, c.found);
    if (!c.found) {
      EXPECT_EQ(ui.errors(), std::vector<std::string>{message(kMsgBadArchive)});
      continue;
    }
    EXPECT_EQ(r->sfxOffset, c.prefix);
    ASSERT_GT(r->readHeader(), 0);
    // Block positions count from the start of the file, not of the archive, so the prefix is part
    // of them.
    EXPECT_EQ(r->curBlockPos, static_cast<int64_t>(c.prefix + 20));
    EXPECT_STREQ(r->fileHeader.name, "a.txt");
  }
}

TEST_F(BlockConformance, FewerThanSevenBytesAreNoArchive) {
  const hand::Bytes m = hand::marker();
  ArchiveReader r;
  // The six bytes are a correct start of the marker, so only the length can rule them out. Opening
  // the file succeeds, and checkArchive refuses it without a message.
  ASSERT_TRUE(r.open(put("six.jox", hand::Bytes(m.begin(), m.begin() + 6)).c_str()));
  EXPECT_FALSE(r.checkArchive(true));
  EXPECT_TRUE(ui.errors().empty());
}

// ---- walking ----------------------------------------------------------------------

TEST_F(BlockConformance, FindBlockAndFindService) {
  Entry acl = hand::storedFile("ACL", "sd");
  acl.type = 0x7A;
  Entry av = hand::storedFile("AV", "");
  av.type = 0x7A;
  // The file behind the end block is there to be missed: a search that ran past the end would find
  // it.
  const hand::Bytes bytes = hand::archive({hand::storedFile("f", "").bytes(), acl.bytes(), hand::textBytes("sd"),
                                           av.bytes(), hand::endBlock(0), hand::storedFile("late", "").bytes()});
  auto r = openHand(bytes);
  ASSERT_TRUE(opened);
  const int64_t first = 20;
  EXPECT_GT(r->findService("AV"), 0);
  EXPECT_STREQ(r->serviceHeader.name, "AV");
  // A search starts at the current position and moves the reader forward, so each new one has to
  // go back to the first block.
  r->seek(first, SeekSet);
  EXPECT_EQ(r->findService("acl"), 0);  // names compare case-sensitively
  EXPECT_EQ(r->currentType, EndBlock);
  r->seek(first, SeekSet);
  EXPECT_GT(r->findBlock(EndBlock), 0);
  // Reading and skipping the first file leaves "late" as the only other file header, and it lies
  // behind the end block. The search must therefore return 0.
  r->seek(first, SeekSet);
  r->readHeader();
  r->seekToNext();
  EXPECT_EQ(r->findBlock(FileBlock), 0);  // the end block comes first
  EXPECT_TRUE(ui.errors().empty());
}

}  // namespace
