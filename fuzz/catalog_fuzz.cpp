// Feeds arbitrary bytes to the message catalog as the executable it is
// searched in: the block search (in reads of varying length), the block's
// conversion, the look-ups of texts, captions, the direction and the scale
// entries, and the scaling arithmetic of what those entries give.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/strings.h"
#include "sfx/catalog_text.h"

namespace {

struct MemoryFile {
  const uint8_t* data;
  size_t size;
  int32_t chunk;  // most bytes one read gives
};

int32_t readMemory(void* source, int64_t position, char* buffer, int32_t size) {
  const MemoryFile& file = *static_cast<const MemoryFile*>(source);
  if (position < 0) return -1;
  if (uint64_t(position) >= file.size) return 0;
  size_t n = file.size - size_t(position);
  if (n > size_t(size)) n = size_t(size);
  if (n > size_t(file.chunk)) n = size_t(file.chunk);
  std::memcpy(buffer, file.data + position, n);
  return int32_t(n);
}

struct Probe {
  const char* text;
  const char* context;
  char kind;
};

// Texts of each kind as the module asks for them: string-table messages
// (some of them formats), dialog captions and control texts, and the
// empty texts of the scale entries.
const Probe kProbes[] = {
    {"extracting %s", nullptr, kKindString},
    {"cannot create %s", nullptr, kKindString},
    {"Install", nullptr, kKindString},
    {"", "STARTDLG", kKindDialog},
    {"", "LICENSEDLG", kKindDialog},
    {"Cancel", "STARTDLG", kKindDialog},
    {"LTR", "LTR", kKindDialog},
};

const char* const kDialogs[] = {"STARTDLG",       "LICENSEDLG", "ASKNEXTVOL", "GETPASSWORD1",
                                "REPLACEFILEDLG", "RENAMEDLG"};

// One probe and one dialog's scale entry per input (chosen by choice): every
// look-up walks the whole block, so asking for all of them would only make
// each input slower.
void lookUp(const MessageCatalog& catalog, int capacity, unsigned choice) {
  const Probe& p = kProbes[choice % (sizeof kProbes / sizeof kProbes[0])];
  char out[kTranslationCapacity];
  translate(catalog, p.text, out, capacity, p.context, p.kind);
  if (textLength(out) >= capacity) std::abort();
  // In place, as the string table and the dialog hook translate.
  char same[kTranslationCapacity];
  copyTerminated(same, p.text, sizeof same);
  translate(catalog, same, same, sizeof same, p.context, p.kind);
  translatesToRtl(catalog);
  uint32_t horizontal = 0, vertical = 0;
  const char* dialog = kDialogs[choice % (sizeof kDialogs / sizeof kDialogs[0])];
  if (catalogScale(catalog, dialog, horizontal, vertical)) {
    const int64_t coordinates[] = {0, 1, -1, 640, -32768, 0x7FFFFFFF, -0x7FFFFFFFll - 1};
    for (int64_t c : coordinates) {
      scaleCoordinate(c, horizontal);
      scaleCoordinate(c, vertical);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // First byte: how much one read gives (all of it, or 16 to 4,108 bytes),
  // how large the translation buffer is and what is looked up.
  uint8_t control = data[0];
  MemoryFile file = {data + 1, size - 1,
                     (control & 0x0F) == 0 ? 0x7FFFFFFF : 16 + 273 * ((control & 0x0F) - 1)};
  const int capacity = (control & 0x10) ? kTranslationCapacity : 1 + (control >> 5) * 16;

  MessageCatalog catalog;
  if (readCatalogBlock(catalog, readMemory, &file)) {
    if (!catalog.data || catalog.size > uint32_t(kCatalogMaxBlock)) std::abort();
    lookUp(catalog, capacity, control >> 5);
  }
  clearCatalog(catalog);

  // The same bytes as a block given in memory, marker or not.
  if (setCatalogBlock(catalog, reinterpret_cast<const char*>(data + 1), uint32_t(size - 1)))
    lookUp(catalog, capacity, control >> 5);
  clearCatalog(catalog);
  return 0;
}
