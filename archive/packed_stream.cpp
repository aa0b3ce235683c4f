/*
 * Feeds an entry's packed bytes to the decoder or the stored copy and takes the decoded bytes
 * back, counting them both ways. reset must come first, since it clears the source, the outputs,
 * packedLeft and the decryption version that the caller then sets for the entry. From there
 * packedLeft bounds the reads, and using it up while nextVolumePending is set leads to a volume
 * switch. The clock behind breakCheck is shared by the whole process.
 */
#include "archive/packed_stream.h"

#include "archive/reader.h"
#include "archive/records.h"
#include "archive/volume.h"
#include "crypto/crc32.h"
#include "crypto/decrypt_context.h"
#include "platform/errors.h"
#include "platform/file.h"
#include "platform/memory.h"
#include "platform/services.h"
#include "platform/system.h"

namespace {

constexpr int32_t kStoredBlock = 65536;

// A separate started flag is needed because 0 can be a genuine tick value.
struct BreakClock {
  bool started = false;
  uint32_t firstTick = 0;
};
BreakClock breakClock;

}  // namespace

void breakCheck() {
  const uint32_t now = tickCount();
  if (!breakClock.started) {
    breakClock.started = true;
    breakClock.firstTick = now;
  }
  if (static_cast<int32_t>(now - breakClock.firstTick) <= 100) return;
  if (services().cancelState() != 0) {
    errorReporter().setCode(Cancelled);
    exitWith(Cancelled);
  }
  services().handlePendingMessage();
}

void resetBreakCheckForTests() { breakClock = BreakClock{}; }

PackedStream::PackedStream() : decryptCrypt(std::make_unique<DecryptContext>()) { reset(); }

PackedStream::~PackedStream() = default;

void PackedStream::reset() {
  memoryTarget = nullptr;
  memoryLeft = 0;
  memoryOverflow = false;
  packedLeft = 0;
  progressEnabled = true;
  discardOutput = false;
  skipCrc = false;
  source = nullptr;
  output = nullptr;
  headerOverride = nullptr;
  // After shareWalk these lines clear the session's walk, so nextVolumePending has to be set again
  // after a reset. stopAtNextFile is left as it was.
  walk_->command = 0;
  walk_->nextVolumePending = false;
  walk_->abort = false;
  archiveSize = 0;
  packedRead = 0;
  unpackedWritten = 0;
  dataCrc = 0xFFFFFFFFu;
  partCrc = 0xFFFFFFFFu;
  decryptVersion = 0;
}

int PackedStream::readPacked(uint8_t* buffer, int count) {
  // Output already past its limit is damage whatever follows; decoding on
  // would only cost time.
  if (memoryOverflow) return 0;
  const int requested = count;
  int total = 0;
  int n = 0;
  uint8_t* at = buffer;
  while (count > 0) {
    // A request for 65536 with 1000 bytes left reads 1000; with none left it reads 0, which ends
    // the entry's data.
    const int64_t want = packedLeft < count ? (packedLeft > 0 ? packedLeft : 0) : count;
    if (source == nullptr || !source->isOpen()) return -1;
    n = source->read(at, static_cast<int32_t>(want));
    if (n < 0) return -1;
    const EntryHeader& governing = headerOverride ? *headerOverride : source->fileHeader;
    // partCrc runs over the bytes as stored, so it has to be updated before the decryption below.
    if (governing.flags & SplitAfter) partCrc = crc32Update(partCrc, at, static_cast<size_t>(n));
    packedRead += n;
    at += n;
    total += n;
    count -= n;
    packedLeft -= n;
    // One read is enough unless it used up this part of a split entry. Then the loop goes on
    // filling the same buffer from the next volume, so that decryption sees the parts joined.
    if (packedLeft != 0 || !walk_->nextVolumePending) break;
    if (!switchVolume(*source, this, walk_->command)) {
      // abort marks this -1 as a failed volume change; the returns of -1 above leave it untouched.
      walk_->abort = true;
      return -1;
    }
  }
  if (source != nullptr) reportProgress(archiveSize, source->curBlockPos + packedRead);
  if (decryptVersion != 0 && total > 0) {
    int length = (total + 15) & ~15;
    // Callers ask in multiples of 16; a request that is not gets no
    // decryption beyond its own end.
    if (length > requested) length = requested;
    decryptCrypt->decryptBlocks(buffer, length);
  }
  breakCheck();
  return total;
}

void PackedStream::writeUnpacked(const uint8_t* buffer, int count) {
  if (count < 0) return;
  if (memoryTarget != nullptr) {
    const int kept = count < memoryLeft ? count : memoryLeft;
    memoryTarget->appendItems(buffer, kept);
    memoryLeft -= kept;
    if (kept < count) memoryOverflow = true;
  } else if (!discardOutput && output != nullptr) {
    output->write(buffer, count);
  }
  // The total and the CRC take in all count bytes, including those dropped by the memory limit or
  // by discardOutput.
  unpackedWritten += count;
  if (!skipCrc) dataCrc = crc32Update(dataCrc, buffer, static_cast<size_t>(count));
  breakCheck();
}

void PackedStream::reportProgress(int64_t total, int64_t current) {
  if (progressEnabled && source != nullptr)
    services().showProgress(total, current, static_cast<int64_t>(source->fileHeader.unpSize), unpackedWritten);
}

void PackedStream::setSourceAndOutput(ArchiveReader* newSource, FileHandle* newOutput) {
  if (newSource != nullptr) source = newSource;
  if (newOutput != nullptr) output = newOutput;
}

void PackedStream::setDecryption(int version, const char* password, const uint8_t* salt, bool newer) {
  const bool havePassword = password != nullptr && password[0] != 0;
  // Version 0 is what makes readPacked skip decryption; the key is set in either case, from an
  // empty password if none was given.
  decryptVersion = havePassword ? version : 0;
  decryptCrypt->setKey(havePassword ? password : "", salt, newer, !keysData(uint32_t(version)));
}

void PackedStream::setMemoryOutput(DynArray<uint8_t>* target, int32_t limit) {
  memoryTarget = target;
  // A limit of 0 or less keeps nothing, so the first decoded byte already sets memoryOverflow.
  memoryLeft = target != nullptr && limit > 0 ? limit : 0;
  memoryOverflow = false;
}

void PackedStream::copyStored(int64_t size) {
  if (storedBlock_.capacity < kStoredBlock) storedBlock_ = DynArray<uint8_t>(kStoredBlock);
  uint8_t* buffer = storedBlock_.data();
  for (;;) {
    const int n = readPacked(buffer, kStoredBlock);
    if (n <= 0) break;
    // With size 70000 and full blocks, the first passes on 65536 bytes and the second 4464; after
    // that k is 0 and the loop only drains the packed data.
    const int k = size < n ? static_cast<int>(size > 0 ? size : 0) : n;
    writeUnpacked(buffer, k);
    size -= k;
  }
}
