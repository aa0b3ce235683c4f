#include "fuzz/support/header_walk.h"

#include <algorithm>
#include <cstring>

#include "archive/records.h"
#include "crypto/crc32.h"
#include "crypto/encrypt_context.h"

namespace {

// The reader looks for a marker this far into a file.
constexpr size_t kSearchRange = 524288 - 16;
// A mutated archive of tiny headers must not cost more than the reader's own
// walk of it would.
constexpr int kMaxBlocks = 100000;

// The reader's bounds-checked getters over the bytes it read of one header:
// a field past the end yields zero and leaves the position where it was.
struct Cursor {
  const uint8_t* bytes;
  size_t size;
  size_t pos;
  uint32_t take(size_t n) {
    if (pos + n > size) return 0;
    uint32_t v = 0;
    for (size_t i = 0; i < n; ++i) v |= uint32_t(bytes[pos + i]) << (8 * i);
    pos += n;
    return v;
  }
  void skip(size_t n) {
    if (n > 0 && pos + n <= size) pos += n;
  }
};

uint16_t get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// One header as the reader sees it in the plain layout.
struct Span {
  size_t start = 0;
  size_t taken = 0;     // bytes the reader reads into its header buffer
  size_t crcEnd = 0;    // the checksum covers bytes 2 .. crcEnd of the header
  uint64_t next = 0;    // where the following header starts
  uint8_t type = 0;
  uint16_t flags = 0;
  uint16_t headSize = 0;
};

// False where the reader stops: no header left, or a head size below the
// common part.
bool spanAt(const uint8_t* data, size_t size, size_t p, Span& s) {
  if (p >= size || size - p < kBlockHeaderSize) return false;
  const uint8_t* h = data + p;
  s.start = p;
  s.type = h[2];
  s.flags = get16(h + 3);
  s.headSize = get16(h + 5);
  if (s.headSize < kBlockHeaderSize) return false;
  const bool shortForm = s.type == OldCommentBlock || (s.type == MainBlock && (s.flags & EmbeddedComment));
  const size_t want = shortForm ? 13 : s.headSize;
  s.taken = std::min(want, size - p);
  s.crcEnd = s.taken;
  uint64_t dataSize = 0;
  Cursor c{h, s.taken, kBlockHeaderSize};
  if (s.type == FileBlock || s.type == ServiceBlock) {
    // The entry fields in the reader's order, so that the position after
    // them is the reader's (a short checksum ends there).
    const uint32_t packLow = c.take(4);
    c.take(4);  // unpacked size
    c.take(1);  // host
    c.take(4);  // data checksum
    c.take(4);  // time
    c.take(1);  // version
    c.take(1);  // method
    const uint32_t nameSize = c.take(2);
    c.take(4);  // attributes
    uint32_t packHigh = 0;
    if (s.flags & LargeSizes) {
      packHigh = c.take(4);
      c.take(4);
    }
    dataSize = uint64_t(packHigh) << 32 | packLow;
    c.skip(nameSize);
    if (s.type == ServiceBlock) {
      int32_t n = int32_t(s.headSize) - int32_t(nameSize) - kEntryFixedSize;
      if (s.flags & HasSalt) n -= kSaltSize;
      if (n > 0) c.skip(size_t(n));
    }
    if (s.flags & HasSalt) c.skip(kSaltSize);
    if (s.flags & ExtTime) {
      const uint32_t word = c.take(2);
      for (int i = 0; i < 4; ++i) {
        const uint32_t field = (word >> ((3 - i) * 4)) & 0xF;
        if ((field & 8) == 0) continue;
        if (i != 0) c.take(4);
        for (uint32_t j = 0; j < (field & 3); ++j) c.take(1);
      }
    }
    if (s.flags & ShortCrc) s.crcEnd = c.pos;
  } else if (s.type != MainBlock && s.type != EndBlock && s.type != OldCommentBlock && (s.flags & LongBlock)) {
    dataSize = c.take(4);
  }
  s.next = uint64_t(p) + s.headSize + dataSize;
  return true;
}

void storeChecksum(uint8_t* data, const Span& s) {
  if (s.crcEnd <= 2) return;
  const uint16_t sum = uint16_t(crc32Of(data + s.start + 2, s.crcEnd - 2));
  data[s.start] = uint8_t(sum);
  data[s.start + 1] = uint8_t(sum >> 8);
}

bool checksumRight(const uint8_t* data, const Span& s) {
  if (s.crcEnd <= 2) return false;
  return get16(data + s.start) == uint16_t(crc32Of(data + s.start + 2, s.crcEnd - 2));
}

}  // namespace

