// The archive writer of the tests: everything ArchiveWriter writes, plus
// salts from a fixed seed (archives that come out byte for byte the same on
// every run) and the damage a sound writer never produces, for tests of the
// error paths. Entries carry their damage with them (TestEntry); the others
// are options of the whole archive (TestWriterOptions).
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "archive/writer.h"

struct TestWriterOptions : WriterOptions {
  TestWriterOptions() = default;
  TestWriterOptions(const WriterOptions& options) : WriterOptions(options) {}  // NOLINT: no damage, system salts

  uint64_t saltSeed = 0;             // salts from a generator seeded with this (0: the system's)
  bool badMainCrc = false;           // the main header's stored checksum inverted
  bool zeroEncryptedEndTail = false;  // the last 7 bytes of an encrypted end block become 0
};

struct TestEntry : WriterEntry {
  TestEntry() = default;
  TestEntry(const WriterEntry& entry) : WriterEntry(entry) {}  // NOLINT: a plain entry has no damage

  bool badHeadCrc = false;        // stored checksum inverted (every part's)
  int32_t headSizeOverride = -1;  // stored headSize instead of the real one
  std::optional<uint64_t> packSizeOverride;  // stored packed size instead of the real one (data unchanged)
  int overridePart = -1;          // of a split entry: the overrides apply to this part only (-1: to every part)
  int damagePart = -1;            // of a split entry: flip one byte of this part after its CRC was taken
};

class TestWriter : public ArchiveWriter {
 public:
  TestWriter(VolumeSink& sink, const TestWriterOptions& options);

  bool addEntry(const TestEntry& entry, const uint8_t* packed, uint64_t packedSize);
  bool addService(const TestEntry& entry, const uint8_t* packed, uint64_t packedSize);

 protected:
  bool makeSalt(uint8_t salt[kSaltSize]) override;
  void sealHeader(std::vector<uint8_t>& header, size_t checkedEnd) override;
  bool put(Piece piece, const uint8_t* data, size_t size) override;

 private:
  bool withDamage(const TestEntry& entry, bool service, const uint8_t* packed, uint64_t packedSize);

  TestWriterOptions options_;
  uint64_t saltState_ = 0;
  const TestEntry* damaged_ = nullptr;  // the entry being written, while it is
  int partsSealed_ = 0;                 // headers of damaged_ sealed so far
  bool endSealed_ = false;              // the next header written is an end block
};
