// An icon file (.ico): its directory and images, as the icon resources of a
// program hold them (RT_ICON images under one RT_GROUP_ICON directory).
#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "pe/pe_fault.h"

struct IconImage {
  uint8_t width = 0;   // 0 stands for 256
  uint8_t height = 0;
  uint8_t colorCount = 0;
  uint16_t planes = 0;
  uint16_t bitCount = 0;
  std::vector<uint8_t> data;  // a BITMAPINFOHEADER image with its mask, or a PNG
};

// IconNotIcon when the file does not start with an icon directory (type 1,
// 1 to 255 images); IconDamaged when an image is cut short or is neither
// a bitmap image nor a PNG.
PeFault readIconFile(std::span<const uint8_t> file, std::vector<IconImage>& images);

// The RT_GROUP_ICON data for the images stored as RT_ICON ids[0], ids[1], ...
std::vector<uint8_t> iconGroup(const std::vector<IconImage>& images, const std::vector<uint16_t>& ids);