int64_t findMarkerIn(const uint8_t* data, size_t size) {
  uint8_t marker[kMarkerSize];
  copyMarker(marker);
  const size_t range = std::min(size, kSearchRange);
  for (size_t i = 0; i + kMarkerSize <= range; ++i)
    if (data[i] == marker[0] && std::memcmp(data + i, marker, kMarkerSize) == 0) return int64_t(i);
  return -1;
}

void fixHeaderCrcs(uint8_t* data, size_t size) {
  const int64_t marker = findMarkerIn(data, size);
  if (marker < 0) return;
  Span s;
  size_t p = size_t(marker) + kMarkerSize;
  if (!spanAt(data, size, p, s)) return;
  storeChecksum(data, s);
  // Behind an encrypted-headers flag the headers are ciphertext: nothing
  // there can be repaired in place.
  if (s.type == MainBlock && (s.flags & EncryptedHeaders)) return;
  p += s.headSize;
  for (int i = 0; i < kMaxBlocks && spanAt(data, size, p, s); ++i) {
    storeChecksum(data, s);
    if (s.next <= p || s.next >= size) break;
    p = size_t(s.next);
  }
}

std::vector<uint8_t> withEncryptedHeaders(const uint8_t* data, size_t size, const char* password,
                                          const uint8_t salt[8], bool newer) {
  const int64_t marker = findMarkerIn(data, size);
  Span main;
  const size_t mainAt = size_t(marker) + kMarkerSize;
  if (marker < 0 || !spanAt(data, size, mainAt, main) || main.taken < kMainHeaderSize)
    return std::vector<uint8_t>(data, data + size);

  // The main header, flagged (and versioned) in the plain form first.
  std::vector<uint8_t> head(data + mainAt, data + mainAt + main.taken);
  const bool wasRight = checksumRight(data, main);
  uint16_t flags = main.flags | EncryptedHeaders;
  if (newer && !(flags & (HasEncryptVersion | EmbeddedComment)) && main.headSize == kMainHeaderSize) {
    flags |= HasEncryptVersion;
    head.push_back(36);
    head[5] = kMainHeaderSize + 1;
  }
  // The reader derives the header key by the version the main header gives.
  const bool newerKey = (flags & HasEncryptVersion) && head.size() > size_t(kMainHeaderSize) &&
                        head[kMainHeaderSize] >= 36;
  head[3] = uint8_t(flags);
  head[4] = uint8_t(flags >> 8);
  if (wasRight) {
    const uint16_t sum = uint16_t(crc32Of(head.data() + 2, head.size() - 2));
    head[0] = uint8_t(sum);
    head[1] = uint8_t(sum >> 8);
  }
  std::vector<uint8_t> out(data, data + mainAt);
  out.insert(out.end(), head.begin(), head.end());
  // Bytes of the main header the reader does not take (behind an embedded
  // comment's first fields) stay as they were.
  size_t p = mainAt + main.taken;
  if (main.headSize > main.taken) {
    const size_t end = std::min(size, mainAt + main.headSize);
    out.insert(out.end(), data + p, data + end);
    p = end;
  }

  EncryptContext context;
  Span s;
  for (int i = 0; i < kMaxBlocks && p < size; ++i) {
    // What the reader decrypts: the bytes it takes for the header (a
    // fragment at the end of the data too), padded to whole AES blocks.
    const bool whole = spanAt(data, size, p, s);
    const size_t taken = whole ? s.taken : size - p;
    std::vector<uint8_t> block(data + p, data + p + taken);
    block.resize((block.size() + 15) & ~size_t{15}, 0);
    if (!context.setKey(password, salt, newerKey)) return std::vector<uint8_t>(data, data + size);
    context.encryptBlocks(block.data(), int64_t(block.size()));
    out.insert(out.end(), salt, salt + kSaltSize);
    out.insert(out.end(), block.begin(), block.end());
    if (!whole) return out;
    // The rest of the header (an old comment's) and the data area as they are.
    const size_t restFrom = p + std::min<size_t>(taken, s.headSize);
    // A header that points backwards ends the reader's walk: what follows
    // stays plain.
    const size_t restTo = s.next <= p ? size : size_t(std::min<uint64_t>(s.next, size));
    if (restTo > restFrom) out.insert(out.end(), data + restFrom, data + restTo);
    if (restTo >= size) return out;
    p = restTo;
  }
  return out;
}
