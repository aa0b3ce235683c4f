#include "pe/installer_checksum.h"

#include <vector>

#include "pe/byte_view.h"
#include "pe/pe_image.h"
#include "platform/file.h"

namespace {

// Enough for the headers of any linker's output; even, so that the sum's
// 16-bit words never straddle two reads.
constexpr int32_t kHeaderBytes = 4096;
constexpr int32_t kChunk = 1 << 20;

}  // namespace

bool stampInstallerChecksum(const char* name, const char16_t* wideName) {
  FileHandle file;
  file.reportErrors = false;
  if (!file.open(name, wideName, true)) return false;
  std::vector<uint8_t> buffer(kChunk);
  int32_t got = file.read(buffer.data(), kHeaderBytes);
  if (got <= 0) return false;
  // Only the headers matter here: the file goes on after the sections.
  const ByteView headers{std::span(buffer.data(), size_t(got))};
  if (!headers.has(0, 64) || headers.u16(0) != 0x5A4D) return false;
  const uint64_t pe = headers.u32(0x3C);
  if (!headers.has(pe, 24 + 68) || headers.u32(pe) != 0x00004550 || headers.u16(pe + 24) != 0x010B) return false;
  const uint64_t checksumAt = pe + 24 + 64;
  PeChecksum checksum;
  uint64_t offset = 0;
  if (!file.seek(0, SeekSet)) return false;
  for (;;) {
    got = file.read(buffer.data(), kChunk);
    if (got < 0) return false;
    if (got == 0) break;
    checksum.add(std::span(buffer.data(), size_t(got)), offset, checksumAt);
    offset += uint64_t(got);
    if (got % 2) break;  // only the last read can be odd
  }
  if (offset != uint64_t(file.length())) return false;
  uint8_t field[4];
  const uint32_t value = checksum.value();
  for (int i = 0; i < 4; ++i) field[i] = uint8_t(value >> (8 * i));
  if (!file.seek(int64_t(checksumAt), SeekSet)) return false;
  file.write(field, 4);
  uint8_t back[4] = {};
  if (!file.seek(int64_t(checksumAt), SeekSet) || file.read(back, 4) != 4) return false;
  for (int i = 0; i < 4; ++i)
    if (back[i] != field[i]) return false;
  return file.close();
}
