/*
 * Checks ArchiveReader against archives that a test writer builds in memory, both well formed and
 * deliberately damaged. A test describes entries or writer options, opens the resulting bytes
 * through the fixture, and then walks the blocks by alternating readHeader() and seekToNext().
 * Opening already scans ahead for a comment, so damage near the front can be reported before the
 * test reads its first header. Messages and the exit code collect in the shared ui and error
 * reporter, which is why loops over several cases clear them each time round.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "archive/reader.h"
#include "archive_test_util.h"
#include "crypto/crc32.h"
#include "platform/encoding.h"

namespace {

// DOS times count seconds in steps of two, so the 29 in the low bits stands for 58. An odd second
// needs the extended time fields.
constexpr uint32_t kNoon58 = 0x399F0000u | (12u << 11) | 29u;  // 2008-12-31 12:00:58

// The entry's own fields decide what the header claims, while the data gives the bytes really
// stored, so the two may disagree on purpose.
Bytes oneEntry(const TestEntry& entry, const std::string& data = "", const TestWriterOptions& options = {}) {
  return buildArchive(options, [&](TestWriter& w) { w.addEntry(entry, bytesOf(data), data.size()); });
}

std::u16string wideOf(const char16_t* text) { return std::u16string(text); }

// Expected narrow names go through the platform's own conversion, because the result for non-Latin
// text depends on the machine's code page.
std::string ansiOf(const std::u16string& wide) {
  char out[1024] = {};
  wideToAnsi(wide.c_str(), out, sizeof(out));
  return out;
}

// Adds nothing to the shared fixture; it only gives these tests a suite name of their own.
class ReaderTest : public ArchiveTest {};

// ---- file header round trips ----------------------------------------------

struct EntryCase {
  const char* label;
  // Receives a stored entry named "x" with the data "data" and changes only what the case is
  // about, or replaces the entry altogether.
  std::function<void(TestEntry&)> make;
  // Runs after the first header has been read. The reader is not const because a case may call
  // methods that change the header, such as normaliseAttributes().
  std::function<void(ArchiveReader&)> check;
};

TEST_F(ReaderTest, FileHeaderRoundTrips) {
  const std::vector<EntryCase> cases = {
      {"oem name with slashes",
       [](TestEntry& e) { e.name = "dir/sub/file.txt"; },
       [](ArchiveReader& r) {
         // Forward slashes in the stored name come back as backslashes.
         EXPECT_STREQ(r.fileHeader.name, "dir\\sub\\file.txt");
         EXPECT_EQ(r.fileHeader.wideName[0], 0);
         EXPECT_FALSE(r.fileHeader.flags & UnicodeName);
       }},
      {"utf-8 name",
       [](TestEntry& e) {
         e.nameForm = NameForm::Utf8;
         e.wideName = u"目录/文件.txt";
       },
       [](ArchiveReader& r) {
         EXPECT_EQ(std::u16string(r.fileHeader.wideName), wideOf(u"目录\\文件.txt"));
         // The archive holds only the UTF-8 form here, so the narrow name is derived from the wide
         // one after the separators were changed.
         EXPECT_EQ(std::string(r.fileHeader.name), ansiOf(u"目录\\文件.txt"));
         EXPECT_TRUE(r.fileHeader.flags & UnicodeName);
       }},
      {"compressed utf-16 name",
       [](TestEntry& e) {
         e.name = "dir/abc_x.txt";
         e.nameForm = NameForm::Compressed;
         e.wideName = u"dir/abc_Жизнь_ёж_日本.txt";
       },
       [](ArchiveReader& r) {
         // Unlike the UTF-8 form, this one stores a narrow name of its own, and it is kept as
         // written rather than derived from the wide name.
         EXPECT_STREQ(r.fileHeader.name, "dir\\abc_x.txt");
         EXPECT_EQ(std::u16string(r.fileHeader.wideName), wideOf(u"dir\\abc_Жизнь_ёж_日本.txt"));
         EXPECT_TRUE(r.fileHeader.flags & UnicodeName);
       }},
      {"compressed form decoding to nothing clears UnicodeName",
       [](TestEntry& e) {
         e.name = "plain";
         e.nameForm = NameForm::Compressed;
         e.wideName = u"";
       },
       [](ArchiveReader& r) {
         EXPECT_STREQ(r.fileHeader.name, "plain");
         EXPECT_FALSE(r.fileHeader.flags & UnicodeName);
       }},
      {"directory",
       [](TestEntry& e) { e = folderEntry("folder"); },
       [](ArchiveReader& r) {
         EXPECT_TRUE(r.isDirectory());
         EXPECT_EQ(r.fileHeader.attributes, 0x10u);
       }},
      {"old writer's folder by attribute",
       [](TestEntry& e) {
         // No directory marking is set apart from attribute 0x10, and for version 15 that alone
         // makes the entry a directory.
         e.unpVersion = 15;
         e.attributes = 0x10;
       },
       [](ArchiveReader& r) { EXPECT_TRUE(r.isDirectory()); }},
      {"host 3 keeps attributes until normalised",
       [](TestEntry& e) {
         e.hostOs = 3;
         // 0x81A4 is octal 100644, the Unix mode of a regular file. Normalising turns it into
         // 0x20, the DOS archive attribute.
         e.attributes = 0x81A4;
       },
       [](ArchiveReader& r) {
         EXPECT_EQ(r.fileHeader.attributes, 0x81A4u);
         r.normaliseAttributes();
         EXPECT_EQ(r.fileHeader.attributes, 0x20u);
       }},
      {"host 6 normalised at once",
       [](TestEntry& e) {
         e = folderEntry("d");
         e.hostOs = 6;
         // Octal 40755, a Unix directory mode. For this host the reader has already turned it into
         // 0x10 by the time the header is returned.
         e.attributes = 0x41ED;
       },
       [](ArchiveReader& r) { EXPECT_EQ(r.fileHeader.attributes, 0x10u); }},
      {"volume label",
       [](TestEntry& e) {
         e.hostOs = 2;
         // 0x08 is the DOS attribute for a volume label.
         e.attributes = 0x08;
       },
       [](ArchiveReader& r) { EXPECT_TRUE(r.isVolumeLabel()); }},
      {"large sizes",
       [](TestEntry& e) { e.unpSize = 0x123456789ull; },
       [](ArchiveReader& r) {
         EXPECT_TRUE(r.fileHeader.flags & LargeSizes);
         EXPECT_EQ(r.fileHeader.unpSize, 0x123456789ull);
         // 0x123456789 needs more than 32 bits: the upper half is 1 and the lower half 0x23456789.
         // The packed size stays at the four bytes really stored.
         EXPECT_EQ(r.fileHeader.unpSizeHigh, 1u);
         EXPECT_EQ(r.fileHeader.packSize, 4u);
       }},
      {"unrecorded size",
       [](TestEntry& e) { e.unpSizeUnknown = true; },
       [](ArchiveReader& r) {
         EXPECT_EQ(r.fileHeader.unpSizeLow, 0u);
         EXPECT_EQ(r.fileHeader.unpSizeHigh, 0x7FFFFFFFu);
         // An unknown size is marked by the upper half 0x7FFFFFFF over a lower half of 0, and the
         // two combine into this value.
         EXPECT_EQ(r.fileHeader.unpSize, 0x7FFFFFFF00000000ull);
       }},
      {"flags, host, method and crc as written",
       [](TestEntry& e) {
         e.solid = true;
         e.versioned = true;
         e.hostOs = 1;
         e.method = 0x33;
         e.unpVersion = 36;
         e.fileCrc = 0xDEADBEEF;
         e.attributes = 0x21;
       },
       [](ArchiveReader& r) {
         const EntryHeader& h = r.fileHeader;
         EXPECT_TRUE(h.flags & Solid);
         EXPECT_TRUE(h.flags & Versioned);
         // The case never asks for this flag; the writer sets it on a file entry by itself.
         EXPECT_TRUE(h.flags & LongBlock);
         EXPECT_EQ(h.hostOs, 1);
         EXPECT_EQ(h.method, 0x33);
         EXPECT_EQ(h.unpVersion, 36);
         EXPECT_EQ(h.fileCrc, 0xDEADBEEFu);
         EXPECT_EQ(h.attributes, 0x21u);
         EXPECT_EQ(h.mtime.year, 2008);
         EXPECT_FALSE(h.ctime.isSet());
       }},
      {"extended times at every precision",
       [](TestEntry& e) {
         e.dosTime = kNoon58;
         e.extTime = true;
         // The base time ends in 58 seconds and the extra second makes 59, with no remainder bytes
         // stored.
         e.times[0] = {true, 0, true, 0, 0};              // field 0xC: one second more
         e.times[1] = {true, 0x399F0000u, false, 0x100000, 1};  // field 0x9, byte 0x10
         // The low bits 0x21 mean one minute and one step of two seconds, hence second 2. Two
         // remainder bytes suffice because the lowest byte of 0x123400 is zero.
         e.times[2] = {true, 0x399F0021u, false, 0x123400, 2};
         // 9999999 is the largest remainder below a full second when counted in 100 ns units, and
         // it needs all three bytes.
         e.times[3] = {true, 0x399F0000u | (1u << 11), true, 9999999, 3};
       },
       [](ArchiveReader& r) {
         const EntryHeader& h = r.fileHeader;
         EXPECT_EQ(h.mtime.hour, 12);
         EXPECT_EQ(h.mtime.second, 59);
         EXPECT_EQ(h.mtime.remainder, 0);
         EXPECT_EQ(h.ctime.remainder, 1048576);
         EXPECT_EQ(h.ctime.second, 0);
         EXPECT_EQ(h.atime.second, 2);
         EXPECT_EQ(h.atime.remainder, 0x123400);
         EXPECT_EQ(h.arctime.hour, 1);
         EXPECT_EQ(h.arctime.second, 1);
         EXPECT_EQ(h.arctime.remainder, 9999999);
       }},
      {"short checksum skips the tail",
       [](TestEntry& e) {
         e.extraFlags = ShortCrc;
         e.tail = {1, 2, 3, 4, 5};
       },
       [](ArchiveReader& r) { EXPECT_EQ(r.fileHeader.headSize, kEntryFixedSize + 1 + 5); }},
  };
  for (const EntryCase& c : cases) {
    SCOPED_TRACE(c.label);
    // The reporter and the ui live across the loop, so a message from one case would otherwise
    // fail the next.
    errorReporter().reset();
    ui.lines.clear();
    TestEntry e = storedEntry("x", "data");
    c.make(e);
    auto r = open(oneEntry(e, "data"));
    ASSERT_TRUE(opened);
    ASSERT_GT(r->readHeader(), 0);
    ASSERT_EQ(r->currentType, FileBlock);
    c.check(*r);
    EXPECT_FALSE(r->brokenHeader);
    EXPECT_TRUE(ui.errors().empty());
    // The data follows the header and the end block follows the data.
    r->seekToNext();
    ASSERT_GT(r->readHeader(), 0);
    EXPECT_EQ(r->currentType, EndBlock);
  }
}

TEST_F(ReaderTest, EntryDataFollowsItsHeader) {
  auto r = open(buildStoredArchive({{"a.txt", "first"}, {"b.txt", "second entry"}}));
  ASSERT_TRUE(opened);
  std::vector<std::string> seen;
  while (r->readHeader() > 0 && r->currentType == FileBlock) {
    // The entries are stored, so the packed size is also the length of the content.
    std::string data(r->fileHeader.packSize, '\0');
    // Reading the header does not have to leave the reader at the data, so its start is worked out
    // back from the next block.
    r->seek(r->nextBlockPos - static_cast<int64_t>(r->fileHeader.packSize), SeekSet);
    ASSERT_EQ(r->read(data.data(), static_cast<int32_t>(data.size())), static_cast<int32_t>(data.size()));
    seen.push_back(std::string(r->fileHeader.name) + "=" + data);
    EXPECT_EQ(crc32Of(data.data(), data.size()), r->fileHeader.fileCrc);
    r->seekToNext();
  }
  EXPECT_EQ(r->currentType, EndBlock);
  EXPECT_EQ(seen, (std::vector<std::string>{"a.txt=first", "b.txt=second entry"}));
}

// ---- locating the archive ---------------------------------------------------

TEST_F(ReaderTest, MarkerSearchLimits) {
  const Bytes archive = buildStoredArchive({{"a.txt", "hello"}});
  struct Case {
    size_t prefix;
    bool found;
  };
  // 524272 is 512 KiB less 16 bytes. A prefix of that length is still searched through, and one
  // byte more puts the archive out of reach.
  for (const Case& c : {Case{0, true}, Case{100000, true}, Case{524272, true}, Case{524273, false}}) {
    SCOPED_TRACE(c.prefix);
    ui.lines.clear();
    Bytes file(c.prefix, 'M');
    file.insert(file.end(), archive.begin(), archive.end());
    auto r = open(file);
    EXPECT_EQ(opened, c.found);
    if (!c.found) {
      EXPECT_EQ(ui.errors(), std::vector<std::string>{message(kMsgBadArchive)});
      EXPECT_FALSE(r->isOpen());
      continue;
    }
    // The offset records how many foreign bytes come before the archive.
    EXPECT_EQ(r->sfxOffset, c.prefix);
    ASSERT_GT(r->readHeader(), 0);
    EXPECT_STREQ(r->fileHeader.name, "a.txt");
  }
}

TEST_F(ReaderTest, ModulePrefixWrittenByTheWriter) {
  TestWriterOptions options;
  options.prefix.assign(100000, 0x90);
  auto r = open(buildArchive(options, [](TestWriter& w) {
    w.addEntry(storedEntry("setup.txt", "x"), bytesOf("x"), 1);
  }));
  ASSERT_TRUE(opened);
  EXPECT_EQ(r->sfxOffset, 100000u);
  ASSERT_GT(r->readHeader(), 0);
  EXPECT_STREQ(r->fileHeader.name, "setup.txt");
}

TEST_F(ReaderTest, TooShortFileIsNoArchive) {
  ArchiveReader r;
  // Opening succeeds because the file exists; only the check turns it down, and without a message.
  // The argument true tolerates a damaged main header but does not help here.
  ASSERT_TRUE(r.open(put("short.jox", toBytes("Jox!")).c_str()));
  EXPECT_FALSE(r.checkArchive(true));
  EXPECT_TRUE(ui.errors().empty());
}

// ---- main header ------------------------------------------------------------

TEST_F(ReaderTest, BadMainChecksumRefusedUnlessAllowed) {
  TestWriterOptions options;
  options.badMainCrc = true;
  const Bytes bytes = buildStoredArchive({{"a.txt", "x"}}, options);
  auto r = open(bytes);
  EXPECT_FALSE(opened);
  // Damage to the main header is reported first and the refusal second.
  EXPECT_EQ(ui.errors(), (std::vector<std::string>{message(kMsgMainHeaderDamaged), message(kMsgBadArchive)}));
  EXPECT_EQ(ui.afterErrorCalls, 1);

  ui.lines.clear();
  ArchiveReader allowed;
  // This is the same file that open() wrote above under its default name.
  ASSERT_TRUE(allowed.open(dir.path("a.jox").c_str()));
  // With true the damage is still reported, but the archive is accepted and its entries can be
  // read.
  EXPECT_TRUE(allowed.checkArchive(true));
  EXPECT_EQ(ui.errors(), std::vector<std::string>{message(kMsgMainHeaderDamaged)});
  ASSERT_GT(allowed.readHeader(), 0);
  EXPECT_STREQ(allowed.fileHeader.name, "a.txt");
}

TEST_F(ReaderTest, MainFlagsAndEncryptVersion) {
  TestWriterOptions options;
  options.solid = true;
  options.writeEncryptVersion = true;
  options.encryptVersion = 36;
  options.reserved1 = 0x1234;
  options.reserved2 = 0x89ABCDEF;
  auto r = open(buildStoredArchive({{"a", "x"}}, options));
  ASSERT_TRUE(opened);
  EXPECT_TRUE(r->isSolid);
  EXPECT_FALSE(r->hasComment);
  // The plain main header takes 13 bytes, and the version adds one.
  EXPECT_EQ(r->mainHeader.headSize, 14);
  EXPECT_EQ(r->mainHeader.encryptVersion, 36);
  EXPECT_EQ(r->mainHeader.reserved1, 0x1234);
  EXPECT_EQ(r->mainHeader.reserved2, 0x89ABCDEFu);

  // Version 36 was accepted above. 37 is refused with a warning code and no error line.
  options.encryptVersion = 37;
  ArchiveReader refused;
  ASSERT_TRUE(refused.open(put("v37.jox", buildStoredArchive({{"a", "x"}}, options)).c_str()));
  EXPECT_FALSE(refused.checkArchive(true));
  EXPECT_EQ(code(), Warned);
  EXPECT_TRUE(ui.errors().empty());
}

TEST_F(ReaderTest, EmbeddedCommentReadsOnlyThirteenBytes) {
  TestWriterOptions options;
  options.embeddedComment = toBytes("old comment bytes");
  auto r = open(buildStoredArchive({{"a.txt", "x"}}, options));
  ASSERT_TRUE(opened);
  EXPECT_TRUE(r->hasComment);
  // The 17 comment bytes count in the header's size, so the walk must use headSize to find the
  // first entry, not the 13 bytes it parsed.
  EXPECT_EQ(r->mainHeader.headSize, 13 + 17);
  ASSERT_GT(r->readHeader(), 0);
  EXPECT_STREQ(r->fileHeader.name, "a.txt");
  EXPECT_TRUE(ui.errors().empty());
}

// ---- block kinds and walking ------------------------------------------------

TEST_F(ReaderTest, OtherBlocksAreSkipped) {
  auto r = open(buildArchive({}, [](TestWriter& w) {
    w.addRawBlock(OldCommentBlock, 0, Bytes(20, 'c'));
    // An unknown type whose 100 data bytes are declared through LongBlock. Leaving them out of the
    // step would land the walk inside the data.
    w.addRawBlock(0x77, LongBlock, Bytes{1, 2, 3}, Bytes(100, 'd'));
    w.addRawBlock(StopBlockA, 0, {});
    w.addEntry(storedEntry("f", "data"), bytesOf("data"), 4);
  }));
  ASSERT_TRUE(opened);
  std::vector<int> types;
  while (r->readHeader() > 0) {
    types.push_back(r->currentType);
    if (r->currentType == EndBlock) break;
    r->seekToNext();
  }
  EXPECT_EQ(types, (std::vector<int>{OldCommentBlock, 0x77, StopBlockA, FileBlock, EndBlock}));
  EXPECT_EQ(r->endHeader.headSize, 7);  // a complete end block of 7 bytes
  EXPECT_TRUE(ui.errors().empty());
}

TEST_F(ReaderTest, FindBlockAndFindService) {
  const Bytes bytes = buildArchive({}, [](TestWriter& w) {
    TestEntry acl = storedEntry("ACL", "sd");
    w.addService(acl, bytesOf("sd"), 2);
  });
  auto r = open(bytes);
  ASSERT_TRUE(opened);
  // A search moves the reader, so the start of the first block is remembered and restored before
  // each new search.
  const int64_t first = r->tell();
  // The archive has a service block but no file, and the search gives up at the end block instead
  // of running on.
  EXPECT_EQ(r->findBlock(FileBlock), 0);  // the end block comes first
  r->seek(first, SeekSet);
  EXPECT_GT(r->findBlock(EndBlock), 0);
  EXPECT_EQ(r->currentType, EndBlock);
  r->seek(first, SeekSet);
  EXPECT_GT(r->findService("ACL"), 0);
  r->seek(first, SeekSet);
  // Service names are matched with regard to case.
  EXPECT_EQ(r->findService("acl"), 0);
}

TEST_F(ReaderTest, CommentScanStopsAtTheFirstFile) {
  const Bytes before = buildArchive({}, [](TestWriter& w) {
    w.addComment(bytesOf("hi"), 2, false);
    w.addEntry(storedEntry("f", "x"), bytesOf("x"), 1);
  });
  const Bytes after = buildArchive({}, [](TestWriter& w) {
    w.addEntry(storedEntry("f", "x"), bytesOf("x"), 1);
    w.addComment(bytesOf("hi"), 2, false);
  });
  auto r1 = open(before, "before.jox");
  EXPECT_TRUE(r1->hasComment);
  // Both readers are open at once, so they need separate files. The comment in this archive lies
  // behind a file and is therefore not noticed.
  auto r2 = open(after, "after.jox");
  EXPECT_FALSE(r2->hasComment);
  // The scan leaves the reader on the first block after the main header.
  ASSERT_GT(r2->readHeader(), 0);
  EXPECT_EQ(r2->currentType, FileBlock);
}

TEST_F(ReaderTest, ServiceDataAndTheSampleLayout) {
  auto r = open(buildArchive({}, [](TestWriter& w) {
    TestEntry cmt = storedEntry("CMT", "");
    cmt.attributes = 1;
    w.addService(cmt, nullptr, 0);
    TestEntry stm = storedEntry("STM", "stream");
    const char16_t streamName[] = u":s1";
    // Three UTF-16 units make six bytes. They are compared as raw bytes below, where the first is
    // ':' because the low byte comes first.
    stm.serviceData.assign(reinterpret_cast<const uint8_t*>(streamName),
                           reinterpret_cast<const uint8_t*>(streamName) + 6);
    w.addService(stm, bytesOf("stream"), 6);
  }));
  ASSERT_TRUE(opened);
  ASSERT_GT(r->readHeader(), 0);
  EXPECT_EQ(r->serviceHeader.headSize, 35);  // 35 - 3 - 32: no service data
  // A header without service data keeps the array of the last one that had
  // some (here the "STM" header the comment scan read at open).
  EXPECT_EQ(r->serviceHeader.serviceData.size, 6);
  r->seekToNext();
  ASSERT_GT(r->readHeader(), 0);
  EXPECT_STREQ(r->serviceHeader.name, "STM");
  ASSERT_EQ(r->serviceHeader.serviceData.size, 6);
  EXPECT_EQ(r->serviceHeader.serviceData.items[0], ':');
  EXPECT_EQ(r->serviceHeader.packSize, 6u);
}

// ---- damage ----------------------------------------------------------------

TEST_F(ReaderTest, WrongEntryChecksumIsReportedAndUsed) {
  TestEntry e = storedEntry("bad.txt", "x");
  e.badHeadCrc = true;
  auto r = open(buildArchive({}, [&](TestWriter& w) {
    w.addEntry(e, bytesOf("x"), 1);
    TestEntry stm = storedEntry("STM", "y");
    stm.badHeadCrc = true;
    w.addService(stm, bytesOf("y"), 1);
  }));
  ASSERT_TRUE(opened);
  ui.lines.clear();  // the comment scan at open reported the first header already
  ASSERT_GT(r->readHeader(), 0);
  EXPECT_STREQ(r->fileHeader.name, "bad.txt");
  // The fields are filled in despite the wrong checksum, so the walk can still step over the data.
  EXPECT_EQ(r->fileHeader.packSize, 1u);
  EXPECT_TRUE(r->brokenHeader);
  EXPECT_EQ(code(), Warned);
  r->seekToNext();
  ASSERT_GT(r->readHeader(), 0);
  // A damaged service header gets a marked name, and the message shows that name too.
  EXPECT_STREQ(r->serviceHeader.name, "STM- ???");
  EXPECT_EQ(ui.errors(),
            (std::vector<std::string>{message(kMsgHeaderDamaged, "bad.txt"), message(kMsgHeaderDamaged, "STM- ???")}));
}

TEST_F(ReaderTest, ChangedBlockTypeIsReportedNotSkipped) {
  // One byte of the middle entry's header changed to a type that is skipped,
  // ends the archive, or is read as something else: its checksum no longer
  // fits, and that is damage however the block would have been taken.
  const Bytes good = buildStoredArchive({{"a.txt", "first"}, {"b.txt", "0123456789abcdef"}, {"c.txt", "last"}});
  // Found by walking the undamaged archive, so the test does not depend on the lengths of the
  // headers before it.
  int64_t middle = -1;
  {
    auto r = open(good, "good.jox");
    ASSERT_TRUE(opened);
    while (middle < 0 && r->readHeader() > 0) {
      if (r->currentType == FileBlock && std::strcmp(r->fileHeader.name, "b.txt") == 0) middle = r->curBlockPos;
      r->seekToNext();
    }
    ASSERT_GT(middle, 0);
    EXPECT_TRUE(ui.errors().empty());
  }
  for (const uint8_t type : {uint8_t(0x77), uint8_t(0x7C), uint8_t(0xFF), uint8_t(StopBlockA), uint8_t(EndBlock),
                             uint8_t(MainBlock), uint8_t(OldCommentBlock)}) {
    SCOPED_TRACE(int(type));
    errorReporter().reset();
    ui.lines.clear();
    Bytes bytes = good;
    // The type byte follows the two-byte checksum at the start of a block. The checksum stays as
    // it was and so no longer matches.
    bytes[static_cast<size_t>(middle) + 2] = type;
    auto r = open(bytes, "changed.jox");
    ASSERT_TRUE(opened);
    std::vector<std::string> names;
    // Bounded, because after the change the walk may go on from an unexpected place.
    for (int guard = 0; guard < 10 && r->readHeader() > 0; ++guard) {
      if (r->currentType == FileBlock) names.push_back(r->fileHeader.name);
      if (r->currentType == EndBlock) break;
      r->seekToNext();
    }
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.front(), "a.txt");
    EXPECT_TRUE(std::find(names.begin(), names.end(), "b.txt") == names.end());
    ASSERT_FALSE(ui.errors().empty());
    EXPECT_EQ(ui.errors().front(), message(kMsgHeaderDamaged, "???"));
    EXPECT_TRUE(r->brokenHeader);
    // This is graver than a wrong checksum in a block still taken as a file entry, which only
    // warns.
    EXPECT_EQ(code(), DataDamaged);
  }
}

TEST_F(ReaderTest, EveryBlockWithItsOwnChecksumPasses) {
  // What our writer and independent ones produce: end blocks with their
  // optional fields and extra bytes, skipped blocks with and without data.
  TestWriterOptions options;
  options.endDataCrc = true;
  options.endVolumeNumber = true;
  options.endExtraBytes = 5;
  auto r = open(buildArchive(options, [](TestWriter& w) {
    w.addRawBlock(0x77, LongBlock, Bytes{1, 2, 3}, Bytes(100, 'd'));
    w.addRawBlock(StopBlockB, 0, Bytes(9, 'b'));
    // An unknown type without any data, carrying a flag but no LongBlock.
    w.addRawBlock(0x7E, 0x4000, {});
    w.addEntry(storedEntry("f", "data"), bytesOf("data"), 4);
  }));
  ASSERT_TRUE(opened);
  int blocks = 0;
  while (r->readHeader() > 0) {
    ++blocks;
    if (r->currentType == EndBlock) break;
    r->seekToNext();
  }
  // Three raw blocks, the file entry and the end block.
  EXPECT_EQ(blocks, 5);
  EXPECT_EQ(r->currentType, EndBlock);
  EXPECT_TRUE(ui.errors().empty());
  EXPECT_FALSE(r->brokenHeader);
  EXPECT_EQ(code(), Clean);
}

TEST_F(ReaderTest, InvalidHeadersStopTheWalk) {
  struct Case {
    const char* label;
    std::function<void(TestEntry&)> damage;
  };
  const std::vector<Case> cases = {
      {"headSize below 7", [](TestEntry& e) { e.headSizeOverride = 6; }},
      {"next block not after this one",
       [](TestEntry& e) {
         e.largeSizes = true;
         // The header has the fixed part, 8 bytes for large sizes and a one-byte name. Adding this
         // packed size wraps to 0, so the next block would start where this one does and the walk
         // would never advance.
         e.packSizeOverride = 0 - uint64_t{kEntryFixedSize + 8 + 1};  // wraps onto the header itself
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    errorReporter().reset();
    ui.lines.clear();
    TestEntry e = storedEntry("x", "data");
    c.damage(e);
    auto r = open(oneEntry(e, "data"));
    ASSERT_TRUE(opened);
    // The comment scan at open met the header first and reported it too.
    EXPECT_EQ(ui.errors(), std::vector<std::string>{message(kMsgHeaderDamaged, "???")});
    ui.lines.clear();
    // The same header is refused again after the scan, with the message repeated and no step
    // onwards.
    EXPECT_EQ(r->readHeader(), 0);
    EXPECT_TRUE(r->brokenHeader);
    EXPECT_EQ(code(), DataDamaged);
    EXPECT_EQ(ui.errors(), std::vector<std::string>{message(kMsgHeaderDamaged, "???")});
  }
}

TEST_F(ReaderTest, TruncatedArchives) {
  TestWriterOptions noEnd;
  // Without an end block the file stops right after the entry's data, which makes the exact end
  // reachable.
  noEnd.writeEndBlock = false;
  const Bytes whole = buildStoredArchive({{"a.txt", "0123456789"}}, noEnd);
  {
    auto r = open(whole, "whole.jox");
    ASSERT_GT(r->readHeader(), 0);
    r->seekToNext();
    EXPECT_EQ(r->readHeader(), 0);  // exactly at the end: no message
    EXPECT_TRUE(ui.errors().empty());
    EXPECT_EQ(code(), Clean);
  }
  {
    // Four of the ten data bytes are missing, so the next block's position lies beyond the end of
    // the file.
    const Bytes cut(whole.begin(), whole.end() - 4);
    auto r = open(cut, "cut.jox");
    ASSERT_GT(r->readHeader(), 0);
    r->seekToNext();
    EXPECT_EQ(r->readHeader(), 0);
    EXPECT_EQ(ui.errors(), std::vector<std::string>{message(kMsgUnexpectedEnd)});
    EXPECT_EQ(code(), Warned);
  }
  {
    // An impossible packed size points far past the end of the file.
    errorReporter().reset();
    ui.lines.clear();
    TestEntry e = storedEntry("huge", "x");
    e.packSizeOverride = uint64_t{1} << 62;
    auto r = open(oneEntry(e, "x"), "huge.jox");
    ASSERT_GT(r->readHeader(), 0);
    // The impossible size is passed on as it stands; only the attempt to read the next block
    // reveals that the file is too short.
    EXPECT_EQ(r->fileHeader.packSize, uint64_t{1} << 62);
    r->seekToNext();
    EXPECT_EQ(r->readHeader(), 0);
    EXPECT_EQ(ui.errors(), std::vector<std::string>{message(kMsgUnexpectedEnd)});
    EXPECT_EQ(code(), Warned);
  }
  {
    // A header cut short parses as zeros: headSize below 7.
    const Bytes header(whole.begin(), whole.begin() + 7 + 13 + 5);
    errorReporter().reset();
    ui.lines.clear();
    auto r = open(header, "head.jox");
    ui.lines.clear();
    EXPECT_EQ(r->readHeader(), 0);
    EXPECT_EQ(ui.errors(), std::vector<std::string>{message(kMsgHeaderDamaged, "???")});
  }
}

// No result is asserted for the single lengths; the point is that opening and walking come to an
// end. A comment, a compressed name and extended times are included so that cuts fall inside
// variable-length fields as well.
TEST_F(ReaderTest, EveryTruncationIsHandled) {
  const Bytes whole = buildArchive({}, [](TestWriter& w) {
    w.addComment(bytesOf("comment"), 7, false);
    TestEntry e = storedEntry("dir/f.txt", "some data here");
    e.nameForm = NameForm::Compressed;
    e.wideName = u"dir/ф.txt";
    e.extTime = true;
    e.times[1] = {true, 0x399F0000u, false, 0x123456, 3};
    w.addEntry(e, bytesOf("some data here"), 14);
  });
  for (size_t size = 0; size < whole.size(); ++size) {
    SCOPED_TRACE(size);
    Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
    auto r = open(cut, "t.jox");
    // Short cuts do not pass as archives at all, and there is nothing to walk.
    if (!opened) continue;
    // The open check matters because a reader may close its archive along the way, and the limit
    // of 8 exceeds the number of blocks written.
    for (int i = 0; i < 8 && r->isOpen() && r->readHeader() > 0; ++i) r->seekToNext();
  }
}

// ---- encrypted headers ------------------------------------------------------

Bytes encryptedArchive(const std::string& password, uint8_t version, bool zeroTail = false) {
  TestWriterOptions options;
  options.password = password;
  options.encryptHeaders = true;
  options.saltSeed = 7;
  if (version) {
    options.writeEncryptVersion = true;
    options.encryptVersion = version;
  }
  options.endZeroTail = zeroTail;
  options.zeroEncryptedEndTail = zeroTail;
  // A second cipher block, so that the zeroed tail spoils only bytes after
  // the end block's type and flags.
  options.endExtraBytes = zeroTail ? 10 : 0;
  return buildArchive(options, [](TestWriter& w) {
    w.addComment(bytesOf("note"), 4, false);
    w.addEntry(storedEntry("twelve_bytes", "payload"), bytesOf("payload"), 7);
  });
}

TEST_F(ReaderTest, EncryptedHeadersWithTheRightPassword) {
  // Both derivations; the long password is where they give different keys.
  const char* kLong = "a password of thirty characters";
  // Version 0 and 29 stand on one side of the change in key derivation and 36 on the other.
  for (const auto& [version, secret] : {std::pair<uint8_t, const char*>{0, "secret"}, {36, "secret"}, {29, kLong},
                                        {36, kLong}}) {
    SCOPED_TRACE(version);
    // The buffer has full capacity rather than the password's length because the reader can also
    // write an entered password into it.
    char password[kPasswordCapacity] = {};
    std::strcpy(password, secret);
    auto r = open(encryptedArchive(secret, version), "enc.jox", password);
    ASSERT_TRUE(opened);
    EXPECT_TRUE(r->headersEncrypted);
    EXPECT_TRUE(r->hasComment);
    ASSERT_GT(r->readHeader(), 0);
    EXPECT_STREQ(r->serviceHeader.name, "CMT");
    r->seekToNext();
    ASSERT_GT(r->readHeader(), 0);
    ASSERT_EQ(r->currentType, FileBlock);
    EXPECT_STREQ(r->fileHeader.name, "twelve_bytes");
    // 32 fixed bytes and the 12 of the name. Encrypted in 16-byte blocks, the 44 bytes take up 48.
    EXPECT_EQ(r->fileHeader.headSize, 44);
    // 8 bytes of salt, 48 of encrypted header, then the data.
    EXPECT_EQ(r->nextBlockPos - r->curBlockPos, 8 + 48 + 7);
    // Only the header is encrypted here, so the seven data bytes can be read directly from the end
    // of the block.
    r->seek(r->nextBlockPos - 7, SeekSet);
    char data[8] = {};
    r->read(data, 7);
    EXPECT_STREQ(data, "payload");
    r->seekToNext();
    ASSERT_GT(r->readHeader(), 0);
    EXPECT_EQ(r->currentType, EndBlock);
    EXPECT_TRUE(ui.errors().empty());
    // A password handed in beforehand must not lead to a question.
    EXPECT_TRUE(ui.passwordQuestions.empty());
  }
}

TEST_F(ReaderTest, EncryptedHeadersAskForThePassword) {
  // The buffer passed to open() is empty, so the reader has to ask, and the ui answers with this.
  ui.passwords = {"secret"};
  char password[kPasswordCapacity] = {};
  auto r = open(encryptedArchive("secret", 0), "ask.jox", password);
  ASSERT_TRUE(opened);
  // One question serves the scan at open and the later reads alike.
  ASSERT_EQ(ui.passwordQuestions.size(), 1u);
  EXPECT_EQ(ui.passwordQuestions[0].first, 2);
  EXPECT_EQ(ui.passwordQuestions[0].second, dir.path("ask.jox"));
  // The answer ends up in the caller's buffer.
  EXPECT_STREQ(password, "secret");
  ASSERT_GT(r->readHeader(), 0);
  EXPECT_STREQ(r->serviceHeader.name, "CMT");
}

TEST_F(ReaderTest, EncryptedHeadersWithAWrongPasswordCloseTheArchive) {
  char password[kPasswordCapacity] = "wrong";
  auto r = open(encryptedArchive("secret", 0), "enc.jox", password);
  // The headers decrypt to nonsense, which shows as a checksum error during the scan at open. The
  // archive is then closed rather than walked.
  EXPECT_FALSE(r->isOpen());
  EXPECT_FALSE(r->hasComment);
  EXPECT_TRUE(r->brokenHeader);
  EXPECT_EQ(code(), DataDamaged);
  const std::string name = dir.path("enc.jox");
  EXPECT_EQ(ui.errors(), std::vector<std::string>{message(kMsgEncryptedCrc, name.c_str())});
}

TEST_F(ReaderTest, ZeroTailExcusesTheEndBlock) {
  char password[kPasswordCapacity] = "secret";
  auto r = open(encryptedArchive("secret", 0, true), "tail.jox", password);
  ASSERT_TRUE(opened);
  int blocks = 0;
  while (r->readHeader() > 0) {
    ++blocks;
    if (r->currentType == EndBlock) break;
    r->seekToNext();
  }
  EXPECT_EQ(r->currentType, EndBlock);
  // The end block's checksum does not fit its zeroed tail, but this flag lies before the tail, is
  // still readable and suppresses the error.
  EXPECT_TRUE(r->endHeader.flags & ZeroTail);
  EXPECT_EQ(blocks, 3);
  EXPECT_TRUE(ui.errors().empty());
}

}  // namespace

namespace {

TEST_F(ReaderTest, EndBlockFieldsAndVolumeFlags) {
  TestWriterOptions options;
  // The 120 content bytes alone exceed one volume, so the entry is split. At least three volumes
  // are wanted, so that one is neither first nor last.
  options.volumeSize = 90;
  options.endDataCrc = true;
  options.endVolumeNumber = true;
  const std::string content(120, 'v');
  const auto volumes = buildVolumes(options, [&](TestWriter& w) {
    w.addEntry(storedEntry("v.bin", content), bytesOf(content), content.size());
  });
  ASSERT_GE(volumes.size(), 3u);
  for (size_t i = 0; i < volumes.size(); ++i) {
    SCOPED_TRACE(i);
    errorReporter().reset();
    auto r = open(volumes[i], "v" + std::to_string(i) + ".jox");
    ASSERT_TRUE(opened);
    EXPECT_TRUE(r->mainHeader.flags & Volume);
    EXPECT_TRUE(r->mainHeader.flags & NewNumbering);
    // Only the first volume carries this flag, while the two above are expected in each.
    EXPECT_EQ((r->mainHeader.flags & FirstVolume) != 0, i == 0);
    // The search passes over the entry part in this volume. Reaching the end block is enough, as
    // its fields are what is compared.
    ASSERT_GT(r->findBlock(EndBlock), 0);
    EXPECT_EQ(r->endHeader.volumeNumber, i);
    EXPECT_EQ((r->endHeader.flags & NextVolume) != 0, i + 1 < volumes.size());
    // The data CRC covers the volume from the main header to the end block.
    const Bytes& v = volumes[i];
    // The end block has 13 bytes here: the plain 7 plus 6 for the data checksum and the volume
    // number. The first 7 bytes of the file are the marker, which the checksum leaves out.
    const size_t endStart = v.size() - 13;
    EXPECT_EQ(r->endHeader.archiveDataCrc, crc32Of(v.data() + 7, endStart - 7));
    EXPECT_TRUE(ui.errors().empty());
  }
}

}  // namespace
