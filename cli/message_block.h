// A message block as the installer reads it, and as jox writes it: a marker
// line (the text after the marker names the language), then one line
// KEY="TEXT" per translation, KEY the eight hex digits of the text's
// catalog key (sfx/catalog_text.h). Texts are in the ANSI code page.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct BlockEntry {
  uint32_t key = 0;
  std::string text;  // the translation as the installer shows it (ANSI)
};

struct MessageBlock {
  std::string language;  // ANSI; may be empty
  std::vector<BlockEntry> entries;
};

// The block's bytes: CR LF lines, every backslash, quote, line feed,
// carriage return and tab of a text escaped (a trail byte 0x5C too: the
// installer resolves escapes byte by byte).
std::vector<uint8_t> blockBytes(const MessageBlock& block);

// The file starts with the message marker: it is a block, not a translation file.
bool startsWithMessageMarker(std::span<const uint8_t> bytes);

// Finds the block in bytes (an installer, or a block file) the way the
// installer does, and reads its entries the way its lookup does: the first
// line of a key is the one it finds, a text is cut at 255 bytes and at its
// last quote. False when there is no block before the archive.
bool readMessageBlock(std::span<const uint8_t> bytes, MessageBlock& block);

// The keys of the two entries that are settings rather than texts.
uint32_t directionKey();
uint32_t scaleKey(const char* templateName);
