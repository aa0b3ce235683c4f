// Why jox cannot brand a module, or cannot take an icon, a picture or a
// version text for it. cli/ words each one for the user.
#pragma once

enum class PeFault {
  None,
  ModuleLayout,            // the sections are not laid out as a linker writes them
  ModuleSigned,            // a signature or other data follows the last section
  ModuleResources,         // the resource tree is damaged or not of the usual three levels
  SectionAfterResources,   // a section that cannot be moved follows the resources
  ResourcesTooLarge,       // the new resource section would not fit a 32-bit image
  IconNotIcon,             // no icon directory at the start (a cursor, a PNG, ...)
  IconDamaged,             // an image of the directory is missing or not an image
  BitmapNotBitmap,         // no "BM" file header and BITMAPINFOHEADER
  BitmapDepth,             // not 1, 4, 8 or 24 bits per pixel
  BitmapCompressed,        // run-length or other compression
  BitmapSize,              // empty, or larger than the dialog's picture box
  BitmapDamaged,           // the palette or the pixels lie beyond the end of the file
};
