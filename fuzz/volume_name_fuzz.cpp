// Derives the names of following volumes from any name: the ANSI name in
// both numbering schemes, the counter's position, and the UTF-16 name that
// follows it. Each name lives in a heap block of exactly the engine's name
// capacity, so that a write or read past it is caught.
//
// Input: a control byte (bit 0 old scheme, bits 1..2 the ANSI code page,
// bit 3 the UTF-16 name is taken from the input rather than converted,
// bits 4..7 the number of steps beyond the first), then the ANSI name up to
// a zero byte, then (bit 3) the UTF-16 name as little-endian units.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "archive/records.h"
#include "archive/volume.h"
#include "platform/encoding.h"
#include "platform/strings.h"

namespace {

// 1252 has no lead bytes, 936 and 932 do (different ones), 65001 is UTF-8.
constexpr int kCodePages[4] = {1252, 936, 932, 65001};

// A name without its terminator inside the capacity is a fault.
template <typename Char>
void requireTerminated(const Char* text) {
  for (int i = 0; i < kNameCapacity; ++i)
    if (text[i] == 0) return;
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t control = data[0];
  data++;
  size--;
  const bool oldScheme = control & 1;
  if (!setCodePages(kCodePages[(control >> 1) & 3], 0)) return 0;

  std::unique_ptr<char[]> name(new char[kNameCapacity]);
  std::unique_ptr<char[]> next(new char[kNameCapacity]);
  std::unique_ptr<char16_t[]> wide(new char16_t[kNameCapacity]);
  std::unique_ptr<char16_t[]> nextWide(new char16_t[kNameCapacity]);

  size_t length = 0;
  while (length < size && length + 1 < size_t(kNameCapacity) && data[length] != 0) ++length;
  std::memcpy(name.get(), data, length);
  name[length] = 0;
  wide[0] = 0;
  if (control & 8) {
    const uint8_t* units = data + length + (length < size ? 1 : 0);
    size_t count = size_t(data + size - units) / 2;
    if (count + 1 > size_t(kNameCapacity)) count = kNameCapacity - 1;
    for (size_t i = 0; i < count; ++i) wide[i] = char16_t(units[2 * i] | units[2 * i + 1] << 8);
    wide[count] = 0;
  } else if (!ansiToWide(name.get(), wide.get(), kNameCapacity)) {
    wide[0] = 0;
  }

  const int steps = 1 + (control >> 4);
  for (int s = 0; s < steps; ++s) {
    const int position = volumeNumberPosition(name.get());
    if (position < 0 || (name[0] != 0 && position >= textLength(name.get()))) std::abort();
    std::memcpy(next.get(), name.get(), kNameCapacity);
    nextVolumeName(next.get(), oldScheme);
    requireTerminated(next.get());
    nextWideVolumeName(name.get(), next.get(), wide.get(), nextWide.get());
    requireTerminated(nextWide.get());
    std::memcpy(name.get(), next.get(), kNameCapacity);
    std::memcpy(wide.get(), nextWide.get(), kNameCapacity * sizeof(char16_t));
  }
  return 0;
}
