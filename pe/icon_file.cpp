/*
 * Splits an icon file into its images and writes the directory that ties them together again as
 * resources. readIconFile checks each entry and the start of its image, then copies the image
 * bytes whole; iconGroup later writes the same fields with a 16-bit resource id where the file had
 * a 32-bit offset. A fault at a later entry leaves the earlier images in the output, so the result
 * has to be looked at before the images are used.
 */
#include "pe/icon_file.h"

#include <cstring>

#include "pe/byte_view.h"

namespace {

constexpr uint32_t kDirectoryHeader = 6;
constexpr uint32_t kFileEntry = 16;
constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr uint32_t kInfoHeaderSize = 40;

// 33 bytes are the signature (8) and a whole IHDR chunk (4 + 4 + 13 + 4); only the signature is
// compared.
bool isPng(std::span<const uint8_t> data) {
  return data.size() >= 33 && std::memcmp(data.data(), kPngSignature, 8) == 0;
}

}  // namespace

PeFault readIconFile(std::span<const uint8_t> bytes, std::vector<IconImage>& images) {
  images.clear();
  const ByteView file{bytes};
  if (!file.has(0, kDirectoryHeader) || file.u16(0) != 0 || file.u16(2) != 1) return PeFault::IconNotIcon;
  uint32_t count = file.u16(4);
  if (count == 0 || count > 255 || !file.has(kDirectoryHeader, uint64_t(count) * kFileEntry))
    return PeFault::IconNotIcon;
  for (uint32_t i = 0; i < count; ++i) {
    // The third entry (i = 2) starts at 6 + 2 * 16 = 38.
    uint32_t e = kDirectoryHeader + i * kFileEntry;
    IconImage image;
    image.width = bytes[e];
    image.height = bytes[e + 1];
    image.colorCount = bytes[e + 2];
    image.planes = file.u16(e + 4);
    image.bitCount = file.u16(e + 6);
    uint32_t size = file.u32(e + 8);
    uint32_t offset = file.u32(e + 12);
    if (size == 0 || !file.has(offset, size)) return PeFault::IconDamaged;
    std::span<const uint8_t> data = bytes.subspan(offset, size);
    const ByteView dib{data};
    if (isPng(data)) {
      // IHDR: bit depth at 24, colour type at 25; the directory may leave the depth out.
      if (image.bitCount == 0) image.bitCount = 32;
    } else if (dib.has(0, kInfoHeaderSize) && dib.u32(0) == kInfoHeaderSize) {
      int32_t width = int32_t(dib.u32(4));
      int32_t height = int32_t(dib.u32(8));  // the image and its mask
      uint32_t bits = dib.u16(14);
      // Colour rows and mask rows are counted together, so an image 256 pixels high states 512.
      if (width <= 0 || width > 256 || height <= 0 || height > 512 || dib.u16(12) != 1 ||
          (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32))
        return PeFault::IconDamaged;
      if (image.planes == 0) image.planes = 1;
      // The header only fills a gap; a depth stated in the directory is kept even if the two
      // differ.
      if (image.bitCount == 0) image.bitCount = uint16_t(bits);
    } else {
      return PeFault::IconDamaged;
    }
    image.data.assign(data.begin(), data.end());
    images.push_back(std::move(image));
  }
  return PeFault::None;
}

// ids needs an entry for each image, as ids[i] is read without a check. Each image takes 14 bytes,
// so two images give 6 + 2 * 14 = 34.
std::vector<uint8_t> iconGroup(const std::vector<IconImage>& images, const std::vector<uint16_t>& ids) {
  std::vector<uint8_t> out;
  append16(out, 0);
  append16(out, 1);
  append16(out, uint32_t(images.size()));
  for (size_t i = 0; i < images.size(); ++i) {
    const IconImage& image = images[i];
    out.push_back(image.width);
    out.push_back(image.height);
    out.push_back(image.colorCount);
    out.push_back(0);
    append16(out, image.planes);
    append16(out, image.bitCount);
    append32(out, uint32_t(image.data.size()));
    append16(out, ids[i]);
  }
  return out;
}
