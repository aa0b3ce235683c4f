// Memory of PPM decoding: besides the model's heap, which the block header
// sizes, nothing the decoder holds grows with the amount it decodes. The
// bytes in use are read from the C library's allocator while the decoder
// runs, so the test runs where that figure exists (glibc, without a sanitizer).
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "crypto/crc32.h"
#include "pack/ppmd_encoder.h"
#include "support/corpus.h"
#include "support/counting_unpack_io.h"
#include "support/lz_stream_builder.h"
#include "unpack/lz_decoder.h"

// A sanitizer's allocator keeps its own books.
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
#define Q_ALLOCATOR_COUNTS 1
#include <malloc.h>
#endif

namespace {

using Bytes = std::vector<uint8_t>;

#if Q_ALLOCATOR_COUNTS
// Bytes handed out from the arenas plus those in blocks of their own.
size_t bytesInUse() {
  struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

// The output is only checksummed, so the test itself keeps nothing that
// grows, and the most bytes in use are noted at every write.
class PeakNotingIo : public CountingUnpackIo {
 public:
  void writeUnpacked(const uint8_t* buffer, int count) override {
    CountingUnpackIo::writeUnpacked(buffer, count);
    crc = crc32Update(crc, buffer, size_t(count));
    peak = std::max(peak, bytesInUse());
  }
  uint32_t crc = 0xFFFFFFFFu;  // complemented at the end
  size_t peak = 0;
};

Bytes ppmEntry(const Bytes& text, int memoryMiB) {
  LzStreamBuilder b;
  PpmBlockEncoder ppm;
  PpmBlockParams p;
  p.order = 8;
  p.memoryMiB = memoryMiB;
  EXPECT_TRUE(ppm.beginBlock(b.bits, p));
  ppm.encodeBytes(text.data(), text.size());
  ppm.endEntry();
  EXPECT_FALSE(ppm.failed());
  return b.finish();
}

// The most bytes in use while one decoder decodes the entry, less what was
// in use before the decoder was made.
size_t decodingGrowth(const Bytes& text, const Bytes& packed) {
  size_t before = bytesInUse();
  PeakNotingIo io;
  io.restart(packed);
  {
    LzDecoder d(io);
    d.initWindow();
    d.expectedSize = text.size();
    d.decode(29, false);
  }
  EXPECT_EQ(io.written, text.size());
  EXPECT_EQ(~io.crc, crc32Of(text.data(), text.size()));
  return io.peak - before;
}
#endif

TEST(PpmMemory, NothingButTheHeapDependsOnTheBlockNorGrowsWithTheInput) {
#if !Q_ALLOCATOR_COUNTS
  GTEST_SKIP() << "needs the C library allocator's count of bytes in use";
#else
  // 1 MiB models restart many times over 6 MiB of text; 16 MiB ones never
  // fill on 256 KiB.
  const Bytes small = corpus::englishText(256 << 10);
  const Bytes large = corpus::englishText(6 << 20);
  ASSERT_EQ(large.size(), size_t(6) << 20);
  const Bytes smallPacked1 = ppmEntry(small, 1), largePacked1 = ppmEntry(large, 1);
  const Bytes smallPacked16 = ppmEntry(small, 16);

  size_t small1 = decodingGrowth(small, smallPacked1);
  size_t large1 = decodingGrowth(large, largePacked1);
  size_t small16 = decodingGrowth(small, smallPacked16);
  // 24 times the input, the same memory within allocator rounding.
  EXPECT_LT(large1 > small1 ? large1 - small1 : small1 - large1, size_t(64) << 10)
      << small1 << " bytes for 256 KiB, " << large1 << " for 6 MiB";
  // Fifteen more MiB of heap and nothing else.
  const size_t heapDifference = size_t(15) << 20;
  EXPECT_GE(small16 - small1, heapDifference - (size_t(64) << 10)) << small1 << " / " << small16;
  EXPECT_LE(small16 - small1, heapDifference + (size_t(64) << 10)) << small1 << " / " << small16;
#endif
}

}  // namespace
