// A bitmap file (.bmp) as a program's RT_BITMAP resource: the file without
// its 14-byte file header, with a plain BITMAPINFOHEADER, the palette the
// pixels need and the pixels straight after it (what LoadBitmap expects).
#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "pe/pe_fault.h"

struct BitmapLimits {
  int32_t maxWidth = 0;
  int32_t maxHeight = 0;
};

struct BitmapShape {
  int32_t width = 0;
  int32_t height = 0;  // always positive; top-down files keep their order
  uint32_t bitCount = 0;
};

// BitmapNotBitmap, BitmapCompressed, BitmapDepth (1, 4, 8 or 24 bits per
// pixel are taken), BitmapSize (empty or beyond limits) or BitmapDamaged.
PeFault readBitmapFile(std::span<const uint8_t> file, const BitmapLimits& limits, std::vector<uint8_t>& resource,
                       BitmapShape& shape);
