/*
 * Translates names between UTF-16 and a compressed form that leans on the OEM name stored with it,
 * and from UTF-16 to UTF-8. The compressed form opens with one shared high byte; then come flag
 * bytes, each holding four 2-bit codes from the top down and followed by the operands of those
 * codes. Decoder and encoder must agree on this order and on runs copying the OEM bytes found at
 * the output position.
 */
#include "archive/name_codec.h"

#include <array>

#include "platform/encoding.h"

namespace {

// Bytes past the end of the field read as the zero padding of the name buffer.
struct ByteSource {
  const uint8_t* data;
  int size;
  int pos = 0;
  uint8_t next() { return pos < size ? data[pos++] : (pos++, 0); }
};

}  // namespace

int decodeCompressedName(const uint8_t* field, int fieldSize, const uint8_t* encoded, int encodedSize,
                         char16_t* out, int capacity) {
  if (capacity <= 0) return 0;
  auto oemAt = [&](int position) -> uint8_t { return position < fieldSize ? field[position] : 0; };
  ByteSource in{encoded, encodedSize};
  int o = 0;
  if (encodedSize > 0) {
    const uint32_t high = in.next();
    uint32_t flags = 0;
    int flagBits = 0;
    // pos advances even past the end, so an operand that is cut off reads as 0 and the loop still
    // stops.
    while (in.pos < encodedSize && o < capacity) {
      if (flagBits == 0) {
        flags = in.next();
        flagBits = 8;
      }
      const uint32_t code = (flags >> 6) & 3;
      flags <<= 2;
      flagBits -= 2;
      switch (code) {
        case 0:
          out[o++] = static_cast<char16_t>(in.next());
          break;
        case 1:
          out[o++] = static_cast<char16_t>(high * 256 + in.next());
          break;
        case 2: {
          const uint32_t b0 = in.next();
          const uint32_t b1 = in.next();
          out[o++] = static_cast<char16_t>(b1 * 256 + b0);
          break;
        }
        default: {
          // The low seven bits plus 2 give the run length: 0x03 copies 5 OEM bytes unchanged,
          // while 0x83 copies 5 under the shared high byte, adding the correction to each modulo
          // 256.
          const uint32_t length = in.next();
          if (length & 0x80) {
            const uint32_t correction = in.next();
            for (uint32_t k = (length & 0x7F) + 2; k > 0 && o < capacity; --k, ++o)
              out[o] = static_cast<char16_t>(high * 256 + ((oemAt(o) + correction) & 0xFF));
          } else {
            for (uint32_t k = length + 2; k > 0 && o < capacity; --k, ++o) out[o] = oemAt(o);
          }
          break;
        }
      }
    }
  }
  if (o >= capacity) o = capacity - 1;
  out[o] = 0;
  return o;
}

namespace {

// Reserves a zero flag byte ahead of the operands of its four codes and fills it in as the codes
// arrive. flagPos_ is an index rather than a pointer because push_back can move the string's
// storage.
class CodeWriter {
 public:
  explicit CodeWriter(std::string& out) : out_(out) {}
  void code(uint32_t value, std::initializer_list<uint8_t> bytes) {
    if (shift_ < 0) {
      flagPos_ = out_.size();
      out_.push_back(0);
      shift_ = 6;
    }
    out_[flagPos_] = static_cast<char>(static_cast<uint8_t>(out_[flagPos_]) | (value << shift_));
    shift_ -= 2;
    for (uint8_t b : bytes) out_.push_back(static_cast<char>(b));
  }

 private:
  std::string& out_;
  size_t flagPos_ = 0;
  int shift_ = -1;
};

}  // namespace

std::string encodeCompressedName(const std::string& oem, const std::u16string& wide) {
  // The high byte shared by most units that need one.
  std::array<int, 256> counts{};
  for (char16_t unit : wide)
    if (unit >> 8) ++counts[unit >> 8];
  // counts[0] is never raised, so high stays 0 when no unit needs a high byte; on a tie the lower
  // value wins.
  uint32_t high = 0;
  for (uint32_t h = 1; h < 256; ++h)
    if (counts[h] > counts[high]) high = h;

  std::string out;
  out.push_back(static_cast<char>(high));
  CodeWriter writer(out);
  const size_t oemSize = oem.size();
  auto oemAt = [&](size_t i) { return static_cast<uint8_t>(oem[i]); };
  constexpr size_t kMaxRun = 0x7F + 2;

  size_t o = 0;
  while (o < wide.size()) {
    const char16_t unit = wide[o];
    // Runs copied from the OEM name: plain (high byte 0) or with the shared
    // high byte and a constant correction of the low byte.
    size_t plainRun = 0;
    while (o + plainRun < wide.size() && o + plainRun < oemSize && plainRun < kMaxRun &&
           wide[o + plainRun] == oemAt(o + plainRun))
      ++plainRun;
    size_t highRun = 0;
    uint8_t correction = 0;
    if (o < oemSize && (unit >> 8) == high) {
      // With high 0x04, unit 0x0410 over OEM byte 0x80 gives 0x10 - 0x80 = 0x90 modulo 256; the
      // decoder's 0x80 + 0x90 comes back to 0x10.
      correction = static_cast<uint8_t>((unit & 0xFF) - oemAt(o));
      while (o + highRun < wide.size() && o + highRun < oemSize && highRun < kMaxRun &&
             (wide[o + highRun] >> 8) == high &&
             static_cast<uint8_t>((wide[o + highRun] & 0xFF) - oemAt(o + highRun)) == correction)
        ++highRun;
    }
    // A plain run wins a tie because it needs no correction byte. Runs start at 2 units, the
    // shortest a length byte can state, so a single unit takes one of the codes below.
    if (plainRun >= 2 && plainRun >= highRun) {
      writer.code(3, {static_cast<uint8_t>(plainRun - 2)});
      o += plainRun;
    } else if (highRun >= 2) {
      writer.code(3, {static_cast<uint8_t>(0x80 | (highRun - 2)), correction});
      o += highRun;
    } else if (unit < 0x100) {
      writer.code(0, {static_cast<uint8_t>(unit)});
      ++o;
    } else if ((unit >> 8) == high) {
      writer.code(1, {static_cast<uint8_t>(unit & 0xFF)});
      ++o;
    } else {
      writer.code(2, {static_cast<uint8_t>(unit & 0xFF), static_cast<uint8_t>(unit >> 8)});
      ++o;
    }
  }
  return out;
}

std::string utf16ToUtf8(const std::u16string& wide) {
  std::string out(size_t(utf8Capacity(int(wide.size()))) + 1, '\0');
  encodeUtf8(wide.c_str(), out.data(), int(out.size()), LoneSurrogates::Keep);
  // The buffer was sized for the longest result, so the text is cut back to its first zero byte.
  out.resize(std::char_traits<char>::length(out.c_str()));
  return out;
}
