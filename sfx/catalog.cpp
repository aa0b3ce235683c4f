/*
 * Loads a message catalog from a file and settles its text direction. A name without a backslash
 * is looked up beside the running module. The direction is set on every path, after any reading,
 * because translatesToRtl examines the catalog's contents.
 */
#include "sfx/catalog.h"

#include "platform/encoding.h"
#include "platform/file.h"
#include "platform/strings.h"

namespace {

int32_t readFileAt(void* source, int64_t position, char* buffer, int32_t size) {
  FileHandle& file = *static_cast<FileHandle*>(source);
  if (!file.seek(position, SeekSet)) return -1;
  return file.read(buffer, size);
}

void setDirection(MessageCatalog& catalog) {
  // A dialog resource named RTL in the module decides the direction before the catalog is asked.
  if (FindResourceA(GetModuleHandleA(nullptr), "RTL", RT_DIALOG)) {
    catalog.rtl = true;
    return;
  }
  catalog.rtl = translatesToRtl(catalog);
}

}  // namespace

bool loadCatalog(MessageCatalog& catalog, const char* fileName) {
  clearCatalog(catalog);
  catalog.rtl = false;
  char path[kFileNameCapacity];
  bool loaded = false;
  // Trail bytes of two-byte characters can be 0x5C: only real separators count.
  if (findChar(fileName, '\\')) {
    copyTerminated(path, fileName, sizeof path);
  } else {
    char module[kFileNameCapacity];
    DWORD length = GetModuleFileNameA(nullptr, module, sizeof module);
    // A full buffer means a cut-off path; length 0 leaves no backslash, so loading ends with
    // false.
    if (length >= sizeof module) length = 0;
    module[length] = 0;
    char* slash = findLastChar(module, '\\');
    if (!slash) {
      setDirection(catalog);
      return false;
    }
    slash[1] = 0;
    copyTerminated(path, module, sizeof path);
    appendTerminated(path, fileName, sizeof path);
  }

  FileHandle file;
  file.reportErrors = false;
  if (file.open(path)) {
    loaded = readCatalogBlock(catalog, readFileAt, &file);
    file.close();
  }
  setDirection(catalog);
  return loaded;
}
