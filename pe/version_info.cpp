/*
 * Builds a version resource as nested blocks in one growing buffer. Block writes its header on
 * construction and its length on destruction, so the C++ scopes in versionResource decide both the
 * nesting and the moment each length is final. The fixed numbers come from the FileVersion string
 * through versionNumbers, and the same language and code page go into the string table's key and
 * the translation entry.
 */
#include "pe/version_info.h"

#include "pe/byte_view.h"

namespace {

constexpr uint32_t kFixedSignature = 0xFEEF04BD;
constexpr uint32_t kFixedStructVersion = 0x00010000;
constexpr uint32_t kFixedInfoSize = 52;
constexpr uint32_t kFlagsMask = 0x3F;
constexpr uint32_t kOsWindowsNt = 0x00040004;
constexpr uint32_t kFileTypeApplication = 1;
constexpr uint16_t kCodePageUtf16 = 1200;
constexpr uint16_t kBinary = 0;
constexpr uint16_t kText = 1;

// A block: length, value length, type, key, padding to 32 bits, then its
// value and children, the length filled in when it is closed.
struct Block {
  std::vector<uint8_t>& out;
  // An offset rather than a pointer, since the buffer may reallocate while the block is open.
  size_t start;
  Block(std::vector<uint8_t>& o, const std::u16string& key, uint32_t valueLength, uint16_t type)
      : out(o), start(o.size()) {
    // Aligning before start is taken keeps this padding out of the block's own length; it counts
    // towards the enclosing block.
    padTo(out, 4);
    start = out.size();
    append16(out, 0);
    append16(out, valueLength);
    append16(out, type);
    for (char16_t c : key) append16(out, c);
    append16(out, 0);
    // For VS_VERSION_INFO, 6 header bytes and 32 of key with terminator make 38, so the value
    // starts at 40.
    padTo(out, 4);
  }
  ~Block() { put16(out, start, uint32_t(out.size() - start)); }
};

// Highest digit first, always eight digits: language 0x0409 with code page 1200 gives 040904b0.
std::u16string hex8(uint32_t value) {
  std::u16string text;
  for (int shift = 28; shift >= 0; shift -= 4) text.push_back(u"0123456789abcdef"[(value >> shift) & 0xF]);
  return text;
}

}  // namespace

void versionNumbers(const std::u16string& text, uint16_t (&numbers)[4]) {
  for (uint16_t& n : numbers) n = 0;
  size_t at = 0;
  for (int i = 0; i < 4; ++i) {
    if (at >= text.size() || text[at] < u'0' || text[at] > u'9') return;
    uint32_t value = 0;
    while (at < text.size() && text[at] >= u'0' && text[at] <= u'9') {
      value = value * 10 + uint32_t(text[at++] - u'0');
      // Clamping after each digit also keeps the next multiplication from overflowing; 70000
      // becomes 65535.
      if (value > 0xFFFF) value = 0xFFFF;
    }
    numbers[i] = uint16_t(value);
    if (at >= text.size() || text[at] != u'.') return;
    ++at;
  }
}

std::vector<uint8_t> versionResource(const std::vector<VersionString>& strings, uint16_t language) {
  uint16_t numbers[4] = {0, 0, 0, 0};
  // If FileVersion occurs more than once, the last one counts, as versionNumbers starts by zeroing
  // all four.
  for (const VersionString& s : strings)
    if (s.key == u"FileVersion") versionNumbers(s.value, numbers);
  std::vector<uint8_t> out;
  {
    Block root(out, u"VS_VERSION_INFO", kFixedInfoSize, kBinary);
    const uint32_t high = uint32_t(numbers[0]) << 16 | numbers[1];
    const uint32_t low = uint32_t(numbers[2]) << 16 | numbers[3];
    // These 13 values of 4 bytes must add up to kFixedInfoSize, the length announced in the root's
    // header.
    for (uint32_t v : {kFixedSignature, kFixedStructVersion, high, low, high, low, kFlagsMask, 0u, kOsWindowsNt,
                       kFileTypeApplication, 0u, 0u, 0u})
      append32(out, v);
    {
      Block fileInfo(out, u"StringFileInfo", 0, kText);
      Block table(out, hex8(uint32_t(language) << 16 | kCodePageUtf16), 0, kText);
      for (const VersionString& s : strings) {
        // The value's length counts UTF-16 units with the terminator.
        Block entry(out, s.key, uint32_t(s.value.size() + 1), kText);
        for (char16_t c : s.value) append16(out, c);
        append16(out, 0);
      }
    }
    {
      Block varInfo(out, u"VarFileInfo", 0, kText);
      Block translation(out, u"Translation", 4, kBinary);
      append16(out, language);
      append16(out, kCodePageUtf16);
    }
  }
  // The root block has closed by now, so its length is already in the buffer.
  return out;
}
