/*
 * Turns the bytes of an uncompressed .bmp into resource data, checking the header fields and
 * ranges it relies on before copying anything. The output buffer is emptied first, so after a
 * fault it holds nothing, and shape is set only on success. Row and image sizes are worked out in
 * 64 bits, so a huge width or height cannot wrap around and pass the range checks.
 */
#include "pe/bitmap_file.h"

#include "pe/byte_view.h"

namespace {

constexpr uint32_t kFileHeaderSize = 14;
constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kCompressionNone = 0;

}  // namespace

PeFault readBitmapFile(std::span<const uint8_t> bytes, const BitmapLimits& limits, std::vector<uint8_t>& resource,
                       BitmapShape& shape) {
  resource.clear();
  const ByteView file{bytes};
  // The 4 bytes beyond the file header are the header size read just below.
  if (!file.has(0, kFileHeaderSize + 4) || bytes[0] != 'B' || bytes[1] != 'M') return PeFault::BitmapNotBitmap;
  const uint32_t pixelsAt = file.u32(10);
  const uint32_t headerSize = file.u32(kFileHeaderSize);
  // The Windows 3 header and its later extensions (52, 56, 108, 124 bytes),
  // whose first 40 bytes are the same; not the old 12-byte core header.
  if (headerSize < kInfoHeaderSize || headerSize > 124 || !file.has(kFileHeaderSize, headerSize))
    return PeFault::BitmapNotBitmap;
  const uint32_t h = kFileHeaderSize;
  const int32_t width = int32_t(file.u32(h + 4));
  const int32_t signedHeight = int32_t(file.u32(h + 8));
  const uint32_t planes = file.u16(h + 12);
  const uint32_t bits = file.u16(h + 14);
  const uint32_t compression = file.u32(h + 16);
  uint32_t colorsUsed = file.u32(h + 32);
  if (planes != 1) return PeFault::BitmapNotBitmap;
  if (compression != kCompressionNone) return PeFault::BitmapCompressed;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24) return PeFault::BitmapDepth;
  // Negating INT32_MIN would overflow, so it is refused before the sign is dropped.
  if (signedHeight == INT32_MIN) return PeFault::BitmapSize;
  const int32_t height = signedHeight < 0 ? -signedHeight : signedHeight;
  if (width <= 0 || height <= 0 || width > limits.maxWidth || height > limits.maxHeight) return PeFault::BitmapSize;

  uint32_t colors = 0;
  // A count of zero means a full palette: 16 entries at 4 bits, 256 at 8. A 24-bit image gets
  // none, even if the file lists some.
  if (bits <= 8) {
    if (colorsUsed > (1u << bits)) return PeFault::BitmapDamaged;
    colors = colorsUsed ? colorsUsed : 1u << bits;
  }
  // Rows are padded to 4 bytes: 10 pixels at 24 bits are 240 bits, and (240 + 31) / 32 * 4 gives
  // 32 bytes.
  const uint64_t stride = (uint64_t(width) * bits + 31) / 32 * 4;
  const uint64_t pixelBytes = stride * uint64_t(height);
  const uint64_t paletteAt = kFileHeaderSize + headerSize;
  // A gap between palette and pixels is allowed and dropped in the copy; pixels starting inside
  // the palette are refused.
  if (!file.has(paletteAt, uint64_t(colors) * 4) || pixelsAt < paletteAt + uint64_t(colors) * 4 ||
      !file.has(pixelsAt, pixelBytes))
    return PeFault::BitmapDamaged;

  // A longer header is cut to its first 40 bytes, so its size field has to be rewritten to match.
  // The height keeps its sign.
  resource.assign(bytes.begin() + h, bytes.begin() + h + kInfoHeaderSize);
  put32(resource, 0, kInfoHeaderSize);
  put32(resource, 20, uint32_t(pixelBytes));
  put32(resource, 32, colors);
  put32(resource, 36, file.u32(h + 36) > colors ? colors : file.u32(h + 36));
  resource.insert(resource.end(), bytes.begin() + paletteAt, bytes.begin() + paletteAt + uint64_t(colors) * 4);
  resource.insert(resource.end(), bytes.begin() + pixelsAt, bytes.begin() + pixelsAt + pixelBytes);
  shape = {width, height, bits};
  return PeFault::None;
}
