// The pipe between an archive entry and its consumer. The decoder (or the
// stored-data copy) pulls packed bytes through readPacked, limited to the
// entry's packed size, following split data into the next volume, keeping
// the CRC of each volume part and decrypting; decoded bytes come back
// through writeUnpacked into a file, a memory buffer or nowhere, with their
// CRC kept for the caller's verdict.
#pragma once
#include <cstdint>
#include <memory>

#include "archive/walk_state.h"
#include "platform/memory.h"
#include "unpack/unpack_io.h"

class ArchiveReader;
class DecryptContext;
class FileHandle;
struct EntryHeader;

class PackedStream : public UnpackIo {
 public:
  PackedStream();
  ~PackedStream() override;
  PackedStream(const PackedStream&) = delete;
  PackedStream& operator=(const PackedStream&) = delete;

  void reset();
  // Packed bytes read (0 at the end of the entry's data), or -1 when the
  // archive is closed or a needed volume switch failed.
  int readPacked(uint8_t* buffer, int count) override;
  void writeUnpacked(const uint8_t* buffer, int count) override;
  // Sets each one that is given; a null leaves the field as it was.
  void setSourceAndOutput(ArchiveReader* newSource, FileHandle* newOutput);
  // version 0 (or an empty password): no decryption. salt may be null.
  void setDecryption(int version, const char* password, const uint8_t* salt, bool newer);
  // Decoded bytes are appended to target (null: memory output off) as they
  // arrive, at most limit bytes in all: the array grows with the data, never
  // ahead of it, so a size that only a header claims costs no memory. Bytes
  // beyond the limit are dropped and set memoryOverflow, after which the
  // stream reads no more packed data.
  void setMemoryOutput(DynArray<uint8_t>* target, int32_t limit);
  // Copies an entry stored without compression: at most `size` bytes are
  // passed on, packed bytes beyond it are read and dropped.
  void copyStored(int64_t size);

  // The walk this stream's entry belongs to: its own until shareWalk hands
  // it the walk of the session that drives it.
  WalkState& walk() { return *walk_; }
  const WalkState& walk() const { return *walk_; }
  void shareWalk(WalkState& state) { walk_ = &state; }

  DynArray<uint8_t>* memoryTarget = nullptr;
  int32_t memoryLeft = 0;
  bool memoryOverflow = false;
  int64_t packedLeft = 0;
  bool progressEnabled = true;
  bool discardOutput = false;
  bool skipCrc = false;
  ArchiveReader* source = nullptr;
  FileHandle* output = nullptr;
  const EntryHeader* headerOverride = nullptr;  // governs partCrc; null: source->fileHeader
  std::unique_ptr<DecryptContext> decryptCrypt;
  int64_t archiveSize = 0;
  int64_t packedRead = 0;
  int64_t unpackedWritten = 0;
  uint32_t dataCrc = 0xFFFFFFFFu;
  uint32_t partCrc = 0xFFFFFFFFu;
  int32_t decryptVersion = 0;

 private:
  void reportProgress(int64_t total, int64_t current);
  // copyStored's block, made at its first use and kept for later entries.
  DynArray<uint8_t> storedBlock_;
  WalkState ownWalk_;
  WalkState* walk_ = &ownWalk_;
};

// Cancellation test and message pump, process-wide: does nothing during the
// first 100 ms after its first call; afterwards ends the program with
// Cancelled when the user asked to stop, else handles one pending message.
void breakCheck();
// Forgets the first-call tick so that a test starts a fresh 100 ms grace.
void resetBreakCheckForTests();
