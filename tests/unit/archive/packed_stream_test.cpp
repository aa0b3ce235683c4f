/*
 * Drives PackedStream through small archives built in memory, and a few times on its own. Most
 * tests call entry(), which opens an archive, reads its first header and leaves the reader at the
 * start of the packed data, and then choose an output before copying or reading. The checks follow
 * the stream's counters, its running checksum and the bytes it delivered. The last test covers
 * breakCheck(), whose timing state outlives a single call and so is reset at both ends.
 */
#include "archive/packed_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "archive/reader.h"
#include "archive_test_util.h"
#include "crypto/crc32.h"

namespace {

// The fixture owns the output buffer that toMemory() hands to a stream by address, so the buffer
// outlives the streams local to a test body.
class PackedStreamTest : public ArchiveTest {
 protected:
  // Opens the archive and prepares the stream for its first entry.
  std::unique_ptr<ArchiveReader> entry(const Bytes& archive, PackedStream& s) {
    // The stream receives a plain pointer to this reader, so the caller has to keep the returned
    // owner alive for as long as it reads.
    auto r = open(archive);
    EXPECT_TRUE(opened);
    EXPECT_GT(r->readHeader(), 0);
    s.reset();
    // The packed size bounds how much the stream may read; without it the stream could not tell
    // the entry's data from the block after it.
    s.packedLeft = static_cast<int64_t>(r->fileHeader.packSize);
    s.setSourceAndOutput(r.get(), nullptr);
    s.progressEnabled = false;
    // The data is the last part of the block, so its start is the next block's position less the
    // packed size, whatever the header's length.
    r->seek(r->nextBlockPos - static_cast<int64_t>(r->fileHeader.packSize), SeekSet);
    return r;
  }
  DynArray<uint8_t> out;
  void toMemory(PackedStream& s) {
    // Emptied first so that a second use within one test, as in the encryption loop, does not
    // append to earlier output. It is called after entry(), because entry() resets the stream.
    out.resize(0);
    s.setMemoryOutput(&out, 256);
  }
};

TEST_F(PackedStreamTest, StoredEntryIsCopiedWithItsCrc) {
  PackedStream s;
  auto r = entry(buildStoredArchive({{"a.txt", "stored bytes"}}), s);
  toMemory(s);
  s.copyStored(static_cast<int64_t>(r->fileHeader.unpSize));
  EXPECT_EQ(textOf(out), "stored bytes");
  EXPECT_EQ(s.unpackedWritten, 12);
  // The running checksum is kept without the final inversion, so it is inverted here before being
  // compared with the header's value.
  EXPECT_EQ(~s.dataCrc, r->fileHeader.fileCrc);
  EXPECT_EQ(s.packedLeft, 0);
}

TEST_F(PackedStreamTest, StoredPackedSizeBeyondUnpackedSize) {
  TestEntry e = storedEntry("a", "12345");
  // Twelve packed bytes are stored for an entry that declares five, so copying has to stop writing
  // at 5 yet still consume the other 7.
  const std::string packed = "12345EXTRA!!";
  PackedStream s;
  auto r = entry(buildArchive({}, [&](TestWriter& w) { w.addEntry(e, bytesOf(packed), packed.size()); }), s);
  toMemory(s);
  s.copyStored(static_cast<int64_t>(r->fileHeader.unpSize));
  EXPECT_EQ(s.unpackedWritten, 5);
  EXPECT_EQ(~s.dataCrc, crc32Of("12345", 5));
  EXPECT_EQ(s.packedLeft, 0);  // the extra bytes were read and dropped
}

TEST_F(PackedStreamTest, ReadAtPackedLeftZero) {
  PackedStream s;
  auto r = entry(buildStoredArchive({{"a", "xy"}}), s);
  uint8_t buffer[16];
  // A request for 16 bytes is cut to the 2 that remain. The next call gives 0 although the file
  // goes on with the end block.
  EXPECT_EQ(s.readPacked(buffer, 16), 2);
  EXPECT_EQ(s.readPacked(buffer, 16), 0);
  EXPECT_EQ(s.packedRead, 2);
}

TEST_F(PackedStreamTest, ClosedArchiveGivesMinusOne) {
  PackedStream s;
  auto r = entry(buildStoredArchive({{"a", "xy"}}), s);
  r->close();
  uint8_t buffer[16];
  // A read from a closed archive is told apart from the ordinary end of the data, which gives 0.
  EXPECT_EQ(s.readPacked(buffer, 16), -1);
}

TEST_F(PackedStreamTest, MemoryOutputKeepsExactlyWhatCameUpToItsLimit) {
  // Blocks that cross the limit keep their part below it and mark the
  // overflow; empty blocks and a limit of 0 copy nothing (not even through
  // a null block); the bytes are counted and checksummed in full.
  struct Case {
    const char* label;
    int32_t limit;
    std::vector<std::string> blocks;
    // What the target must hold at the end. In the "crossing" case the limit is 4: "abc" takes
    // three places, "defg" adds only its "d", and the count still reaches 7.
    std::string kept;
    bool overflow;
  };
  const std::vector<Case> cases = {
      {"within", 8, {"abc", "defg"}, "abcdefg", false},
      {"to the byte", 7, {"abc", "defg"}, "abcdefg", false},
      {"crossing", 4, {"abc", "defg"}, "abcd", true},
      {"after the limit", 3, {"abc", "d"}, "abc", true},
      {"empty blocks, no room", 0, {"", ""}, "", false},
      {"bytes, no room", 0, {"xy"}, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    PackedStream s;
    DynArray<uint8_t> target;
    s.setMemoryOutput(&target, c.limit);
    std::string all;
    for (const std::string& b : c.blocks) {
      s.writeUnpacked(bytesOf(b), static_cast<int>(b.size()));
      all += b;
    }
    EXPECT_EQ(textOf(target), c.kept);
    EXPECT_EQ(s.memoryOverflow, c.overflow);
    EXPECT_EQ(s.unpackedWritten, static_cast<int64_t>(all.size()));
    EXPECT_EQ(~s.dataCrc, crc32Of(all.data(), all.size()));
    if (c.kept.empty()) {
      // When nothing is kept the array must not even have been allocated.
      EXPECT_EQ(target.items, nullptr);
    }
  }
}

TEST_F(PackedStreamTest, MemoryOutputGrowsWithTheDataNotTheLimit) {
  PackedStream s;
  DynArray<uint8_t> target;
  // The limit is 1 GiB, so reserving it up front would show at once in the capacity.
  s.setMemoryOutput(&target, 1 << 30);
  s.writeUnpacked(bytesOf("twelve bytes"), 12);
  EXPECT_EQ(textOf(target), "twelve bytes");
  EXPECT_LT(target.capacity, 4096);
}

TEST_F(PackedStreamTest, OverflowedMemoryOutputReadsNoMore) {
  PackedStream s;
  auto r = entry(buildStoredArchive({{"a", "0123456789"}}), s);
  DynArray<uint8_t> target;
  s.setMemoryOutput(&target, 2);
  uint8_t buffer[16];
  ASSERT_EQ(s.readPacked(buffer, 4), 4);
  // Four bytes against a limit of 2 set the overflow mark. Six packed bytes are still unread, but
  // the next read gives 0 and leaves packedRead at 4.
  s.writeUnpacked(buffer, 4);
  ASSERT_TRUE(s.memoryOverflow);
  EXPECT_EQ(s.readPacked(buffer, 16), 0);
  EXPECT_EQ(s.packedRead, 4);
}

TEST_F(PackedStreamTest, DiscardAndSkipCrc) {
  PackedStream s;
  s.discardOutput = true;
  s.skipCrc = true;
  s.writeUnpacked(reinterpret_cast<const uint8_t*>("abc"), 3);
  // This is the checksum's starting value, so the three bytes never entered it, though they were
  // still counted. No source is needed to write.
  EXPECT_EQ(s.dataCrc, 0xFFFFFFFFu);
  EXPECT_EQ(s.unpackedWritten, 3);
}

TEST_F(PackedStreamTest, EncryptedStoredEntries) {
  const std::string content = "a secret text longer than one AES block";
  struct Case {
    uint8_t unpVersion;
    bool salt;
    bool good;
  };
  // With version 20 the same password must not reproduce the recorded checksum; the other three
  // cases must, including the one without salt.
  for (const Case& c : {Case{29, true, true}, Case{36, true, true}, Case{29, false, true}, Case{20, true, false}}) {
    SCOPED_TRACE(static_cast<int>(c.unpVersion));
    TestWriterOptions options;
    options.password = "pw";
    options.saltSeed = 11;
    TestEntry e = storedEntry("s.txt", content);
    e.encrypt = true;
    e.withSalt = c.salt;
    e.unpVersion = c.unpVersion;
    PackedStream s;
    auto r = entry(buildArchive(options, [&](TestWriter& w) { w.addEntry(e, bytesOf(content), content.size()); }),
                   s);
    EXPECT_EQ(r->fileHeader.packSize % 16, 0u);
    // The text has 39 bytes, which encryption pads to three 16-byte blocks.
    EXPECT_EQ(r->fileHeader.packSize, 48u);
    toMemory(s);
    const EntryHeader& h = r->fileHeader;
    // A missing salt is passed as null, and the last argument is true from version 36 on.
    s.setDecryption(h.unpVersion, "pw", (h.flags & HasSalt) ? h.salt : nullptr, h.unpVersion >= 36);
    s.copyStored(static_cast<int64_t>(h.unpSize));
    EXPECT_EQ(~s.dataCrc == h.fileCrc, c.good);
    if (c.good) {
      EXPECT_EQ(textOf(out), content);
    }
  }
}

TEST_F(PackedStreamTest, WriterRefusesToEncryptWithoutAPassword) {
  MemoryVolumeSink sink;
  TestWriter writer(sink, TestWriterOptions{});
  ASSERT_TRUE(writer.begin());
  TestEntry e = storedEntry("x", "data");
  e.encrypt = true;
  EXPECT_FALSE(writer.addEntry(e, bytesOf("data"), 4));
  TestWriterOptions headers;
  headers.encryptHeaders = true;
  MemoryVolumeSink sink2;
  TestWriter writer2(sink2, headers);
  ASSERT_TRUE(writer2.begin());
  // This entry does not ask for encryption itself; encrypted headers alone make the password
  // necessary.
  EXPECT_FALSE(writer2.addEntry(storedEntry("x", "data"), bytesOf("data"), 4));
}

TEST_F(PackedStreamTest, DecryptionContinuesAcrossReads) {
  const std::string content(100, 'z');
  TestWriterOptions options;
  options.password = "pw";
  TestEntry e = storedEntry("z", content);
  e.encrypt = true;
  PackedStream s;
  auto r = entry(buildArchive(options, [&](TestWriter& w) { w.addEntry(e, bytesOf(content), content.size()); }),
                 s);
  s.setDecryption(29, "pw", r->fileHeader.salt, false);
  std::string got;
  uint8_t buffer[32];
  // The 100 bytes are padded to 112, so the reads give 32, 32, 32 and 16. The cipher's state has
  // to carry over between them, and the 12 padding bytes are cut off below.
  for (int n; (n = s.readPacked(buffer, 32)) > 0;) got.append(reinterpret_cast<char*>(buffer), static_cast<size_t>(n));
  EXPECT_EQ(got.substr(0, 100), content);
}

TEST_F(PackedStreamTest, ProgressIsReported) {
  PackedStream s;
  auto r = entry(buildStoredArchive({{"a", "xyz"}}), s);
  s.progressEnabled = true;
  s.archiveSize = 1000;
  uint8_t buffer[16];
  s.readPacked(buffer, 16);
  EXPECT_EQ(ui.progressCalls, 1);
  EXPECT_EQ(ui.lastTotal, 1000);
  // Progress is a position in the archive: the block's start plus the three packed bytes read. The
  // total is the archiveSize set above, not the real file size.
  EXPECT_EQ(ui.lastCurrent, r->curBlockPos + 3);
}

}  // namespace

#include "platform/system.h"
#include "support/exit_trap.h"

namespace {

TEST_F(PackedStreamTest, BreakCheckWaitsOutItsGraceThenEndsOnCancel) {
  resetBreakCheckForTests();
  // A cancel is already pending, but it goes unnoticed during the grace because the interface is
  // not pumped.
  ui.cancel = 1;
  breakCheck();  // the first call starts the 100 ms grace
  EXPECT_EQ(ui.pumpCalls, 0);
  // Withdrawn so that the next call, which does pump, returns normally and can be counted.
  ui.cancel = 0;
  sleepMilliseconds(250);  // well past 100 ms, whatever the tick's steps and lag
  breakCheck();
  EXPECT_EQ(ui.pumpCalls, 1);  // after the grace every call pumps
  ui.cancel = 1;
  EXPECT_EQ(QUILLO_EXIT_CODE_OF(breakCheck()), Cancelled);
  EXPECT_EQ(code(), Cancelled);
  // Leaves no elapsed grace behind for later tests in the same process.
  resetBreakCheckForTests();
}

}  // namespace
