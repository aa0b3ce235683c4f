// What jox takes as an icon and as the start dialog's picture, and what
// it makes of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "pe/bitmap_file.h"
#include "pe/byte_view.h"
#include "pe/icon_file.h"

namespace {

// The defaults describe a valid 8 by 4 picture of 24 bits, so a case names only what it changes.
// The cases fill the fields by position, so their order here must not change.
struct BitmapLayout {
  int32_t width = 8;
  int32_t height = 4;  // negative: top-down
  uint32_t bits = 24;
  uint32_t compression = 0;
  uint32_t headerSize = 40;
  // 0 means the full palette of the depth, which is 16 colours at 4 bits and 256 at 8. The field
  // is written to the file as it stands, so the reader has to work out the number itself.
  uint32_t colorsUsed = 0;
  uint32_t gap = 0;  // bytes between the palette and the pixels
};

// A .bmp file as a paint program writes it.
std::vector<uint8_t> bmpFile(const BitmapLayout& s) {
  const uint32_t colors = s.bits <= 8 ? (s.colorsUsed ? s.colorsUsed : 1u << s.bits) : 0;
  // Rows are padded to a multiple of 4 bytes. A row of 5 pixels at 8 bits is 40 bits, (40 + 31) /
  // 32 = 2 words, so 8 bytes.
  const uint32_t stride = (uint32_t(s.width) * s.bits + 31) / 32 * 4;
  const uint32_t rows = uint32_t(s.height < 0 ? -s.height : s.height);
  // The file header takes 14 bytes. With a 124-byte header, 256 colours and a gap of 10, the
  // pixels start at 14 + 124 + 1024 + 10 = 1172.
  const uint32_t pixelsAt = 14 + s.headerSize + colors * 4 + s.gap;
  // Header, palette and gap exist as zeros from the start and are filled in place; only the pixels
  // are appended.
  std::vector<uint8_t> out(pixelsAt, 0);
  out[0] = 'B';
  out[1] = 'M';
  put32(out, 10, pixelsAt);
  put32(out, 14, s.headerSize);
  put32(out, 18, uint32_t(s.width));
  // A negative height is stored as its two's complement, which is how the format marks a top-down
  // picture.
  put32(out, 22, uint32_t(s.height));
  put16(out, 26, 1);
  put16(out, 28, s.bits);
  put32(out, 30, s.compression);
  put32(out, 46, s.colorsUsed);
  for (uint32_t i = 0; i < colors * 4; ++i) out[14 + s.headerSize + i] = uint8_t(0x10 + i);
  // Stepping by 7 runs through all 256 byte values before repeating, so pixels copied from a wrong
  // offset nearby would not compare equal.
  for (uint32_t i = 0; i < stride * rows; ++i) out.push_back(uint8_t(i * 7));
  // The file size comes last because it is known only once the pixels are in.
  put32(out, 2, uint32_t(out.size()));
  return out;
}

// Greatest width and height. Both are inclusive: 92 by 304 is taken, while 93 wide or 305 high is
// refused.
constexpr BitmapLimits kLimits{92, 304};

TEST(BitmapFile, TakenDepthsAndHeadersBecomeAPlainResource) {
  struct Case {
    const char* what;
    BitmapLayout layout;
  };
  const Case cases[] = {
      {"24-bit", {}},
      {"the largest picture", {92, 304, 24}},
      {"4-bit with its palette", {8, 4, 4}},
      {"8-bit with 20 colours", {5, 3, 8, 0, 40, 20}},
      {"1-bit", {9, 2, 1}},
      {"top-down", {8, -4, 24}},
      {"a version 5 header and a gap before the pixels", {6, 6, 8, 0, 124, 0, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> file = bmpFile(c.layout);
    std::vector<uint8_t> resource;
    BitmapShape shape;
    ASSERT_EQ(readBitmapFile(file, kLimits, resource, shape), PeFault::None);
    const uint32_t colors = c.layout.bits <= 8 ? (c.layout.colorsUsed ? c.layout.colorsUsed : 1u << c.layout.bits) : 0;
    const uint32_t stride = (uint32_t(c.layout.width) * c.layout.bits + 31) / 32 * 4;
    const uint32_t rows = uint32_t(c.layout.height < 0 ? -c.layout.height : c.layout.height);
    // A 40-byte header, the palette, then the pixels, nothing between.
    const ByteView r{resource};
    // Asserted first because the comparisons below step through the resource by these sizes. The
    // version 5 case gives 40 + 1024 + 48 = 1112 bytes, however long its own header was.
    ASSERT_EQ(resource.size(), 40 + colors * 4 + stride * rows);
    EXPECT_EQ(r.u32(0), 40u);
    // The resource keeps the sign of the height, so a top-down picture stays top-down, while the
    // reported shape further down has the plain number of rows.
    EXPECT_EQ(int32_t(r.u32(8)), c.layout.height);
    // The number of colours is always written out: the 4-bit file says 0 here and its resource
    // says 16.
    EXPECT_EQ(r.u32(32), colors);
    EXPECT_TRUE(std::equal(resource.begin() + 40, resource.begin() + 40 + colors * 4,
                           file.begin() + 14 + c.layout.headerSize));
    // Compared from the end of both, which leaves out the gap that the file may have before its
    // pixels.
    EXPECT_TRUE(std::equal(resource.end() - stride * rows, resource.end(), file.end() - stride * rows));
    EXPECT_EQ(shape.width, c.layout.width);
    EXPECT_EQ(shape.height, int32_t(rows));
  }
}

TEST(BitmapFile, RefusedPictures) {
  // One byte short of the last row, while the header still promises all of it.
  std::vector<uint8_t> cut = bmpFile({});
  cut.resize(cut.size() - 1);
  std::vector<uint8_t> notBmp = bmpFile({});
  notBmp[0] = 'P';
  std::vector<uint8_t> core = bmpFile({});
  // Only the header size field changes, to the 12 bytes of the old core header; the rest of the
  // file stays as it was.
  put32(core, 14, 12);
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    PeFault fault;
  };
  const Case cases[] = {
      {"32-bit", bmpFile({8, 4, 32}), PeFault::BitmapDepth},
      {"16-bit", bmpFile({8, 4, 16}), PeFault::BitmapDepth},
      {"run-length coded", bmpFile({8, 4, 8, 1}), PeFault::BitmapCompressed},
      {"bit fields", bmpFile({8, 4, 24, 3}), PeFault::BitmapCompressed},
      {"one pixel too wide", bmpFile({93, 4, 24}), PeFault::BitmapSize},
      {"one pixel too high", bmpFile({4, 305, 24}), PeFault::BitmapSize},
      {"too high, top-down", bmpFile({4, -305, 24}), PeFault::BitmapSize},
      {"no width", bmpFile({0, 4, 24}), PeFault::BitmapSize},
      {"more colours than the depth has", bmpFile({4, 4, 4, 0, 40, 17}), PeFault::BitmapDamaged},
      {"cut short", cut, PeFault::BitmapDamaged},
      {"not a bitmap", notBmp, PeFault::BitmapNotBitmap},
      {"the old core header", core, PeFault::BitmapNotBitmap},
      {"empty", {}, PeFault::BitmapNotBitmap},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> resource;
    BitmapShape shape;
    EXPECT_EQ(readBitmapFile(c.file, kLimits, resource, shape), c.fault);
    // A refused picture must leave nothing behind in the output.
    EXPECT_TRUE(resource.empty());
  }
}

// An .ico of the images given as (width, data) pairs.
std::vector<uint8_t> icoFile(const std::vector<std::pair<uint8_t, std::vector<uint8_t>>>& images, uint16_t type = 1) {
  std::vector<uint8_t> out;
  append16(out, 0);
  append16(out, type);
  append16(out, uint32_t(images.size()));
  // The data starts behind the 6-byte header and the 16-byte entries, at 6 + 3 * 16 = 54 for three
  // images. Each entry then moves the offset on by its own length, so the data must follow in the
  // same order.
  uint32_t at = 6 + uint32_t(images.size()) * 16;
  for (auto& [width, data] : images) {
    // One number serves as width and height, so the images are square. In this format 0 stands for
    // 256.
    out.push_back(width);
    out.push_back(width);
    out.push_back(0);
    out.push_back(0);
    append16(out, 0);  // planes and depth left out, as some tools do
    append16(out, 0);
    append32(out, uint32_t(data.size()));
    append32(out, at);
    at += uint32_t(data.size());
  }
  for (auto& [width, data] : images) out.insert(out.end(), data.begin(), data.end());
  return out;
}

std::vector<uint8_t> dib(uint32_t size, uint16_t bits) {
  // Sized once (growing a small vector trips a false bounds warning of GCC at -O3).
  std::vector<uint8_t> out(40 + size * size * bits / 8 + size * 4, 0x33);
  std::fill(out.begin(), out.begin() + 40, 0);
  put32(out, 0, 40);
  put32(out, 4, size);
  // The height counts the colour rows and the mask rows together, so it is twice the visible one.
  put32(out, 8, size * 2);
  put16(out, 12, 1);
  put16(out, 14, bits);
  return out;
}

std::vector<uint8_t> png() {
  const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // Only the signature is real and the rest is filler, which is enough for the icon reader to take
  // it as a PNG.
  std::vector<uint8_t> out(40, 1);
  std::copy(signature, signature + 8, out.begin());
  return out;
}

TEST(IconFile, ImagesAndTheirDirectoryFields) {
  std::vector<IconImage> images;
  ASSERT_EQ(readIconFile(icoFile({{32, dib(32, 8)}, {16, dib(16, 32)}, {0, png()}}), images), PeFault::None);
  ASSERT_EQ(images.size(), 3u);
  EXPECT_EQ(images[0].data, dib(32, 8));
  // icoFile writes 0 for planes and depth, so the 8 can only come from the image's own header.
  EXPECT_EQ(images[0].bitCount, 8u);  // taken from the image where the directory has none
  EXPECT_EQ(images[0].planes, 1u);
  EXPECT_EQ(images[1].width, 16u);
  EXPECT_EQ(images[1].bitCount, 32u);
  EXPECT_EQ(images[2].data, png());
  // The group directory points each image at its resource id.
  const std::vector<uint8_t> group = iconGroup(images, {5, 6, 9});
  const ByteView g{group};
  // Entries of a group take 14 bytes and not 16, since a 2-byte resource id replaces the 4-byte
  // file offset. Three of them make 48 bytes in all.
  ASSERT_EQ(group.size(), 6u + 3 * 14);
  EXPECT_EQ(g.u16(2), 1u);
  EXPECT_EQ(g.u16(4), 3u);
  EXPECT_EQ(g.u32(6 + 14 + 8), dib(16, 32).size());
  // The ids passed in have a gap, 5, 6 and 9, so ids counted up from the first would fail here.
  EXPECT_EQ(g.u16(6 + 2 * 14 + 12), 9u);
}

TEST(IconFile, RefusedIcons) {
  std::vector<uint8_t> beyond = icoFile({{16, dib(16, 32)}});
  // The directory still gives the full length, so the image now ends one byte past the file.
  beyond.resize(beyond.size() - 1);
  std::vector<uint8_t> badDepth = dib(16, 32);
  put16(badDepth, 14, 3);
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    PeFault fault;
  };
  const Case cases[] = {
      {"a cursor", icoFile({{16, dib(16, 32)}}, 2), PeFault::IconNotIcon},
      {"no images", icoFile({}), PeFault::IconNotIcon},
      {"a PNG file", png(), PeFault::IconNotIcon},
      {"empty", {}, PeFault::IconNotIcon},
      {"an image past the end", beyond, PeFault::IconDamaged},
      {"an image of 3 bits per pixel", icoFile({{16, badDepth}}), PeFault::IconDamaged},
      {"an image that is text", icoFile({{16, std::vector<uint8_t>(60, 'a')}}), PeFault::IconDamaged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<IconImage> images;
    EXPECT_EQ(readIconFile(c.file, images), c.fault);
  }
}

}  // namespace
