#include "archive/packed_stream.h"

#include <gtest/gtest.h>

#include <cstring>

#include "archive/reader.h"
#include "archive_test_util.h"
#include "crypto/crc32.h"

namespace {

class PackedStreamTest : public ArchiveTest {
 protected:
  // Opens the archive and prepares the stream for its first entry.
  std::unique_ptr<ArchiveReader> entry(const Bytes& archive, PackedStream& s) {
    auto r = open(archive);
    EXPECT_TRUE(opened);
    EXPECT_GT(r->readHeader(), 0);
    s.reset();
    s.packedLeft = static_cast<int64_t>(r->fileHeader.packSize);
    s.setSourceAndOutput(r.get(), nullptr);
    s.progressEnabled = false;
    r->seek(r->nextBlockPos - static_cast<int64_t>(r->fileHeader.packSize), SeekSet);
    return r;
  }
  std::string out = std::string(256, '\0');
  void toMemory(PackedStream& s) { s.setMemoryOutput(reinterpret_cast<uint8_t*>(out.data()), 256); }
};

TEST_F(PackedStreamTest, StoredEntryIsCopiedWithItsCrc) {
  PackedStream s;
  auto r = entry(buildStoredArchive({{"a.txt", "stored bytes"}}), s);
  toMemory(s);
  s.copyStored(static_cast<int64_t>(r->fileHeader.unpSize));
  EXPECT_EQ(out.substr(0, 12), "stored bytes");
  EXPECT_EQ(s.unpackedWritten, 12);
  EXPECT_EQ(~s.dataCrc, r->fileHeader.fileCrc);
  EXPECT_EQ(s.packedLeft, 0);
}

TEST_F(PackedStreamTest, StoredPackedSizeBeyondUnpackedSize) {
  WriterEntry e = storedEntry("a", "12345");
  const std::string packed = "12345EXTRA!!";
  PackedStream s;
  auto r = entry(buildArchive({}, [&](ArchiveWriter& w) { w.addEntry(e, bytesOf(packed), packed.size()); }), s);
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
  EXPECT_EQ(s.readPacked(buffer, 16), 2);
  EXPECT_EQ(s.readPacked(buffer, 16), 0);
  EXPECT_EQ(s.packedRead, 2);
}

TEST_F(PackedStreamTest, ClosedArchiveGivesMinusOne) {
  PackedStream s;
  auto r = entry(buildStoredArchive({{"a", "xy"}}), s);
  r->close();
  uint8_t buffer[16];
  EXPECT_EQ(s.readPacked(buffer, 16), -1);
}

TEST_F(PackedStreamTest, MemoryOutputDropsOversizedBlocks) {
  PackedStream s;
  uint8_t target[4] = {9, 9, 9, 9};
  s.setMemoryOutput(target, 4);
  s.writeUnpacked(reinterpret_cast<const uint8_t*>("abc"), 3);
  s.writeUnpacked(reinterpret_cast<const uint8_t*>("defg"), 4);
  EXPECT_EQ(std::memcmp(target, "abc\x09", 4), 0);
  EXPECT_EQ(s.memoryLeft, 1);
  EXPECT_EQ(s.unpackedWritten, 7);
  EXPECT_EQ(~s.dataCrc, crc32Of("abcdefg", 7));  // the dropped block still counts
}

TEST_F(PackedStreamTest, DiscardAndSkipCrc) {
  PackedStream s;
  s.discardOutput = true;
  s.skipCrc = true;
  s.writeUnpacked(reinterpret_cast<const uint8_t*>("abc"), 3);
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
  for (const Case& c : {Case{29, true, true}, Case{36, true, true}, Case{29, false, true}, Case{20, true, false}}) {
    SCOPED_TRACE(static_cast<int>(c.unpVersion));
    WriterOptions options;
    options.password = "pw";
    options.saltSeed = 11;
    WriterEntry e = storedEntry("s.txt", content);
    e.encrypt = true;
    e.withSalt = c.salt;
    e.unpVersion = c.unpVersion;
    PackedStream s;
    auto r = entry(buildArchive(options, [&](ArchiveWriter& w) { w.addEntry(e, bytesOf(content), content.size()); }),
                   s);
    EXPECT_EQ(r->fileHeader.packSize % 16, 0u);
    EXPECT_EQ(r->fileHeader.packSize, 48u);
    toMemory(s);
    const EntryHeader& h = r->fileHeader;
    s.setDecryption(h.unpVersion, "pw", (h.flags & HasSalt) ? h.salt : nullptr, h.unpVersion >= 36);
    s.copyStored(static_cast<int64_t>(h.unpSize));
    EXPECT_EQ(~s.dataCrc == h.fileCrc, c.good);
    if (c.good) {
      EXPECT_EQ(out.substr(0, content.size()), content);
    }
  }
}

TEST_F(PackedStreamTest, WriterRefusesToEncryptWithoutAPassword) {
  MemoryVolumeSink sink;
  ArchiveWriter writer(sink, WriterOptions{});
  ASSERT_TRUE(writer.begin());
  WriterEntry e = storedEntry("x", "data");
  e.encrypt = true;
  EXPECT_FALSE(writer.addEntry(e, bytesOf("data"), 4));
  WriterOptions headers;
  headers.encryptHeaders = true;
  MemoryVolumeSink sink2;
  ArchiveWriter writer2(sink2, headers);
  ASSERT_TRUE(writer2.begin());
  EXPECT_FALSE(writer2.addEntry(storedEntry("x", "data"), bytesOf("data"), 4));
}

TEST_F(PackedStreamTest, DecryptionContinuesAcrossReads) {
  const std::string content(100, 'z');
  WriterOptions options;
  options.password = "pw";
  WriterEntry e = storedEntry("z", content);
  e.encrypt = true;
  PackedStream s;
  auto r = entry(buildArchive(options, [&](ArchiveWriter& w) { w.addEntry(e, bytesOf(content), content.size()); }),
                 s);
  s.setDecryption(29, "pw", r->fileHeader.salt, false);
  std::string got;
  uint8_t buffer[32];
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
  EXPECT_EQ(ui.lastCurrent, r->curBlockPos + 3);
}

}  // namespace

#include "platform/system.h"
#include "support/exit_trap.h"

namespace {

TEST_F(PackedStreamTest, BreakCheckWaitsOutItsGraceThenEndsOnCancel) {
  resetBreakCheckForTests();
  ui.cancel = 1;
  breakCheck();  // the first call starts the 100 ms grace
  EXPECT_EQ(ui.pumpCalls, 0);
  ui.cancel = 0;
  sleepMilliseconds(250);  // well past 100 ms, whatever the tick's steps and lag
  breakCheck();
  EXPECT_EQ(ui.pumpCalls, 1);  // after the grace every call pumps
  ui.cancel = 1;
  EXPECT_EQ(QUILLO_EXIT_CODE_OF(breakCheck()), Cancelled);
  EXPECT_EQ(code(), Cancelled);
  resetBreakCheckForTests();
}

}  // namespace
