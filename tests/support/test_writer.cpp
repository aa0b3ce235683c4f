/*
 * Bends the base writer at the points where it makes a salt, seals a header and puts out bytes, so
 * that tests get repeatable or deliberately broken archives. withDamage points damaged_ at the
 * entry only while the base class writes it, and sealHeader counts that entry's headers. put
 * relies on this count to know which part's data is passing through.
 */
#include "support/test_writer.h"

#include <cstring>

#include "archive/records.h"

namespace {

// Low byte first: 0x1234 is stored as 34 12. The bytes must already exist in out.
void set16(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  out[at] = static_cast<uint8_t>(v);
  out[at + 1] = static_cast<uint8_t>(v >> 8);
}
void set32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + size_t(i)] = static_cast<uint8_t>(v >> (8 * i));
}

uint64_t splitMix(uint64_t& state) {
  uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Where the packed size's fields sit in an entry header.
constexpr size_t kPackSizeAt = 7;
// These four bytes are there only in an entry with largeSizes, so sealHeader checks that flag
// before writing here.
constexpr size_t kHighPackSizeAt = kEntryFixedSize;

}  // namespace

TestWriter::TestWriter(VolumeSink& sink, const TestWriterOptions& options)
    : ArchiveWriter(sink, options), options_(options), saltState_(options.saltSeed) {}

bool TestWriter::addEntry(const TestEntry& entry, const uint8_t* packed, uint64_t packedSize) {
  return withDamage(entry, false, packed, packedSize);
}

bool TestWriter::addService(const TestEntry& entry, const uint8_t* packed, uint64_t packedSize) {
  return withDamage(entry, true, packed, packedSize);
}

// Works on a copy because largeSizes may have to change. damaged_ points at that local copy, so it
// must be cleared before returning.
bool TestWriter::withDamage(const TestEntry& entry, bool service, const uint8_t* packed, uint64_t packedSize) {
  TestEntry shaped = entry;
  // A stored size beyond 32 bits needs the fields for the high halves.
  if (entry.packSizeOverride.value_or(0) > 0xFFFFFFFFull) shaped.largeSizes = true;
  damaged_ = &shaped;
  partsSealed_ = 0;
  const bool ok = service ? ArchiveWriter::addService(shaped, packed, packedSize)
                          : ArchiveWriter::addEntry(shaped, packed, packedSize);
  damaged_ = nullptr;
  return ok;
}

bool TestWriter::makeSalt(uint8_t salt[kSaltSize]) {
  if (options_.saltSeed == 0) return ArchiveWriter::makeSalt(salt);
  // One 64-bit draw fills the whole salt, which limits kSaltSize to 8.
  const uint64_t v = splitMix(saltState_);
  for (int i = 0; i < kSaltSize; ++i) salt[i] = static_cast<uint8_t>(v >> (8 * i));
  return true;
}

void TestWriter::sealHeader(std::vector<uint8_t>& header, size_t checkedEnd) {
  const uint8_t type = header[2];
  endSealed_ = type == EndBlock;
  const bool entryHeader = damaged_ != nullptr && (type == FileBlock || type == ServiceBlock);
  if (entryHeader) ++partsSealed_;
  // The count already includes this header, so the first part is number 0.
  if (entryHeader && (damaged_->overridePart < 0 || damaged_->overridePart == partsSealed_ - 1)) {
    if (damaged_->headSizeOverride >= 0) set16(header, 5, static_cast<uint32_t>(damaged_->headSizeOverride));
    if (damaged_->packSizeOverride) {
      const uint64_t size = *damaged_->packSizeOverride;
      set32(header, kPackSizeAt, static_cast<uint32_t>(size));
      if (damaged_->largeSizes) set32(header, kHighPackSizeAt, static_cast<uint32_t>(size >> 32));
    }
  }
  ArchiveWriter::sealHeader(header, checkedEnd);
  // Inverted after sealing, which would otherwise overwrite it: 0x1234 becomes 0xEDCB, never equal
  // to the real value.
  const bool invert = (type == MainBlock && options_.badMainCrc) || (entryHeader && damaged_->badHeadCrc);
  if (invert) set16(header, 0, static_cast<uint16_t>(~(header[0] | header[1] << 8)));
}

bool TestWriter::put(Piece piece, const uint8_t* data, size_t size) {
  if (piece == Piece::Data && damaged_ != nullptr && damaged_->damagePart == partsSealed_ - 1 && size > 0) {
    std::vector<uint8_t> copy(data, data + size);
    // XOR with a nonzero value is certain to change the byte.
    copy[copy.size() / 2] ^= 0x5A;
    return ArchiveWriter::put(piece, copy.data(), copy.size());
  }
  if (piece == Piece::Header && endSealed_ && options_.zeroEncryptedEndTail && options_.encryptHeaders) {
    // Cleared so that one piece only is altered; it must hold at least 7 bytes.
    endSealed_ = false;
    std::vector<uint8_t> copy(data, data + size);
    std::memset(copy.data() + copy.size() - 7, 0, 7);
    return ArchiveWriter::put(piece, copy.data(), copy.size());
  }
  return ArchiveWriter::put(piece, data, size);
}
