// Seeds of the volume-name target: a control byte (bit 0 old scheme, bits
// 1..2 code page 1252/936/932/65001, bit 3 UTF-16 name from the input, bits
// 4..7 further steps), the ANSI name, and with bit 3 a zero byte and the
// UTF-16 name.
#include <string>

#include "fuzz/seeds/seed_set.h"

namespace {

constexpr uint8_t kOld = 1, kCp936 = 1 << 1, kCp932 = 2 << 1, kUtf8 = 3 << 1, kWideGiven = 8;
constexpr uint8_t steps(int n) { return uint8_t((n - 1) << 4); }

Bytes seed(uint8_t control, const std::string& name, const std::u16string& wide = {}) {
  Bytes out{control};
  out.insert(out.end(), name.begin(), name.end());
  if (control & kWideGiven) {
    out.push_back(0);
    for (char16_t c : wide) {
      out.push_back(uint8_t(c));
      out.push_back(uint8_t(c >> 8));
    }
  }
  return out;
}

}  // namespace

void addVolumeNameSeeds(SeedSet& set) {
  const struct {
    const char* file;
    Bytes bytes;
  } seeds[] = {
      {"new_part", seed(kCp936 | steps(12), "setup.part01.jox")},
      {"new_carry", seed(kCp936 | steps(3), "C:\\dist\\app.part99.jox")},
      {"new_digits_in_folder", seed(kCp936 | steps(2), "v1.2\\build7\\pkg.jox")},
      {"new_installer", seed(kCp936, "setup.exe")},
      {"new_no_extension", seed(kCp936, "archive")},
      {"old_first", seed(kOld | kCp936 | steps(3), "data.jox")},
      {"old_carry", seed(kOld | kCp936 | steps(3), "data.j98")},
      {"old_letters", seed(kOld | steps(2), "data.s99")},
      {"old_installer", seed(kOld | kCp936, "setup.sfx")},
      // Double-byte names: a trail byte that looks like a digit or a dot.
      {"gbk_name", seed(kCp936 | steps(2), "\xc8\xed\xbc\xfe.part1.jox")},
      {"sjis_name", seed(kCp932 | steps(2), "\x83\x5c\x83\x74\x83\x67.part9.jox")},
      {"utf8_name", seed(kUtf8 | steps(2), "\xe6\x97\xa5\xe6\x9c\xac.part9.jox")},
      // A UTF-16 name that differs from its ANSI form (an unmappable name).
      {"wide_given", seed(kCp936 | kWideGiven | steps(4), "?.part1.jox", u"\u0411\u043e\u0440.part1.jox")},
      {"wide_old", seed(kOld | kCp936 | kWideGiven | steps(2), "?.jox", u"\u00e9t\u00e9.jox")},
  };
  for (const auto& s : seeds) set.add("volume_name", s.file, s.bytes);
  // A name as long as the buffer allows: the counter's growth meets its end.
  set.add("volume_name", "full_buffer", seed(kCp936 | steps(2), std::string(1010, 'n') + ".part9.jox"));
}
